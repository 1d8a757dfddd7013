# A Debian package of what `cmake --install` installs: cd build/default && cpack -G DEB
# The shared libraries found in the programs give the package's library dependencies; the
# display platform plugins, which Qt loads at run time, are named here. Every installation
# also gets the manual pages, the license and the changes under share/doc/kest; the package
# adds the Debian changelog, whose newest entry must name the package's version.
include(GNUInstallDirs)

set(KEST_DEBIAN_RELEASE 1)
set(kest_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kest)
set(kest_compressed ${CMAKE_BINARY_DIR}/compressed)

# Manual pages and changelogs are installed compressed, without a name or time stamp in the
# gzip header so that the package is reproducible.
find_program(KEST_GZIP gzip)
if(NOT KEST_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the manual pages and changelogs")
endif()
set(kest_man_pages kest-batch.1)
if(KEST_BUILD_GUI)
  list(APPEND kest_man_pages kest.1)
endif()
set(kest_compressed_files "")
function(kest_compress source name)
  set(output ${kest_compressed}/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kest_compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${kest_compressed}/${name}
    COMMAND ${KEST_GZIP} -9nf ${kest_compressed}/${name}
    DEPENDS ${source}
    VERBATIM)
  set(kest_compressed_files ${kest_compressed_files} ${output} PARENT_SCOPE)
endfunction()
foreach(page ${kest_man_pages})
  kest_compress(${PROJECT_SOURCE_DIR}/docs/man/${page} ${page})
endforeach()
kest_compress(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
kest_compress(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian changelog.Debian)
add_custom_target(kest_compressed_documentation ALL DEPENDS ${kest_compressed_files})

foreach(page ${kest_man_pages})
  install(FILES ${kest_compressed}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${kest_compressed}/changelog.gz
        DESTINATION ${kest_doc_dir})
install(FILES ${kest_compressed}/changelog.Debian.gz DESTINATION ${kest_doc_dir}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME kest COMPONENT debian EXCLUDE_FROM_ALL)

file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian kest_changelog_top LIMIT_COUNT 1)
if(NOT kest_changelog_top MATCHES "^kest \\(${PROJECT_VERSION}-${KEST_DEBIAN_RELEASE}\\) ")
  message(WARNING "packaging/changelog.Debian does not start with an entry for "
                  "${PROJECT_VERSION}-${KEST_DEBIAN_RELEASE}: add one before building the package")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kest)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KEST_DEBIAN_RELEASE})
set(CPACK_PACKAGE_VENDOR "KEST developers")
set(CPACK_PACKAGE_CONTACT "KEST maintainers <maintainers@kest.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Trap densities and emission rates from discharge-current transients")
# The long description as it should read, wrapped at 80 columns; CPack indents its lines.
set(CPACK_PACKAGE_DESCRIPTION [[
KEST analyses the current that flows when a charged sample (a film, or a
junction between two electrodes) is discharged. It smooths the measured
transient, computes its KEST signal and evaluates the trap sheet densities
and emission rates at its peaks, with sweeps of the reference emission rate
to separate overlapping traps. A fit of discrete traps gives their densities
and rates with confidence intervals, a regularised spectrum of emission rates
shows distributed traps, and a temperature series gives each trap's
activation energy and capture cross-section.

The package holds the desktop application kest and the batch tool kest-batch.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Everything that `cmake --install` installs, and the Debian changelog besides.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};kest;ALL;/" "${CMAKE_BINARY_DIR};kest;debian;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(KEST_DEPENDS "")
find_program(KEST_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KEST_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  list(APPEND KEST_DEPENDS libc6 libstdc++6 libgcc-s1)
  if(KEST_BUILD_GUI)
    list(APPEND KEST_DEPENDS libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libqt6concurrent6
                             libqt6svg6 libqt6webenginewidgets6 libqcustomplot2.1-qt6)
  endif()
endif()
if(KEST_BUILD_GUI)
  list(APPEND KEST_DEPENDS qt6-qpa-plugins)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, hicolor-icon-theme")
endif()
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${KEST_DEPENDS})

include(CPack)

# Writes the header of the release and the build date (engine/base/version_config.h.in)
# at every build, replacing it only when it changed, so that a new day rebuilds one file.
# The date is today's in UTC, or that of SOURCE_DATE_EPOCH where it is set (a package build).
# usage: cmake -DINPUT=template -DOUTPUT=header -DKEST_RELEASE=1.2.0 -P cmake/version.cmake
string(TIMESTAMP KEST_BUILD_DATE "%Y-%m-%d" UTC)
configure_file(${INPUT} ${OUTPUT} @ONLY)

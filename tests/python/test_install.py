"""`cmake --install` puts the module where the system's python3 looks for it, for the prefix installed
to, and the installed module imports with its type stubs beside it (ctest sets KEST_BUILD_DIR)."""

import os
import pathlib
import subprocess
import sys

import pytest


def python_path(env):
    code = "import site, sys; print('\\n'.join(sys.path + [site.getusersitepackages()]))"
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          check=True).stdout.splitlines()


@pytest.mark.parametrize("prefix", ["/usr", "/usr/local", "~/.local"])
def test_the_installed_module_lies_on_pythons_path_and_imports(tmp_path, prefix):
    build = os.environ.get("KEST_BUILD_DIR")
    if not build:
        pytest.skip("KEST_BUILD_DIR is not set (ctest sets it)")
    home = tmp_path / "home"
    env = dict(os.environ, HOME=str(home), DESTDIR=str(tmp_path / "stage"))
    env.pop("PYTHONPATH", None)
    prefix = prefix.replace("~", str(home))
    subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", build, "--component", "python",
                    "--prefix", prefix], env=env, capture_output=True, check=True)

    installed = sorted((tmp_path / "stage").rglob("kest.*.so"))
    assert len(installed) == 1 and (installed[0].parent / "kest.pyi").is_file()
    folder = "/" + str(installed[0].parent.relative_to(tmp_path / "stage"))
    assert folder.startswith(prefix) and folder in python_path(env)

    env["PYTHONPATH"] = str(installed[0].parent)
    done = subprocess.run([sys.executable, "-c", "import kest; print(kest.__file__, kest.__version__)"],
                          env=env, capture_output=True, text=True, check=True)
    assert done.stdout.startswith(str(installed[0]))

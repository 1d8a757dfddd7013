"""Shared fixtures of the Python module's tests: the module from the build tree, the bundled
examples, and kest-batch to compare with (ctest sets PYTHONPATH, KEST_BATCH and KEST_SOURCE_DIR)."""

import os
import pathlib
import shutil
import subprocess

import pytest

import kest

SOURCE = pathlib.Path(os.environ.get("KEST_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLE = SOURCE / "examples" / "two-trap.DIS0"
SERIES = sorted((SOURCE / "examples" / "series").glob("*.DIS0"))


@pytest.fixture
def example(tmp_path):
    """A copy of the bundled two-trap example in a scratch folder, so that outputs land beside it."""
    copy = tmp_path / "two-trap.DIS0"
    shutil.copyfile(EXAMPLE, copy)
    return copy


@pytest.fixture(scope="session")
def measurement():
    return kest.read_measurement(EXAMPLE)


def batch(*args, cwd=None, check=True):
    """Runs kest-batch; returns the completed process (stdout and stderr as text)."""
    tool = os.environ.get("KEST_BATCH")
    if not tool:
        pytest.skip("KEST_BATCH is not set (ctest sets it)")
    done = subprocess.run([tool, *map(str, args)], cwd=cwd, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"kest-batch {' '.join(map(str, args))} failed:\n{done.stderr}")
    return done


def same_bytes(a, b):
    return pathlib.Path(a).read_bytes() == pathlib.Path(b).read_bytes()

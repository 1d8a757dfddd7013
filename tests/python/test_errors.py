"""Failures: kest.Error with the path and the message kest-batch prints, kest.FileError (an OSError)
when a file cannot be read or written, nothing written on a failure; and long work that a
progress callback or Ctrl-C stops cleanly."""

import concurrent.futures
import os
import pickle
import shutil
import signal
import threading

import pytest

import kest
from conftest import EXAMPLE, SERIES, batch


def cli_message(*args):
    """What kest-batch prints after its name for a failing command."""
    done = batch(*args, check=False)
    assert done.returncode == 1, done.stderr
    return done.stderr.splitlines()[0].removeprefix("kest-batch: ")


def broken_range(tmp_path):
    text = EXAMPLE.read_bytes().replace(b"% Index of ending data: 180", b"% Index of ending data: 181")
    path = tmp_path / "range.DIS0"
    path.write_bytes(text)
    return path


def negative_current(tmp_path):
    lines = EXAMPLE.read_bytes().split(b"\r\n")
    at = lines.index(b"% Time [s]   Current [A]   Reliability   ") + 6
    lines[at] = b"0.00135936     -1.63157e-09     1"
    path = tmp_path / "negative.DIS0"
    path.write_bytes(b"\r\n".join(lines))
    return path


@pytest.mark.parametrize("make, call, kind", [
    (lambda tmp: tmp / "missing.DIS0", lambda p: kest.read_measurement(p), kest.FileError),
    (lambda tmp: tmp, lambda p: kest.read_measurement(p), kest.FileError),
    (broken_range, lambda p: kest.read_measurement(p), kest.Error),
    (negative_current, lambda p: kest.fit(kest.read_measurement(p)), kest.Error),
])
def test_failures_carry_the_path_and_the_message_kest_batch_prints(tmp_path, make, call, kind):
    path = make(tmp_path)
    with pytest.raises(kind) as raised:
        call(str(path))
    error = raised.value
    assert error.path == str(path)
    assert str(error) == cli_message("fit", path, "-o", tmp_path / "out.Fit")
    assert isinstance(error, ValueError) and isinstance(error, OSError) == (kind is kest.FileError)
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.path, copy.message, str(copy)) == (type(error), error.path, error.message, str(error))


def test_smoothing_failure_reads_as_kest_batchs(tmp_path):
    measurement = kest.read_measurement(EXAMPLE)
    with pytest.raises(kest.Error) as raised:
        kest.smooth(measurement, smoothness=-1)
    assert str(raised.value) == cli_message("smooth", EXAMPLE, "--smoothness", "-1", "-o", tmp_path / "x.DIS1")


def test_a_file_that_cannot_be_written_is_a_file_error_and_leaves_the_old_one(tmp_path, measurement):
    with pytest.raises(kest.FileError) as raised:
        kest.write_measurement(tmp_path / "no such folder" / "x.DIS0", measurement)
    assert "no such folder" in raised.value.path and isinstance(raised.value, OSError)

    target = tmp_path / "kept.DIS0"
    target.write_bytes(b"old")
    target.chmod(0o444)
    with pytest.raises(kest.FileError):
        kest.write_measurement(target, measurement)
    assert target.read_bytes() == b"old"


@pytest.mark.parametrize("spoil, message", [
    (lambda m: m.current.__setitem__(3, float("nan")), "current of point 3 is nan"),
    (lambda m: m.reliability.__setitem__(0, float("inf")), "reliability of point 0 is inf"),
    (lambda m: setattr(m, "begin", 200), "beginning"),
    (lambda m: setattr(m, "current", m.current[:-1]), "current holds 180 values and time 181"),
])
def test_a_measurement_that_could_not_be_read_back_is_not_written(tmp_path, spoil, message):
    measurement = kest.read_measurement(EXAMPLE)
    spoil(measurement)
    target = tmp_path / "spoilt.DIS0"
    with pytest.raises(kest.Error, match=message):
        kest.write_measurement(target, measurement)
    assert list(tmp_path.iterdir()) == []


def test_fit_and_spectrum_are_written_together_or_not_at_all(tmp_path, measurement):
    result = kest.fit(measurement)
    with pytest.raises(kest.Error, match="same file"):
        kest.write_fit(tmp_path / "a.Fit", result, measurement, spectrum=tmp_path / "a.Fit")
    with pytest.raises(kest.FileError):
        kest.write_fit(tmp_path / "a.Fit", result, measurement, spectrum=tmp_path / "missing" / "a.Spectrum")
    assert list(tmp_path.iterdir()) == []


def test_no_series_table_without_a_fitted_file(tmp_path):
    series = kest.series([tmp_path / "missing.DIS0"])
    assert series.files_used == 0 and series.errors[0].startswith(str(tmp_path / "missing.DIS0"))
    with pytest.raises(kest.Error, match="no file could be fitted; nothing written"):
        kest.write_series(tmp_path / "summary.csv", series)
    assert not (tmp_path / "summary.csv").exists()


@pytest.fixture(scope="module")
def many_files(tmp_path_factory):
    """Enough files that a series takes a good fraction of a second."""
    folder = tmp_path_factory.mktemp("many")
    files = []
    for k in range(40):
        files.append(folder / f"{k:02d}-{SERIES[k % len(SERIES)].name}")
        shutil.copyfile(SERIES[k % len(SERIES)], files[-1])
    return files


def test_an_exception_in_the_progress_callback_stops_the_work(many_files):
    calls = []

    def progress(done, total):
        calls.append((done, total))
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        kest.series(many_files, progress=progress)
    assert len(calls) == 1 and calls[0][1] == len(many_files) and calls[0][0] < len(many_files)
    # The module is whole afterwards.
    assert kest.series(many_files[:3]).files_used == 3


def test_progress_is_reported_and_ends_at_the_total(many_files):
    calls = []
    kest.series(many_files, progress=lambda done, total: calls.append((done, total)))
    assert calls[-1] == (len(many_files), len(many_files))
    assert [done for done, _ in calls] == sorted(done for done, _ in calls)


def test_ctrl_c_stops_the_work(many_files):
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("signals reach the main thread only")
    timer = threading.Timer(0.05, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            kest.series(many_files)
    finally:
        timer.cancel()


def test_fits_of_different_records_run_in_threads_with_the_results_of_one_at_a_time():
    measurements = [kest.read_measurement(path) for path in SERIES]
    alone = [kest.fit(m) for m in measurements]
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        together = list(pool.map(kest.fit, measurements))
    assert [[(t.rate, t.density) for t in r.traps] for r in together] == \
           [[(t.rate, t.density) for t in r.traps] for r in alone]

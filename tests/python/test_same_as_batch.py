"""Every stage from Python gives the files kest-batch gives, byte for byte, on the bundled example:
the import with its report, the smoothing, both analyses of the signal, the three sweeps, the
trap fit with its spectrum and the temperature series."""

import pickle

import pytest

import kest
from conftest import SERIES, batch


def same_as_batch(output, cli_args, write_from_python, cwd=None):
    """Runs kest-batch, keeps the bytes of `output`, removes it, lets Python write it again at the
    same path (the headers name files by their absolute paths) and compares."""
    batch(*cli_args, cwd=cwd)
    expected = output.read_bytes()
    output.unlink()
    write_from_python()
    assert output.read_bytes() == expected


RAW = (
    "time [s]\tcurrent [A]\r\n"
    "0.001\t1.5e-9\r\n"
    "0.002\t1.2e-9A\r\n"
    "\r\n"
    "0.004\t9e-10\r\n"
    "note: the lamp flickered\r\n"
    "0.008\t6e-10\r\n"
    "0.016\t-1e-12\r\n"
    "0.032\t2e-10\r\n"
)


def test_import_writes_the_measurement_and_reports_what_kest_batch_reports(tmp_path):
    raw = tmp_path / "raw.txt"
    raw.write_bytes(RAW.encode())
    out = tmp_path / "raw.DIS0"
    done = batch("import", raw, "--columns", "1,2", "-o", out)
    expected = out.read_bytes()
    out.unlink()

    imported = kest.import_columns(raw, 1, 2)
    assert not imported.clean
    assert (imported.used, imported.skipped_lines, imported.trimmed_fields) == (4, 2, 1)
    # The batch tool adds one note of its own: the sample fields no --set gave.
    *report, defaults = done.stderr.splitlines()
    assert report == [f"kest-batch: {raw}: {line}" for line in imported.report]
    assert defaults.startswith(f"kest-batch: {raw}: note: not given with --set, so at their defaults: Temperature 293 K")
    assert imported.measurement.original_file == str(raw)
    kest.write_measurement(out, imported.measurement)
    assert out.read_bytes() == expected

    from_text = kest.parse_columns(RAW, 1, 2)
    assert from_text.report == imported.report
    assert list(from_text.measurement.current) == list(imported.measurement.current)


def test_smoothing_writes_the_curve_kest_batch_writes(example, tmp_path):
    out = tmp_path / "ex.DIS1"
    same_as_batch(out, ["smooth", example, "--smoothness", "0.002", "-o", out],
                  lambda: kest.write_curve(out, kest.smooth(kest.read_measurement(example), smoothness=0.002)))
    curve = kest.read_curve(out)
    assert len(curve) == 6001 and curve.dis1_file == str(out)
    assert curve.current_at_end_A == curve.current[-1]


@pytest.fixture
def curve_file(example, tmp_path):
    out = tmp_path / "ex.DIS1"
    batch("smooth", example, "-o", out)
    return out


@pytest.mark.parametrize("analysis, cli_options, python_options", [
    (1, ["--eref", "0.005"], {"eref": 0.005}),
    (2, ["--eref", "0", "--peak1", "3000", "--peak2", "5200"], {"eref": 0.0, "peak1": 3000, "peak2": 5200}),
])
def test_signal_writes_the_analysis_kest_batch_writes(curve_file, tmp_path, analysis, cli_options, python_options):
    out = tmp_path / f"ex.KEST{analysis - 1}"
    curve = kest.read_curve(curve_file)
    signal = kest.signal(curve, analysis=analysis, **python_options)
    same_as_batch(out, ["signal", curve_file, "--analysis", analysis, *cli_options, "-o", out],
                  lambda: kest.write_signal(out, signal))
    for peak in signal.peaks:
        assert peak.time == curve.time[peak.index] and peak.value == signal.signal[peak.index]
        expected = kest.evaluate_peak(peak.time, peak.value, signal.eref)
        assert (peak.rate, peak.density) == (expected.rate, expected.density)
        assert list(peak.trap_signal) == list(kest.trap_signal(curve, peak.rate, peak.density, signal.eref))


def test_peak_walks_and_maximum(curve_file):
    signal = kest.signal(kest.read_curve(curve_file)).signal
    top = kest.signal_maximum(signal)
    assert signal[top] == signal.max() and signal[top] > 0
    # From the far side of a maximum the walk climbs back to it; from the maximum the next walk
    # must leave it.
    assert kest.previous_peak(signal, top + 200) in range(top - 1, top + 1)
    assert kest.next_peak(signal, top) > top
    assert kest.signal_maximum([-1.0, 0.0]) == -1


def test_sweeps_write_the_files_kest_batch_writes(curve_file, tmp_path):
    prefix = tmp_path / "ex"
    batch("sweep", curve_file, "-o", prefix)
    extensions = [".ErefP", ".ErefN", ".Eref"]
    expected = {ext: prefix.with_suffix(ext).read_bytes() for ext in extensions}
    sweeps = kest.sweeps(kest.read_curve(curve_file))
    assert [s.mode for s in sweeps] == ["positive", "negative", "combined"]
    for sweep, ext in zip(sweeps, extensions):
        path = prefix.with_suffix(ext)
        path.unlink()
        kest.write_sweep(path, sweep)
        assert path.read_bytes() == expected[ext], ext
    assert sweeps[2].eref[0] == sweeps[1].last_accepted and sweeps[2].eref[-1] <= sweeps[0].last_accepted


def test_fit_writes_the_fit_and_spectrum_kest_batch_writes(example, tmp_path):
    fit_file, spectrum_file = tmp_path / "ex.Fit", tmp_path / "ex.Spectrum"
    batch("fit", example, "--spectrum", spectrum_file, "-o", fit_file)
    expected = fit_file.read_bytes(), spectrum_file.read_bytes()
    fit_file.unlink()
    spectrum_file.unlink()

    measurement = kest.read_measurement(example)
    result = kest.fit(measurement)
    kest.write_fit(fit_file, result, measurement, spectrum=spectrum_file)
    assert (fit_file.read_bytes(), spectrum_file.read_bytes()) == expected

    # The same points as arrays give the same fit, and the spectrum alone the fit's spectrum.
    arrays = kest.fit_arrays(measurement.time, measurement.current, measurement.area_mm2, measurement.reliability)
    assert [(t.rate, t.density) for t in arrays.traps] == [(t.rate, t.density) for t in result.traps]
    spectrum = kest.rate_spectrum(measurement)
    assert list(spectrum.density_per_decade) == list(result.spectrum.density_per_decade)
    spectrum_file.unlink()
    kest.write_spectrum(spectrum_file, spectrum, measurement)
    assert spectrum_file.read_bytes() == expected[1]


def test_fit_finds_the_example_traps_and_describes_them(measurement):
    result = kest.fit(measurement, traps="auto", level=0.9)
    assert len(result.traps) == 2 and result.level == 0.9
    fast, slow = result.traps
    for trap, rate, density in ((fast, 1.0, 1e12), (slow, 0.01, 2e12)):
        assert trap.rate_low < trap.rate < trap.rate_high and trap.rate == pytest.approx(rate, rel=0.01)
        assert trap.density_low < trap.density < trap.density_high and trap.density == pytest.approx(density, rel=0.01)
    assert len(result.model) == len(result.residuals) == len(measurement)
    assert result.current(measurement.time[10]) == pytest.approx(result.model[10], rel=1e-12)
    assert list(result.current(measurement.time[:3])) == pytest.approx(list(result.model[:3]), rel=1e-12)
    assert "Trap(rate=1.00" in repr(result) and result.model_name == "2 discrete traps over a leakage"


def test_series_writes_the_tables_kest_batch_writes(tmp_path):
    summary, arrhenius = tmp_path / "summary.csv", tmp_path / "arrhenius.csv"
    files = [str(p) for p in SERIES]
    batch("series", *files, "--gamma", "3e21", "--level", "0.9", "-o", summary, "--arrhenius", arrhenius)
    expected = summary.read_bytes(), arrhenius.read_bytes()
    summary.unlink()
    arrhenius.unlink()

    series = kest.series(files, gamma=3e21, level=0.9, threads=2)
    assert series.files_used == len(files) and not series.errors
    assert series.summary_csv().encode() == expected[0] and series.arrhenius_csv().encode() == expected[1]
    kest.write_series(summary, series, arrhenius=arrhenius)
    assert (summary.read_bytes(), arrhenius.read_bytes()) == expected

    # File by file (as on a cluster, each result pickled on its way back), then gathered.
    fitted = [pickle.loads(pickle.dumps(kest.fit_series_file(f, level=0.9))) for f in files]
    gathered = kest.analyse_series(fitted, gamma=3e21, level=0.9)
    assert gathered.summary_csv() == series.summary_csv() and gathered.arrhenius_csv() == series.arrhenius_csv()
    fitted_track = next(t for t in series.tracks if t.fitted)
    assert fitted_track.arrhenius.activation_energy_low_eV < fitted_track.arrhenius.activation_energy_eV


def test_series_names_the_files_it_leaves_out_as_kest_batch_does(tmp_path):
    broken = tmp_path / "broken.DIS0"
    broken.write_bytes(b"% Data of Discharge Current\r\nnot a header\r\n")
    files = [str(SERIES[0]), str(broken), *map(str, SERIES[1:])]
    summary = tmp_path / "summary.csv"
    done = batch("series", *files, "-o", summary, check=False)
    assert done.returncode == 1

    series = kest.series(files)
    assert series.files_used == len(SERIES) and not series.files[1].ok and series.files[1].fit is None
    assert [f"kest-batch: {e}" for e in series.errors] == done.stderr.splitlines()
    assert series.summary_csv().encode() == summary.read_bytes()


@pytest.mark.parametrize("cli_options, python_options", [
    (["--model", "discrete", "--power-law", "off", "--leakage", "0"],
     {"model": "discrete", "power_law": "off", "leakage_A": 0.0}),
    (["--model", "broadened", "--power-law", "on"], {"model": "broadened", "power_law": "on"}),
], ids=["discrete-no-power-law-no-leakage", "broadened-with-power-law"])
def test_the_model_options_give_the_fit_kest_batch_gives(example, tmp_path, cli_options, python_options):
    fit_file = tmp_path / "ex.Fit"
    batch("fit", example, *cli_options, "-o", fit_file)
    expected = fit_file.read_bytes()
    fit_file.unlink()
    measurement = kest.read_measurement(example)
    result = kest.fit(measurement, **python_options)
    kest.write_fit(fit_file, result, measurement)
    assert fit_file.read_bytes() == expected
    chosen = [c for c in result.candidates if c.chosen]
    assert len(chosen) == 1 and chosen[0].name == result.model_name
    assert all(t.broadened == (python_options["model"] == "broadened") for t in result.traps)
    assert result.power_law.present == (python_options["power_law"] == "on")


@pytest.mark.parametrize("options, message", [
    ({"model": "gaussian"}, "model is one of 'auto', 'discrete', 'broadened', got 'gaussian'"),
    ({"power_law": 1}, "power_law is one of 'auto', 'on', 'off', got 1"),
    ({"leakage_A": -1e-12}, "leakage_A is 'free' or a current of at least 0 A"),
])
def test_model_options_out_of_their_choices_are_refused(measurement, options, message):
    with pytest.raises(kest.Error, match=message.replace("(", r"\(").replace(")", r"\)")):
        kest.fit(measurement, **options)


def test_the_spectrum_options_give_the_files_kest_batch_gives(example, tmp_path):
    fit_file, spectrum_file = tmp_path / "ex.Fit", tmp_path / "ex.Spectrum"
    batch("fit", example, "--spectrum", spectrum_file, "--spectrum-density", "12", "--spectrum-range", "1e-3:1e2",
          "--lambda", "lcurve", "-o", fit_file)
    expected = fit_file.read_bytes(), spectrum_file.read_bytes()
    fit_file.unlink()
    spectrum_file.unlink()
    measurement = kest.read_measurement(example)
    result = kest.fit(measurement, rates_per_decade=12, rate_range=(1e-3, 1e2), penalty="lcurve")
    kest.write_fit(fit_file, result, measurement, spectrum=spectrum_file)
    assert (fit_file.read_bytes(), spectrum_file.read_bytes()) == expected
    alone = kest.rate_spectrum(measurement, rates_per_decade=12, rate_range=(1e-3, 1e2), penalty="lcurve")
    assert list(alone.density_per_decade) == list(result.spectrum.density_per_decade)
    with pytest.raises(kest.Error, match="rate_range is"):
        kest.rate_spectrum(measurement, rate_range=(1e2, 1e-3))
    with pytest.raises(kest.Error, match="penalty is 'gcv', 'lcurve'"):
        kest.fit(measurement, penalty="aic")

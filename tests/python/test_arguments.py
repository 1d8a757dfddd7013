"""Arguments as numpy users pass them: every real dtype and any strides accepted as float64, anything
else refused with a kest.Error that names the argument; values out of range refused before any work;
results as read-only views that pickle."""

import pickle

import numpy as np
import pytest

import kest
from conftest import EXAMPLE

TIME = np.geomspace(1e-3, 1e3, 61)
CURRENT = 1.6021e-19 * 0.01 * (1e12 * np.exp(-TIME) + 2e10 * np.exp(-0.01 * TIME)) + 1e-13


@pytest.mark.parametrize("convert", [
    lambda a: a.astype(np.float32),
    lambda a: a.astype(">f8"),
    lambda a: np.repeat(a, 2)[::2],
    lambda a: np.ascontiguousarray(a[::-1])[::-1],
    lambda a: a.tolist(),
], ids=["float32", "big-endian", "every-second", "reversed-view", "list"])
def test_real_arrays_of_any_dtype_and_stride_are_taken_as_float64(convert):
    given = convert(TIME), convert(CURRENT)
    as_float64 = [np.asarray(a, dtype=np.float64) for a in given]
    result = kest.fit_arrays(*given, area_mm2=1.0)
    expected = kest.fit_arrays(*as_float64, area_mm2=1.0)
    assert [(t.rate, t.density) for t in result.traps] == [(t.rate, t.density) for t in expected.traps]
    measurement = kest.Measurement(*given)
    assert measurement.time.dtype == np.float64 and list(measurement.time) == list(as_float64[0])


def test_integer_arrays_are_taken_as_float64():
    measurement = kest.Measurement(np.arange(1, 11, dtype=np.int32), np.arange(20, 10, -1, dtype=np.uint16))
    assert measurement.current.dtype == np.float64 and measurement.current[0] == 20.0
    assert kest.signal_maximum(np.array([0, 3, 7, 7, 2], dtype=np.int64)) == 2


def test_a_float64_column_is_kept_without_a_copy():
    time, current = TIME.copy(), CURRENT.copy()
    measurement = kest.Measurement(time, current)
    assert np.shares_memory(measurement.time, time)
    measurement.current[0] = 2e-9  # the caller's own array, changed in place
    assert current[0] == 2e-9


@pytest.mark.parametrize("values, message", [
    (np.array([1 + 1j, 2]), "time: expected real numbers, got an array of complex128"),
    (np.array(["1", "2"]), "time: expected real numbers, got an array of <U1"),
    (np.array([True, False]), "time: expected real numbers, got an array of bool"),
    ([1.0, "a"], "time: expected real numbers"),
    ([[1.0, 2.0], [3.0]], "time: expected an array of real numbers, got list"),
    (np.ones((3, 2)), r"time: expected a one-dimensional array, got one of shape \(3, 2\)"),
    (2.0, r"time: expected a one-dimensional array, got one of shape \(\)"),
    (None, "time: expected an array of real numbers, got None"),
    ({"t": 1}, "time: expected real numbers, got an array of object"),
])
def test_anything_but_real_numbers_is_refused_with_the_arguments_name(values, message):
    with pytest.raises(kest.Error, match=message):
        kest.fit_arrays(values, CURRENT, 1.0)


@pytest.mark.parametrize("call, message", [
    (lambda: kest.fit_arrays(TIME, np.where(TIME > 1, np.nan, CURRENT), 1.0), "point 31 has the current NAN A"),
    (lambda: kest.fit_arrays(TIME, CURRENT, -1.0), "the junction area is -1"),
    (lambda: kest.fit_arrays(TIME, CURRENT[:-1], 1.0), "differ in length"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, weights=-np.ones(61)), "reliability -1"),
    (lambda: kest.fit_arrays(TIME[::-1], CURRENT, 1.0), "not later than"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, traps=0), 'traps is "auto" or a number of traps from 1 to 6, got 0'),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, traps=7), "got 7"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, traps=-1), "got -1"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, traps=2.0), "got 2.0"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, traps="two"), "got 'two'"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, level=1.0), "level is a confidence level between 0 and 1"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, level=float("nan")), "got nan"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, relative_noise=-0.01), "relative_noise is a positive number"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, noise_floor_A=float("inf")), "noise_floor_A is a current"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, rates_per_decade=0), "rates per decade must lie between 1 and 100"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, rates_per_decade=2.5), "rates_per_decade is a whole number"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, start_rates=[0.5, -1]), "A starting rate is not positive"),
    (lambda: kest.fit_arrays(TIME, CURRENT, 1.0, models=3),
     "fit_arrays\\(\\) got an unknown option 'models'; its options are relative_noise, noise_floor_A, "
     "rates_per_decade, rate_range, beyond_coverage, penalty, start_rates, model, power_law, leakage_A"),
    (lambda: kest.fit(kest.read_measurement(EXAMPLE), start_rates=[1.0]),
     "fit\\(\\) got an unknown option 'start_rates'; its options are relative_noise, noise_floor_A, rates_per_decade"),
    (lambda: kest.rate_spectrum_arrays(TIME, CURRENT, 1.0, penalty=-1), "a weight of at least 0, or None, got -1"),
    (lambda: kest.rate_spectrum_arrays(TIME, CURRENT, 1.0, traps=2), "rate_spectrum_arrays\\(\\) got an unknown"),
    (lambda: kest.synthetic_transient([(1.0, 1e12)], points_per_decade=0), "points_per_decade must be at least 1"),
    (lambda: kest.synthetic_transient([(1.0, 1e12)], points_per_decade=10**9), "at most 1E8 points"),
    (lambda: kest.synthetic_transient([(-1.0, 1e12)]), "a trap's rate must be positive, got -1"),
    (lambda: kest.synthetic_transient([(1.0, 1e12)], start_s=10, end_s=1), "end_s must come after start_s"),
    (lambda: kest.series([EXAMPLE], gamma=0), "gamma must be positive"),
    (lambda: kest.fit_series_file(EXAMPLE, level=2), "level must lie between 0 and 1"),
    (lambda: kest.fit_arrhenius([300, 310], [1, 2], [0.1, 0.1, 0.1]), "hold 2, 2 and 3 values"),
    (lambda: kest.fit_arrhenius([300, 310], [1, 2], [0.1, 0.1]), "Arrhenius fit: "),
    (lambda: kest.parse_columns("1 2\n3 4\n", time_column=0), "column"),
    (lambda: kest.parse_columns(b"1 2\n", 1, 2), "At least 2 points are needed"),
    (lambda: kest.parse_columns(3, 1, 2), "text is a str or bytes, got int"),
    (lambda: kest.next_peak([1.0, 2.0, 1.0], 7), "7"),
])
def test_values_out_of_range_are_refused_with_a_clear_message(call, message):
    with pytest.raises(kest.Error, match=message):
        call()


@pytest.fixture(scope="module")
def curve():
    return kest.smooth(kest.read_measurement(EXAMPLE))


@pytest.mark.parametrize("call, message", [
    (lambda c: kest.signal(c, analysis=3), "analysis is 1 or 2, got 3"),
    (lambda c: kest.signal(c, peak1=6001), "peak1 6001 lies outside the grid of 6001 points \\(0 to 6000\\)"),
    (lambda c: kest.signal(c, peak2=-2), "peak2 -2 lies outside"),
    (lambda c: kest.sweep(c, mode="sideways"), 'mode is "positive", "negative" or "combined", got \'sideways\''),
    (lambda c: kest.sweep(c, mode="combined", last_negative=-1e6), "from -1 to 1 s\\^-1, got -1e\\+06"),
    (lambda c: kest.sweep(c, mode="combined", last_positive=float("nan")), "got nan"),
])
def test_stage_options_are_checked(curve, call, message):
    with pytest.raises(kest.Error, match=message):
        call(curve)


@pytest.mark.parametrize("assign, message", [
    (lambda m: setattr(m, "temperature_K", float("nan")), "temperature_K must be a finite number, got nan"),
    (lambda m: setattr(m, "temperature_K", "warm"), "temperature_K is a number, got str"),
    (lambda m: setattr(m, "material", "two\nlines"), "material: "),
    (lambda m: setattr(m, "material", 3), "material is a text, got int"),
    (lambda m: kest.Measurement(TIME, CURRENT, temperature=300), "no sample field 'temperature'; the fields are"),
])
def test_sample_fields_are_checked(assign, message):
    with pytest.raises(kest.Error, match=message):
        assign(kest.Measurement(TIME, CURRENT))


def test_measurement_keeps_sample_fields_and_range():
    m = kest.Measurement(TIME, CURRENT, begin=2, temperature_K=310.5, area_mm2=0.5, material="film")
    assert (m.begin, m.end, len(m), m.temperature_K, m.area_mm2, m.material) == (2, 60, 61, 310.5, 0.5, "film")
    assert m.sample_thickness_nm == 100.0 and list(m.reliability) == [1.0] * 61
    m.end = 40
    assert m.end == 40
    m.end = None
    assert m.end == 60


def test_results_are_read_only_views_that_keep_their_result_alive():
    result = kest.fit_arrays(TIME, CURRENT, 1.0)
    model = result.model
    assert not model.flags.writeable and np.shares_memory(model, result.model)
    with pytest.raises(ValueError):
        model[0] = 0.0
    spectrum = result.spectrum
    del result
    assert spectrum.rate.size > 0 and model.size == TIME.size


@pytest.mark.parametrize("make", [
    lambda: kest.read_measurement(EXAMPLE),
    lambda: kest.fit_arrays(TIME, CURRENT, 1.0),
    lambda: kest.smooth(kest.read_measurement(EXAMPLE)),
    lambda: kest.signal(kest.smooth(kest.read_measurement(EXAMPLE)), eref=0.01),
    lambda: kest.fit_series_file(EXAMPLE),
    lambda: kest.parse_columns("1 2\n2 1\n3 0.5\n"),
], ids=["Measurement", "FitResult", "Curve", "Signal", "SeriesFile", "ColumnImport"])
def test_values_pickle_whole(make):
    value = make()
    copy = pickle.loads(pickle.dumps(value))
    assert type(copy) is type(value) and repr(copy) == repr(value)
    assert pickle.dumps(copy) == pickle.dumps(value)

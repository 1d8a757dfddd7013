#!/usr/bin/env python3
"""The speed of the Python module beside the engine's own benchmark, as a Markdown table.

usage: python_bench.py [--build build/default] [--rounds 5]

Times `kest.fit` on the very records of two kest_bench rows, TrapFit/points:181/traps:2 (two
traps, 1 % noise, seed 5, 30 points per decade from 1 ms to 1000 s) and TrapFit/example (the
bundled examples/two-trap.DIS0), in alternating rounds so that a busy machine slows both alike;
each figure is the best round's CPU time per fit. Then the time an import takes in a fresh
interpreter, the median of 15: kest alone, and with numpy, which the module loads at the first
array it takes or gives. Run it on a quiet
machine, from the source folder, with the default preset built:

    python3 bench/python_bench.py
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]


def cpp_fit_ms(kest_bench):
    """One round of the engine's rows: CPU ms per fit of the synthetic record and of the example."""
    done = subprocess.run([str(kest_bench), "--benchmark_filter=^TrapFit/(points:181/traps:2|example)$",
                           "--benchmark_format=json", "--benchmark_min_time=1"],
                          capture_output=True, text=True, check=True)
    rows = {row["name"]: row for row in json.loads(done.stdout)["benchmarks"]}
    scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}
    return [rows[name]["cpu_time"] * scale[rows[name]["time_unit"]]
            for name in ("TrapFit/points:181/traps:2", "TrapFit/example")]


def python_fit_ms(kest, measurement, seconds=1.0):
    """One round of kest.fit on the measurement: CPU ms per fit over about `seconds`."""
    kest.fit(measurement)
    calls, start = 0, time.process_time()
    while time.process_time() - start < seconds or calls < 3:
        kest.fit(measurement)
        calls += 1
    return (time.process_time() - start) / calls * 1e3


def import_seconds(python, env, module, times=15):
    """The median wall time of `import module` in a fresh interpreter."""
    code = f"import time; t = time.perf_counter(); import {module}; print(time.perf_counter() - t)"
    runs = [float(subprocess.run([python, "-c", code], env=env, capture_output=True, text=True, check=True).stdout)
            for _ in range(times)]
    return statistics.median(runs)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(SOURCE / "build" / "default"), help="the build folder")
    parser.add_argument("--rounds", type=int, default=5, help="alternating rounds of each timing")
    args = parser.parse_args(argv)
    build = pathlib.Path(args.build)
    module_dir, kest_bench = build / "python", build / "bench" / "kest_bench"
    sys.path.insert(0, str(module_dir))
    import kest

    same_record = kest.synthetic_transient([(0.05, 1e12), (1.0, 3e11)], seed=5)
    example = kest.read_measurement(SOURCE / "examples" / "two-trap.DIS0")
    cpp_same, cpp_bundled, same, bundled = [], [], [], []
    for _ in range(args.rounds):
        times = cpp_fit_ms(kest_bench)
        cpp_same.append(times[0])
        cpp_bundled.append(times[1])
        same.append(python_fit_ms(kest, same_record))
        bundled.append(python_fit_ms(kest, example))
    env = dict(os.environ, PYTHONPATH=str(module_dir))
    kest_s = import_seconds(sys.executable, env, "kest")
    with_numpy_s = import_seconds(sys.executable, env, "kest, numpy")
    numpy_s = import_seconds(sys.executable, env, "numpy")

    print(f"kest {kest.__version__}, best of {args.rounds} alternating rounds (CPU time per fit)\n")
    print("| Operation | C++ (kest_bench) | Python | Python / C++ |")
    print("|---|---:|---:|---:|")
    for row, record, cpp, python in (
            ("TrapFit/points:181/traps:2", "the synthetic record, 181 points, 2 traps, 1 % noise", cpp_same, same),
            ("TrapFit/example", "examples/two-trap.DIS0, 181 points", cpp_bundled, bundled)):
        print(f"| `{row}` vs `kest.fit` on {record} | {min(cpp):.1f} ms | {min(python):.1f} ms | "
              f"{min(python) / min(cpp):.2f} |")
    print("\n| Import in a fresh python3 (median of 15) | Time |\n|---|---:|")
    print(f"| `import kest` | {kest_s * 1e3:.0f} ms |")
    print(f"| `import kest, numpy` (numpy is loaded at the first array) | {with_numpy_s * 1e3:.0f} ms |")
    print(f"| `import numpy` alone | {numpy_s * 1e3:.0f} ms |")


if __name__ == "__main__":
    main()

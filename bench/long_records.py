#!/usr/bin/python3
"""Whole-command timings of long records, beside pandas' C reader on the same text.

Makes seeded two-column texts (time in s, current in A; a two-trap discharge over a leakage
current with 1 % noise) of 10^5, 10^6 and 10^7 points, times the kest-batch commands on them
as a user runs them (wall clock and peak memory from /usr/bin/time -v) and pandas.read_csv
into two float columns, and prints a Markdown table for the README:

    /usr/bin/python3 bench/long_records.py build/default/cli/kest-batch [--sizes 5,6,7]
        [--commands import,smooth,fit,fitread,run,pandas] [--repeat N] [--work DIR]

"fitread" is the fit command on the same file with its analysed range cut to its first 1,000
points: the cost of reading the *.DIS0 and building the points, apart from the fit itself.

The texts stay in DIR (default build/default/bench/long-records) for the next run. Each
figure is the best of --repeat runs (default 1). A figure, never a test: run it on a quiet
machine.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

SEED = 20240517
DURATION_S = 10.0


def make_text(path, points):
    """Writes `points` lines "time<TAB>current" in pieces, seeded by the size."""
    rng = np.random.default_rng(SEED + points)
    step = DURATION_S / points
    chunk = 1_000_000
    partial = path + ".partial"
    with open(partial, "w", encoding="ascii") as out:
        out.write("time [s]\tcurrent [A]\n")
        for first in range(0, points, chunk):
            count = min(chunk, points - first)
            t = (np.arange(first, first + count, dtype=np.float64) + 1.0) * step
            current = 1e-9 * np.exp(-t / 0.01) + 2e-10 * np.exp(-t / 1.0) + 1e-12
            current *= 1.0 + 0.01 * rng.standard_normal(count)
            np.savetxt(out, np.column_stack((t, current)), fmt="%.7e", delimiter="\t")
    os.replace(partial, path)


def with_short_range(dis0, short):
    """A copy of the *.DIS0 file whose analysed range holds its first 1,000 points."""
    with open(dis0, "rb") as source, open(short, "wb") as out:
        for line in source:
            if line.startswith(b"% Index of ending data:"):
                out.write(b"% Index of ending data: 999\r\n")
                out.write(source.read())
                break
            out.write(line)


def measure(command):
    """Runs the command under /usr/bin/time -v: (wall s, CPU s, peak MB), or None when it failed."""
    result = subprocess.run(["/usr/bin/time", "-v", *command], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=False)
    if result.returncode != 0:
        sys.stderr.write("failed (%d): %s\n%s\n" % (result.returncode, " ".join(command), result.stderr[-2000:]))
        return None
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", result.stderr).group(1)
    seconds = 0.0
    for part in wall.split(":"):
        seconds = seconds * 60.0 + float(part)
    cpu = sum(float(re.search(r"%s time \(seconds\): (\S+)" % kind, result.stderr).group(1)) for kind in ("User", "System"))
    kilobytes = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))
    return seconds, cpu, kilobytes / 1024.0


def best(command, repeat):
    runs = [measure(command) for _ in range(repeat)]
    runs = [run for run in runs if run]
    if not runs:
        return None
    return tuple(min(run[k] for run in runs) for k in range(3))


PANDAS = ("import pandas, sys\n"
          "pandas.read_csv(sys.argv[1], sep='\\t', header=0, names=['t', 'i'], "
          "dtype={'t': 'float64', 'i': 'float64'}, engine='c')\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kest_batch")
    parser.add_argument("--sizes", default="5,6,7", help="powers of ten of the points")
    parser.add_argument("--commands", default="import,smooth,fit,fitread,run,pandas")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--work", default=os.path.join("build", "default", "bench", "long-records"))
    args = parser.parse_args()

    batch = os.path.abspath(args.kest_batch)
    commands = args.commands.split(",")
    os.makedirs(args.work, exist_ok=True)
    rows = []
    for power in (int(p) for p in args.sizes.split(",")):
        points = 10 ** power
        text = os.path.join(args.work, "record-1e%d.txt" % power)
        if not os.path.exists(text):
            sys.stderr.write("making %s\n" % text)
            make_text(text, points)
        dis0 = os.path.join(args.work, "record-1e%d.DIS0" % power)
        with tempfile.TemporaryDirectory(dir=args.work) as scratch:
            runs = {
                "import": [batch, "import", text, "--columns", "1,2", "-o", dis0],
                "smooth": [batch, "smooth", dis0, "-o", os.path.join(scratch, "out.DIS1")],
                "fit": [batch, "fit", dis0, "-o", os.path.join(scratch, "out.Fit")],
                "fitread": [batch, "fit", os.path.join(scratch, "short.DIS0"), "-o", os.path.join(scratch, "short.Fit")],
                "run": [batch, "run", dis0, "--no-sweeps", "--out-dir", os.path.join(scratch, "run")],
                "pandas": ["/usr/bin/python3", "-c", PANDAS, text],
            }
            # The other commands read the import's *.DIS0.
            if not os.path.exists(dis0) and "import" not in commands:
                measure(runs["import"])
            if "fitread" in commands:
                with_short_range(dis0, os.path.join(scratch, "short.DIS0"))
            for name in ("import", "smooth", "fit", "fitread", "run", "pandas"):
                if name in commands:
                    sys.stderr.write("%s at 10^%d\n" % (name, power))
                    rows.append((name, power, os.path.getsize(text), best(runs[name], args.repeat)))

    labels = {"import": "`kest-batch import`", "smooth": "`kest-batch smooth`", "fit": "`kest-batch fit`",
              "fitread": "`kest-batch fit`, reading only (range cut to 1,000 points)",
              "run": "`kest-batch run --no-sweeps`", "pandas": "pandas `read_csv` (C reader), read only"}
    powers = sorted({row[1] for row in rows})
    print("| command | " + " | ".join("10^%d points" % p for p in powers) + " |")
    print("|---|" + "---|" * len(powers))
    for name in [c for c in ("import", "smooth", "fit", "fitread", "run", "pandas") if c in commands]:
        cells = []
        for power in powers:
            figure = next((row[3] for row in rows if row[0] == name and row[1] == power), None)
            cells.append("failed" if figure is None else "%.2f s (CPU %.2f s), %.0f MB" % figure)
        print("| %s | %s |" % (labels[name], " | ".join(cells)))
    sizes = {row[1]: row[2] for row in rows}
    print("\nWall clock (CPU time of all threads), peak resident memory. Text: %s." % ", ".join("10^%d points %.1f MB" % (p, sizes[p] / 1e6) for p in powers))


if __name__ == "__main__":
    main()

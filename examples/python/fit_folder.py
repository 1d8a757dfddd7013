#!/usr/bin/env python3
"""Fits every measurement (*.DIS0) of a folder and gathers the traps into one pandas table.

usage: fit_folder.py FOLDER [-o TABLE.csv] [--traps auto|K] [--level P] [--threads N]

Each file's analysed range is fitted as `kest-batch fit` fits it (its reliabilities as weights);
the fits run in parallel threads, since kest releases the GIL while it works. The table has one
row per file and trap: file, temperature_K, trap (1 = fastest), e_t and N_t with their
intervals, the leakage, the reduced chi-square and the fit's warnings. A file that cannot be
read or fitted gets a row with its error instead.

    PYTHONPATH=build/default/python python3 examples/python/fit_folder.py examples/series
"""

import argparse
import concurrent.futures
import os
import pathlib
import sys

import pandas as pd

import kest

COLUMNS = ["file", "temperature_K", "trap", "e_t", "e_t_low", "e_t_high", "N_t", "N_t_low", "N_t_high",
           "leakage_A", "reduced_chi_square", "warnings", "error"]


def fit_file(path, traps="auto", level=0.95):
    """The rows of one file: one per trap, or one row with the error."""
    try:
        measurement = kest.read_measurement(path)
        result = kest.fit(measurement, traps=traps, level=level)
    except kest.Error as error:
        return [{"file": str(path), "error": str(error)}]
    shared = {"file": str(path), "temperature_K": measurement.temperature_K, "leakage_A": result.leakage_A,
              "reduced_chi_square": result.reduced_chi_square, "warnings": "; ".join(result.warnings), "error": ""}
    return [dict(shared, trap=number, e_t=t.rate, e_t_low=t.rate_low, e_t_high=t.rate_high, N_t=t.density,
                 N_t_low=t.density_low, N_t_high=t.density_high)
            for number, t in enumerate(result.traps, start=1)]


def fit_folder(folder, traps="auto", level=0.95, threads=None):
    """The table of every *.DIS0 file of the folder, in the order of their names."""
    paths = sorted(pathlib.Path(folder).glob("*.DIS0"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads or os.cpu_count()) as pool:
        rows = [row for rows in pool.map(lambda p: fit_file(p, traps, level), paths) for row in rows]
    return pd.DataFrame(rows, columns=COLUMNS)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("-o", "--output", help="write the table as CSV (default: print it)")
    parser.add_argument("--traps", default="auto", help="auto or a number of traps, 1 to 6")
    parser.add_argument("--level", type=float, default=0.95, help="confidence level of the intervals")
    parser.add_argument("--threads", type=int, default=None, help="parallel fits (default: one per core)")
    args = parser.parse_args(argv)
    traps = args.traps if args.traps == "auto" else int(args.traps)
    table = fit_folder(args.folder, traps, args.level, args.threads)
    if args.output:
        table.to_csv(args.output, index=False)
    else:
        with pd.option_context("display.width", 200, "display.max_columns", None):
            print(table.drop(columns=["warnings", "error"]))
    failed = table["error"].fillna("").astype(bool)
    for error in table.loc[failed, "error"]:
        print(f"fit_folder.py: {error}", file=sys.stderr)
    return 1 if failed.any() else 0


if __name__ == "__main__":
    sys.exit(main())

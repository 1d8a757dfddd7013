#!/usr/bin/env python3
"""A temperature series on a Dask cluster: the fits of the files, the long part, are mapped over the
cluster's workers, and the results gathered into the same series, and the same tables, as
`kest-batch series` makes on one machine.

usage: dask_series.py FILE.DIS0... -o SUMMARY.csv [--arrhenius ARR.csv] [--gamma G] [--level P]
                      [--scheduler ADDRESS | --workers N]

With --scheduler the fits run on that cluster (tcp://host:8786, started with `dask scheduler` and
`dask worker`); each worker reads its files itself, so they must lie where every worker sees them
(a shared folder). Without it a local cluster of N worker processes runs them (default 2).

    PYTHONPATH=build/default/python python3 examples/python/dask_series.py \\
        examples/series/*.DIS0 -o summary.csv --arrhenius arrhenius.csv

kest.fit_series_file fits one file and returns a kest.SeriesFile, which pickles, whatever became
of the file (a failure is its `error`); kest.analyse_series matches the traps of the files across
the temperatures and fits each track; the order of the files, not the order in which workers
finish, decides the result.
"""

import argparse
import sys

from dask.distributed import Client, LocalCluster

import kest


def series_on_cluster(client, paths, gamma=kest.DEFAULT_GAMMA, level=0.95):
    """The kest.Series of the files, each fitted on a worker of the client's cluster."""
    futures = client.map(kest.fit_series_file, [str(p) for p in paths], level=level)
    return kest.analyse_series(client.gather(futures), gamma=gamma, level=level)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("-o", dest="summary", required=True, help="the summary table (CSV)")
    parser.add_argument("--arrhenius", help="the Arrhenius table (CSV)")
    parser.add_argument("--gamma", type=float, default=kest.DEFAULT_GAMMA, help="cm^-2 s^-1 K^-2")
    parser.add_argument("--level", type=float, default=0.95, help="confidence level of the intervals")
    cluster = parser.add_mutually_exclusive_group()
    cluster.add_argument("--scheduler", help="address of a running Dask scheduler")
    cluster.add_argument("--workers", type=int, default=2, help="local worker processes (default 2)")
    args = parser.parse_args(argv)

    if args.scheduler:
        client = Client(args.scheduler)
    else:
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1, dashboard_address=None))
    with client:
        series = series_on_cluster(client, args.files, args.gamma, args.level)
    for error in series.errors:
        print(f"dask_series.py: {error}", file=sys.stderr)
    if series.files_used > 0:
        kest.write_series(args.summary, series, arrhenius=args.arrhenius)
    print(f"fitted {series.files_used} of {len(series.files)} files; {len(series.tracks)} traps tracked")
    for track in series.tracks:
        print(f"  {track!r}")
    return 1 if series.errors or series.files_used == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

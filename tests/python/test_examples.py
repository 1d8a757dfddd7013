"""The examples in examples/python run as a user runs them: the notebook headless, every cell without
an error and every plot drawn; the Dask series on a local cluster of two workers writing the tables
kest-batch series writes; the folder script's pandas table holding the fits kest.fit gives."""

import os
import runpy
import shutil
import subprocess
import sys
import types

import nbclient
import nbformat
import pytest

import kest
from conftest import SERIES, SOURCE, batch

EXAMPLES = SOURCE / "examples" / "python"


def test_the_notebook_runs_headless_and_draws_its_plots():
    notebook = nbformat.read(EXAMPLES / "kest_tour.ipynb", as_version=4)
    # The kernel draws inline, as in Jupyter, rather than with the Agg backend the suite's env names.
    env = {k: v for k, v in os.environ.items() if k != "MPLBACKEND"}
    client = nbclient.NotebookClient(notebook, timeout=300, kernel_name="python3",
                                     resources={"metadata": {"path": str(EXAMPLES)}})
    client.execute(env=env)  # raises CellExecutionError naming the cell that failed

    outputs = [o for cell in notebook.cells if cell.cell_type == "code" for o in cell.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    images = [o for o in outputs if "image/png" in o.get("data", {})]
    assert len(images) == 4  # the fit, the spectrum, the signal, the Arrhenius plot
    assert any("E_a [eV]" in o.get("data", {}).get("text/plain", "") for o in outputs)


def series_with_a_broken_file(folder):
    broken = folder / "broken.DIS0"
    broken.write_bytes(b"% Data of Discharge Current\r\nnot a header\r\n")
    return [str(SERIES[0]), str(broken), *map(str, SERIES[1:])]


def test_the_dask_series_on_two_workers_writes_the_tables_kest_batch_writes(tmp_path):
    files = series_with_a_broken_file(tmp_path)
    options = ["--gamma", "3e21", "--level", "0.9"]
    expected = batch("series", *files, *options, "-o", tmp_path / "batch.csv",
                     "--arrhenius", tmp_path / "batch-arrhenius.csv", check=False)
    assert expected.returncode == 1

    done = subprocess.run([sys.executable, EXAMPLES / "dask_series.py", *files, *options, "--workers", "2",
                           "-o", tmp_path / "dask.csv", "--arrhenius", tmp_path / "dask-arrhenius.csv"],
                          cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert done.returncode == 1, done.stderr
    assert (tmp_path / "dask.csv").read_bytes() == (tmp_path / "batch.csv").read_bytes()
    assert (tmp_path / "dask-arrhenius.csv").read_bytes() == (tmp_path / "batch-arrhenius.csv").read_bytes()
    errors = [line for line in done.stderr.splitlines() if line.startswith("dask_series.py: ")]
    assert [e.replace("dask_series.py: ", "kest-batch: ", 1) for e in errors] == expected.stderr.splitlines()
    assert f"fitted {len(SERIES)} of {len(files)} files; 2 traps tracked" in done.stdout


def load_example(name):
    """The example script's functions, run as a module rather than as a program."""
    return types.SimpleNamespace(**runpy.run_path(str(EXAMPLES / f"{name}.py"), run_name=name))


def test_the_folder_script_tables_each_files_traps_and_names_the_failures(tmp_path):
    fit_folder = load_example("fit_folder")
    for path in SERIES:
        shutil.copyfile(path, tmp_path / path.name)
    (tmp_path / "broken.DIS0").write_bytes(b"% Data of Discharge Current\r\nnot a header\r\n")

    table = fit_folder.fit_folder(tmp_path, threads=2)
    failed = table[table["error"].fillna("") != ""]
    assert list(failed["file"]) == [str(tmp_path / "broken.DIS0")]
    assert failed["error"].iloc[0].startswith(str(tmp_path / "broken.DIS0"))
    fitted = table[table["error"] == ""]
    for path in sorted(tmp_path.glob("series-*.DIS0")):
        rows = fitted[fitted["file"] == str(path)]
        measurement = kest.read_measurement(path)
        result = kest.fit(measurement)
        assert list(rows["trap"]) == list(range(1, len(result.traps) + 1))
        assert list(rows["e_t"]) == [t.rate for t in result.traps]
        assert list(rows["N_t_high"]) == [t.density_high for t in result.traps]
        assert set(rows["temperature_K"]) == {measurement.temperature_K}

    out = tmp_path / "table.csv"
    assert fit_folder.main([str(tmp_path), "-o", str(out), "--threads", "2"]) == 1
    assert len(out.read_text().splitlines()) == len(table) + 1

"""The examples run to completion and print what they promise."""

import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.mark.parametrize(
    ("script", "arguments", "expected"),
    [
        ("tfim_chain.py", [], "magnetisation <Z> / site"),
        ("square_lattice.py", [], "nearest-neighbour correlations"),
        ("variational_tfim.py", [], "final energy"),
        ("field_sweep.py", ["--sites", "5", "--points", "4", "--compare"], "same bits: True"),
    ],
)
def test_example_runs(script, arguments, expected):
    result = subprocess.run(
        [sys.executable, str(ROOT / "examples" / script), *arguments], capture_output=True, text=True, timeout=600,
        env={**os.environ, "MPLBACKEND": "Agg"}, cwd=ROOT,
    )
    assert result.returncode == 0, result.stderr
    assert expected in result.stdout


def test_main_example_saves_the_plot_where_it_says(tmp_path):
    plot = tmp_path / "plots" / "tfim.png"
    result = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "tfim_chain.py"), "--output", str(plot)],
        capture_output=True, text=True, timeout=600, env={**os.environ, "MPLBACKEND": "Agg"}, cwd=tmp_path,
    )
    assert result.returncode == 0, result.stderr
    assert "sqrt(<Z_0 Z_8>)" in result.stdout
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        assert "matplotlib is not installed" in result.stdout
        assert not plot.exists()
    else:
        assert f"saved the plot to {plot}" in result.stdout
        assert plot.read_bytes().startswith(b"\x89PNG")
        assert list(tmp_path.iterdir()) == [plot.parent]

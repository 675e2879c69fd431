"""The examples run to completion and print what they promise."""

import os
import pathlib
import subprocess
import sys
import types

import numpy as np
import pytest

import vendrel_quantum as vq

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.mark.parametrize(
    ("script", "arguments", "expected"),
    [
        ("tfim_chain.py", ["--sizes", "4", "6", "--points", "21"], "n^(1/8) m_z of n = 4 and n = 6 cross at h/J = 1.0"),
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
        [sys.executable, str(ROOT / "examples" / "tfim_chain.py"), "--sizes", "3", "4", "--points", "5", "--output",
         str(plot)],
        capture_output=True, text=True, timeout=600, env={**os.environ, "MPLBACKEND": "Agg"}, cwd=tmp_path,
    )
    assert result.returncode == 0, result.stderr
    # The table names the order parameter as the plot's label writes it.
    assert "the order parameter sqrt(<(sum Z_i / n)^2>)" in result.stdout
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        assert "matplotlib is not installed" in result.stdout
        assert not plot.exists()
    else:
        assert f"saved the plot to {plot}" in result.stdout
        assert plot.read_bytes().startswith(b"\x89PNG")
        assert list(tmp_path.iterdir()) == [plot.parent]


def load_example(name):
    path = ROOT / "examples" / f"{name}.py"
    module = types.ModuleType(name)
    module.__file__ = str(path)
    # Registered first: dataclasses look their module up while the class is made.
    sys.modules[name] = module
    exec(compile(path.read_text(), path, "exec"), module.__dict__)
    return module


@pytest.mark.parametrize("field", [0.0, 0.6, 1.0, 1.7])
def test_main_example_measures_in_the_x_basis_what_the_z_basis_gives(field):
    # The demo takes its ground states in the x basis; each quantity must be the z-basis one.
    demo = load_example("tfim_chain")
    sites = 5
    point = demo.chain_point(sites, field)
    couplings, fields = demo.ring(sites), np.full(sites, field)
    energy, state, _ = vq.tfim_ground_state(couplings, fields)
    transverse = vq.tfim_observables(couplings, fields, state, axis="x")["magnetization_density"]
    pairs = sum(vq.tfim_observables(couplings, fields, state, axis="z", correlation=(i, j))["correlation"][0]
                for i in range(sites) for j in range(sites))
    assert point.energy_per_site == pytest.approx(energy / sites, abs=1e-12)
    assert point.transverse == pytest.approx(transverse, abs=1e-10)
    assert point.order == pytest.approx(np.sqrt(pairs) / sites, abs=1e-10)
    assert point.variance < 1e-9

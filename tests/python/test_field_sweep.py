"""The sweep example: processes and a Dask cluster give the serial sweep's bits, and a worker's error
reaches the caller with its class and message."""

import math
import pathlib

import numpy as np
import pytest

import vendrel_quantum as vq

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
SITES = 6
# A repeated field checks that equal points are each computed and land in their own place.
FIELDS = [0.0, 0.4, 1.0, 1.0, 2.5]


@pytest.fixture(scope="module")
def field_sweep():
    # Spawned workers take this sys.path with them, so they import the example by name too.
    with pytest.MonkeyPatch.context() as patch:
        patch.syspath_prepend(str(EXAMPLES))
        import field_sweep

        yield field_sweep


@pytest.fixture(scope="module")
def serial(field_sweep):
    return field_sweep.run_serial(SITES, FIELDS, progress=False)


def as_bits(result):
    return {key: (np.asarray(value).dtype.str, np.asarray(value).tobytes()) for key, value in result.items()}


def test_serial_sweep_is_the_plain_loop_of_calls(serial):
    assert [result["field"] for result in serial] == FIELDS
    couplings = np.diag(np.ones(SITES - 1), 1) + np.diag(np.ones(SITES - 1), -1)
    for result, field in zip(serial, FIELDS, strict=True):
        energy, state, residual = vq.tfim_ground_state(couplings, np.full(SITES, field))
        assert (result["energy"], result["residual"]) == (energy, residual)
        assert result["state"].tobytes() == state.tobytes()
        assert result["energy_variance"] < 1e-9


@pytest.mark.parametrize("backend", ["processes", "dask"])
def test_parallel_sweep_gives_the_serial_bits(field_sweep, serial, backend):
    run = {"processes": field_sweep.run_processes, "dask": field_sweep.run_dask}[backend]
    results = run(SITES, FIELDS, workers=2, progress=False)
    assert [as_bits(result) for result in results] == [as_bits(result) for result in serial]


@pytest.mark.parametrize("backend", ["processes", "dask"])
def test_a_worker_error_reaches_the_caller_intact(field_sweep, backend):
    with pytest.raises(vq.InputError) as expected:
        field_sweep.sweep_point(SITES, math.nan)
    run = {"processes": field_sweep.run_processes, "dask": field_sweep.run_dask}[backend]
    with pytest.raises(vq.InputError) as raised:
        run(SITES, [0.5, math.nan, 1.5], workers=2, progress=False)
    assert type(raised.value) is vq.InputError
    assert raised.value.args == expected.value.args

"""The caller's own code running during a call (conversions, signal handlers) never makes it read freed memory.

Arguments are converted first, in declaration order; arrays are read only after every conversion,
and no Python code runs while a caller's buffer is read. So a conversion that changes or frees an
array makes the call see the array as it was left, exactly like a second call made afterwards with
plain values; under the sanitizers these are the use-after-free reproductions.
"""

import signal

import numpy as np
import pytest

import vendrel_quantum as vq
from test_reliability import same_result as same


def outcome(function, *args, **kwargs):
    try:
        return "result", function(*args, **kwargs)
    except Exception as error:  # noqa: BLE001 - the class and text are what is compared
        return "error", (type(error), str(error), getattr(error, "__notes__", []))


def replace_buffer(array, values):
    """Gives `array` a new buffer holding `values` (any shape): the old buffer is freed at once."""
    values = np.ascontiguousarray(values, dtype=array.dtype)
    array.__setstate__((1, values.shape, array.dtype, False, values.tobytes()))


class Hook:
    """A number whose conversion first runs `action`, as a caller's __float__ / __index__ may."""

    def __init__(self, value, action):
        self.value, self.action = value, action

    def __float__(self):
        self.action()
        return float(self.value)

    def __index__(self):
        self.action()
        return int(self.value)


def test_a_shift_whose_conversion_replaces_the_qgt_sees_the_new_qgt():
    qgt, rhs = np.eye(3000) * 2.0, np.ones(3000)
    shift = Hook(1e-8, lambda: replace_buffer(qgt, np.eye(3000) * 4.0))
    got = outcome(vq.tdvp_solve, qgt, rhs, shift=shift, max_iterations=5)
    assert got[0] == "result" and got[1]["direction"][0] == pytest.approx(1.0 / (4.0 + 1e-8), rel=1e-12)
    assert same(got, outcome(vq.tdvp_solve, qgt, rhs, shift=1e-8, max_iterations=5))


def test_an_array_that_no_longer_qualifies_is_refused_like_one_passed_that_way():
    qgt, rhs = np.eye(3000) * 2.0, np.ones(3000)
    shift = Hook(1e-8, lambda: replace_buffer(qgt, np.zeros(1)))  # now one-dimensional
    kind, (cls, message, notes) = outcome(vq.tdvp_solve, qgt, rhs, shift=shift)
    assert (kind, cls, message, notes) == ("error", TypeError, "'ndarray' object is not an instance of 'ndarray'",
                                           ["while processing 'qgt'"])


@pytest.mark.parametrize("new_size", [2000, 4000])
def test_max_iterations_whose_conversion_resizes_the_arrays(new_size):
    qgt, rhs = np.full((3000, 3000), 2.0), np.ones(3000)

    def resize():
        qgt.resize((new_size, new_size), refcheck=False)
        rhs.resize((new_size,), refcheck=False)

    got = outcome(vq.tdvp_solve, qgt, rhs, max_iterations=Hook(50, resize))
    assert qgt.shape == (new_size, new_size)
    assert same(got, outcome(vq.tdvp_solve, qgt, rhs, max_iterations=50))


def test_a_correlation_site_whose_conversion_replaces_the_state():
    n = 12
    couplings = np.diag(np.ones(n - 1), 1)
    couplings = couplings + couplings.T
    fields = np.ones(n)
    rng = np.random.default_rng(7)
    state = rng.normal(size=2**n) + 1j * rng.normal(size=2**n)
    replacement = rng.normal(size=2**n) + 1j * rng.normal(size=2**n)
    site = Hook(0, lambda: replace_buffer(state, replacement))
    got = outcome(vq.tfim_observables, couplings, fields, state, correlation=(site, 1))
    assert got[0] == "result"
    assert same(got, outcome(vq.tfim_observables, couplings, fields, replacement, correlation=(0, 1)))


@pytest.mark.parametrize("layout", ["in place", "strided copy"])
def test_a_signal_handler_that_frees_the_derivatives_mid_estimate(layout):
    n, p = 20_000, 128
    rng = np.random.default_rng(3)
    weights = rng.random(n)
    energies = rng.normal(size=n) + 1j * rng.normal(size=n)
    values = rng.normal(size=(n, 2 * p)) + 1j * rng.normal(size=(n, 2 * p))
    derivatives = np.ascontiguousarray(values[:, :p]) if layout == "in place" else values[:, ::2]
    expected = vq.tdvp_estimate(weights, energies, np.array(derivatives))
    owner = derivatives if derivatives.base is None else derivatives.base
    fired = []

    def free_the_buffer(signum, frame):
        fired.append(True)
        replace_buffer(owner, np.zeros(1))

    previous = signal.signal(signal.SIGALRM, free_the_buffer)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.002)
        got = vq.tdvp_estimate(weights, energies, derivatives)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    # The handler ran once the derivatives had been read, so the statistics are those of the sample.
    assert fired == [True]
    assert same(got, expected)


@pytest.mark.parametrize("function", ["tfim_matrix", "tfim_ground_state", "tfim_observables", "resolve_ising_interactions",
                                      "heisenberg_matrix", "rydberg_matrix", "tdvp_solve"])
def test_signal_handlers_that_free_every_argument_at_random_moments(function):
    rng = np.random.default_rng(11)
    n = 9
    couplings = np.triu(rng.normal(size=(n, n)), 1)
    couplings = couplings + couplings.T
    vector = rng.normal(size=n)
    state = rng.normal(size=2**n) + 1j * rng.normal(size=2**n)
    spd = rng.normal(size=(300, 300))
    spd = spd @ spd.T + np.eye(300)
    args = {
        "tfim_matrix": (couplings, vector), "tfim_ground_state": (couplings, vector),
        "tfim_observables": (couplings, vector, state), "resolve_ising_interactions": (couplings,),
        "heisenberg_matrix": (couplings,), "rydberg_matrix": (couplings, vector, vector.copy()),
        "tdvp_solve": (spd, np.ones(300)),
    }[function]
    expected = outcome(getattr(vq, function), *[a.copy() for a in args])
    # When the timer fires before the call begins, the call sees the emptied arrays instead.
    emptied = outcome(getattr(vq, function), *[np.zeros((1,) * a.ndim, a.dtype) for a in args])

    for delay in (1e-5, 1e-4, 1e-3):
        arrays = [a.copy() for a in args]

        def free_everything(signum, frame):
            for array in arrays:
                replace_buffer(array, np.zeros((1,) * array.ndim))

        previous = signal.signal(signal.SIGALRM, free_everything)
        try:
            signal.setitimer(signal.ITIMER_REAL, delay)
            got = outcome(getattr(vq, function), *arrays)
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)
        assert same(got, expected) or same(got, emptied)

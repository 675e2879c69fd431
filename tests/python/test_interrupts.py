"""Long calls answer Ctrl-C promptly with the handler's exception and leave the module usable."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import vendrel_quantum as vq

UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")


def chain(n):
    couplings = np.diag(np.ones(n - 1), 1)
    return couplings + couplings.T


def laplacian(n):
    """A well-posed system that conjugate gradients needs about n iterations for."""
    return 2.0 * np.eye(n) - np.eye(n, k=1) - np.eye(n, k=-1)


# Each entry makes its arguments first (outside the timed part), then returns the long call. Between
# them they cover every loop whose length the caller sets: copies of huge arguments, the matrix
# builders, the eigensolver, the observables, both TDVP kernels and the listings.
LONG_CALLS = {
    "site ids of a 16384 x 16384 lattice": lambda: (vq.row_major_site_ids, (2**14, 2**14)),
    "site ids of a 2 x 2**28 lattice": lambda: (vq.row_major_site_ids, (2, 2**28)),
    "full basis of 27 sites": lambda: (vq.basis_states, (27, None)),
    "one-One sector of 45000 sites": lambda: (vq.basis_states, (45000, 1)),
    "resolving 12000 sites": lambda: (vq.resolve_ising_interactions, (np.broadcast_to(np.zeros(1), (12000, 12000)),)),
    "ground state at 10 sites": lambda: (vq.tfim_ground_state, (chain(10), np.ones(10))),
    "observables at 22 sites": lambda: (
        vq.tfim_observables, (np.ones((22, 22)) - np.eye(22), np.ones(22), np.ones(2**22, dtype=complex), None, "y")),
    "estimate read in place": lambda: (
        vq.tdvp_estimate, (np.ones(100_000), np.ones(100_000, dtype=complex), np.ones((100_000, 256), dtype=complex))),
    "estimate of a strided copy": lambda: (
        vq.tdvp_estimate,
        (np.ones(100_000), np.ones(100_000, dtype=complex), np.ones((100_000, 512), dtype=complex)[:, ::2])),
    "solve at P = 6000": lambda: (vq.tdvp_solve, (laplacian(6000), np.ones(6000), 0.0, 1e-300, 10**6)),
}


class Stopped(Exception):
    pass


@pytest.fixture
def ctrl_c_raises_stopped():
    def handler(signum, frame):
        raise Stopped

    previous = signal.signal(signal.SIGINT, handler)
    yield
    signal.signal(signal.SIGINT, previous)


def send_ctrl_c_after(seconds):
    """A separate process sends SIGINT, as a terminal's Ctrl-C does, and prints when it sent it."""
    code = f"import os, signal, time; time.sleep({seconds}); t = time.monotonic(); os.kill({os.getpid()}, signal.SIGINT); print(t)"
    return subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)


def latency_of(function, args):
    """Seconds from the Ctrl-C to the exception reaching the caller."""
    sender = send_ctrl_c_after(0.3)
    try:
        with pytest.raises(Stopped):
            try:
                function(*args)
            finally:
                stopped = time.monotonic()
    finally:
        sent = float(sender.communicate()[0])  # never leave a signal on its way to a later test
    return stopped - sent


@pytest.mark.parametrize("name", sorted(LONG_CALLS))
def test_long_calls_answer_ctrl_c(name, ctrl_c_raises_stopped):
    function, args = LONG_CALLS[name]()
    latency = latency_of(function, args)
    # The calls check about every millisecond (bench/interrupt_latency.py measures it); the bound allows
    # for a shared, noisy machine, and for AddressSanitizer, under which allocating and poisoning
    # gigabytes alone takes longer.
    assert latency < (3.0 if UNDER_ASAN else 1.0)
    assert vq.row_major_site_ids(1, 2).tolist() == [[0], [1]]


def test_a_handler_that_declines_makes_the_call_start_over_on_the_arrays_as_it_left_them():
    n, p = 60_000, 256
    weights, energies = np.ones(n), np.arange(n, dtype=complex)
    derivatives = np.ones((n, p), dtype=complex)
    derivatives[::2] = 0.5j
    seen = []

    def handler(signum, frame):
        seen.append(time.monotonic())
        derivatives[:] = derivatives * 2.0  # the caller's own change, made while the call waits

    previous = signal.signal(signal.SIGINT, handler)
    try:
        sender = send_ctrl_c_after(0.05)
        try:
            got = vq.tdvp_estimate(weights, energies, derivatives)
        finally:
            sender.communicate()
    finally:
        signal.signal(signal.SIGINT, previous)
    assert len(seen) == 1
    expected = vq.tdvp_estimate(weights, energies, derivatives)
    assert got["qgt"].tobytes() == expected["qgt"].tobytes()
    assert got["rhs"].tobytes() == expected["rhs"].tobytes()


def signals_every(seconds, signum):
    """A separate process sends `signum` every `seconds` until it is killed."""
    code = f"import os, time\nwhile True:\n    time.sleep({seconds})\n    os.kill({os.getpid()}, {int(signum)})"
    return subprocess.Popen([sys.executable, "-c", code])


def test_a_storm_of_declined_ctrl_c_cannot_keep_a_call_from_finishing():
    # The call starts over once, from a copy, and handlers run as they come from then on. Were it to
    # start over at every Ctrl-C, a call longer than the time between two of them would never end.
    n, p = 16_384, 256
    rng = np.random.default_rng(24)
    weights, energies = rng.random(n), rng.normal(size=n) + 1j * rng.normal(size=n)
    derivatives = rng.normal(size=(n, p)) + 1j * rng.normal(size=(n, p))
    expected = vq.tdvp_estimate(weights, energies, derivatives)
    calling = False
    runs = {signal.SIGINT: 0, signal.SIGALRM: 0}  # handler runs while the call was under way

    def count(signum, frame):
        runs[signum] += calling
        if runs[signal.SIGINT] > 3000:
            raise RuntimeError("the call did not finish after 3000 Ctrl-C")

    previous = {signum: signal.signal(signum, count) for signum in runs}
    storm = signals_every(0.01, signal.SIGINT)
    try:
        while runs[signal.SIGINT] == 0:  # the storm has begun
            calling = True
            time.sleep(0.005)
        calling = False
        runs[signal.SIGINT] = 0
        signal.setitimer(signal.ITIMER_REAL, 0.005, 0.005)
        calling = True
        got = vq.tdvp_estimate(weights, energies, derivatives)
        calling = False
    finally:
        calling = False
        signal.setitimer(signal.ITIMER_REAL, 0)
        storm.kill()
        storm.wait()
        time.sleep(0.05)  # the signals already sent reach their handler, not the one restored below
        for signum, handler in previous.items():
            signal.signal(signum, handler)
    assert got["qgt"].tobytes() == expected["qgt"].tobytes()
    assert got["rhs"].tobytes() == expected["rhs"].tobytes()
    # Signals that come while a call runs are handled once after it, however many came, and those held
    # back while the call read the arrays once when it stopped reading: a handler that ran four times
    # or more ran while the call computed. Ctrl-C's did, and so did the timer's, after the restart.
    assert runs[signal.SIGINT] >= 4
    assert runs[signal.SIGALRM] >= 4

"""Requests the process cannot serve are refused before anything is allocated or copied.

Each case runs in a child process whose address space is capped (RLIMIT_AS) a little above what it
already uses: the refusal must come at once, name the bytes, and leave the peak resident size
almost where it was. Checks of the input's own validity come before the memory check.
"""

import json
import os
import re
import subprocess
import sys
import textwrap

import pytest

UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")

CHILD = textwrap.dedent("""
    import json, os, resource, sys, time
    import numpy as np
    import vendrel_quantum as vq

    def vm_bytes():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[0]) * resource.getpagesize()

    np.empty(1); vq.row_major_site_ids(1, 1)  # NumPy's interface acquired before the cap
    arguments = eval(sys.argv[1])
    headroom = int(sys.argv[2])
    if len(sys.argv) > 4:  # join a memory cgroup instead of capping the address space
        with open(sys.argv[4], "w") as procs:
            procs.write(str(os.getpid()))
    else:
        resource.setrlimit(resource.RLIMIT_AS, (vm_bytes() + headroom, resource.RLIM_INFINITY))
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.monotonic()
    try:
        getattr(vq, sys.argv[3])(*arguments)
        outcome = ["result", ""]
    except Exception as error:
        outcome = [type(error).__name__, str(error)]
    seconds = time.monotonic() - start
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    print(json.dumps({"outcome": outcome, "seconds": seconds, "grown_kib": grown}))
""")

MIB = 1 << 20

# (function, arguments as Python source, headroom above the current size, expected class, message pattern)
CASES = {
    "a sector far too large to list": (
        "basis_states", "(2**64 - 1, 2**27)", 256 * MIB, "MemoryError", r"more than 18446744073709551615 bytes"),
    "the full basis of 40 sites": ("basis_states", "(40, None)", 256 * MIB, "MemoryError", r"^\d+ bytes requested"),
    "the full basis of 63 sites": ("basis_states", "(63, None)", 256 * MIB, "MemoryError", r"bytes requested"),
    "a state of the wrong length is never copied": (
        "tfim_observables", "(np.zeros((2, 2)), np.ones(2), np.broadcast_to(np.ones(1, complex), (2**27,)))",
        64 * MIB, "InputError", r"^state length does not match the exact basis$"),
    "a bad mode before the QGT's memory": (
        "tdvp_estimate",
        "(np.ones(2), np.zeros(2, complex), np.broadcast_to(np.zeros(1, complex), (2, 200000)), 'bad')",
        256 * MIB, "InputError", r"^invalid TDVP mode: bad$"),
    "a negative weight before the QGT's memory": (
        "tdvp_estimate",
        "(np.array([1.0, -1.0]), np.zeros(2, complex), np.broadcast_to(np.zeros(1, complex), (2, 200000)))",
        256 * MIB, "NumericalError", r"sample weight"),
    "all-zero weights before the QGT's memory": (
        "tdvp_estimate",
        "(np.zeros(2), np.zeros(2, complex), np.broadcast_to(np.zeros(1, complex), (2, 200000)))",
        256 * MIB, "NumericalError", r"positive sample weight"),
    "the QGT of 200000 parameters": (
        "tdvp_estimate", "(np.ones(2), np.zeros(2, complex), np.broadcast_to(np.zeros(1, complex), (2, 200000)))",
        256 * MIB, "MemoryError", r"^\d+ bytes requested, more than the \d+ bytes available$"),
    "a ground state whose solver needs more than its matrix": (
        "tfim_ground_state", "(np.diag(np.ones(11), 1) + np.diag(np.ones(11), -1), np.ones(12))",
        300 * MIB, "MemoryError", r"^\d+ bytes requested"),
    # Under 8 MiB a request went unchecked: this one worked for a second and more before an allocation failed.
    "an 8-site ground state in 3 MiB": (
        "tfim_ground_state", "(np.diag(np.ones(7), 1) + np.diag(np.ones(7), -1), np.ones(8))", 3 * MIB,
        "MemoryError", r"^\d+ bytes requested, more than the \d+ bytes available$"),
    "30 sites": ("tfim_matrix", "(np.zeros((30, 30)), np.ones(30))", 256 * MIB, "MemoryError", r"bytes requested"),
    "31 sites": ("tfim_matrix", "(np.zeros((31, 31)), np.ones(31))", 256 * MIB, "MemoryError", r"bytes requested"),
    "resolving 3000 sites": (
        "resolve_ising_interactions", "(np.broadcast_to(np.zeros(1), (3000, 3000)),)", 64 * MIB, "MemoryError",
        r"^\d+ bytes requested"),
    "a Heisenberg matrix of 30 sites": (
        "heisenberg_matrix", "(np.zeros((30, 30)),)", 256 * MIB, "MemoryError", r"bytes requested"),
    "a Rydberg matrix of 30 sites": (
        "rydberg_matrix", "(np.zeros((30, 30)), np.ones(30), np.zeros(30))", 256 * MIB, "MemoryError",
        r"bytes requested"),
    "a huge coupling matrix": (
        "tfim_matrix", "(np.broadcast_to(np.zeros(1), (30000, 30000)), np.ones(30000))", 256 * MIB, "MemoryError",
        r"^\d+ bytes requested"),
    "a solve that copies its QGT": (
        "tdvp_solve", "(np.broadcast_to(np.ones(1), (4000, 4000)), np.ones(4000))", 64 * MIB, "MemoryError",
        r"^\d+ bytes requested"),
    "a lattice of 2**31 sites": ("row_major_site_ids", "(2, 2**30)", 256 * MIB, "MemoryError", r"bytes"),
}


def run_child(function, arguments, headroom, *extra):
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    completed = subprocess.run([sys.executable, "-c", CHILD, arguments, str(headroom), function, *extra],
                               capture_output=True, text=True, env=env, timeout=120, check=False)
    assert completed.returncode == 0, completed.stderr
    return json.loads(completed.stdout)


def assert_refused_at_once(report, expected_class, pattern):
    kind, message = report["outcome"]
    assert kind == expected_class, message
    assert re.search(pattern, message), message
    assert report["seconds"] < 1.0
    assert report["grown_kib"] < 64 * 1024


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer reserves terabytes of address space: RLIMIT_AS cannot apply")
@pytest.mark.parametrize("name", sorted(CASES))
def test_refused_at_once_under_a_capped_address_space(name):
    function, arguments, headroom, expected_class, pattern = CASES[name]
    assert_refused_at_once(run_child(function, arguments, headroom), expected_class, pattern)


def own_memory_cgroup():
    """The directory of this process's cgroup in a v1 memory hierarchy, or None."""
    with open("/proc/self/cgroup") as lines:
        for line in lines:
            _, controllers, path = line.rstrip("\n").split(":", 2)
            if "memory" in controllers.split(","):
                for candidate in (f"/sys/fs/cgroup/memory{path}", "/sys/fs/cgroup/memory"):
                    if os.path.isfile(os.path.join(candidate, "memory.limit_in_bytes")):
                        return candidate
    return None


@pytest.fixture
def memory_cgroup_of_512_mib():
    parent = own_memory_cgroup()
    if parent is None:
        pytest.skip("no v1 memory cgroup hierarchy here")
    path = os.path.join(parent, f"vendrel-test-{os.getpid()}")
    try:
        os.mkdir(path)
        with open(os.path.join(path, "memory.limit_in_bytes"), "w") as limit:
            limit.write(str(512 * MIB))
    except OSError as error:
        if os.path.isdir(path):
            os.rmdir(path)
        pytest.skip(f"cannot make a memory cgroup here: {error}")
    yield path
    os.rmdir(path)


def test_refused_at_once_inside_a_memory_limited_cgroup(memory_cgroup_of_512_mib):
    # 12 sites: a 256 MiB matrix, which the machine has, but 1.5 GiB at the solve's peak.
    report = run_child("tfim_ground_state", "(np.diag(np.ones(11), 1) + np.diag(np.ones(11), -1), np.ones(12))", 0,
                       os.path.join(memory_cgroup_of_512_mib, "cgroup.procs"))
    assert_refused_at_once(report, "MemoryError", r"^\d+ bytes requested, more than the \d+ bytes available$")

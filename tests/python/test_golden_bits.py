"""Golden bits: every result of the ten functions on fixed inputs, compared by SHA-256 with golden_bits.txt.

Results are meant to be the same bits on every machine, whatever its vector extensions, its processor
architecture or byte order, and whatever the layout of the arguments. This table pins those bits down
for a few hundred calls; CI runs this file a second time with glibc told to pick its SSE2 variants of
the math functions, and again with the module cross-built for aarch64 and big-endian s390x (and
ppc64le with `make cross-test ARCH=ppc64le`), run by that architecture's CPython under qemu-user.

Inputs. Every case is built by `golden_cases()` from closed forms or from
`numpy.random.default_rng(seed)` with the fixed seed written next to it, drawing only with
`uniform` and `integers`: both are plain IEEE arithmetic on the generator's integers (no library math
function), so the inputs themselves are the same bits on every machine. Coupling matrices are
`u + u.T` with `u = triu(uniform(-1, 1, (n, n)), 1)`, exactly symmetric. Each row of the table keeps
the digest of the inputs as well as of the result, so a changed recipe is told apart from a changed
result.

Hash rule. The SHA-256 of a canonical byte string built from the value, part by part, the same on
every byte order:
- an array: "A", its dtype spelled little-endian (`dtype.str` of its little-endian form, e.g. "<f8"
  for float64 on any machine, "|u1" for uint8), its shape as "(2,3)", then the bytes of its
  C-contiguous little-endian copy (so neither the layout of an argument nor the processor's byte
  order changes its digest);
- a float: "F" and its IEEE bytes, `struct.pack("<d", x)` (so 0.0 and -0.0 differ); a complex: "C"
  and the IEEE bytes of its real and imaginary parts;
- a bool: "B" and "1" or "0"; an int: "I", its decimal digits and ";"; a text: "S", the length of
  its UTF-8 bytes, ":" and the bytes; None: "N";
- a tuple: "T", its length, ":" and its items in order; a dict: "D", its length, ":" and then key
  and value of each entry in order;
- a refused call: "E", the exception's class name and its message, both as texts.
The input digest is the hash of the tuple (function name, positional arguments, keyword arguments).

After an intended change of bits, `make update-golden-bits` (tools/update-golden-bits) rewrites the
table from the current build; the diff then shows which cases changed.
"""

import hashlib
import math
import os
import pathlib
import random
import struct
import subprocess
import sys
from dataclasses import dataclass, field

import numpy as np
import pytest

TABLE = pathlib.Path(__file__).with_name("golden_bits.txt")


# --- the hash rule ----------------------------------------------------------------------------------


def canonical_bytes(value, out):
    """Appends the canonical encoding of `value` to the bytearray `out` (see the module docstring)."""
    if isinstance(value, np.ndarray):
        little = value.dtype.newbyteorder("<")
        out += b"A" + little.str.encode() + ("(" + ",".join(map(str, value.shape)) + ")").encode()
        out += np.ascontiguousarray(value, dtype=little).tobytes()
    elif isinstance(value, bool):
        out += b"B1" if value else b"B0"
    elif isinstance(value, int):
        out += b"I" + str(value).encode() + b";"
    elif isinstance(value, float):
        out += b"F" + struct.pack("<d", value)
    elif isinstance(value, complex):
        out += b"C" + struct.pack("<dd", value.real, value.imag)
    elif isinstance(value, str):
        encoded = value.encode()
        out += b"S" + str(len(encoded)).encode() + b":" + encoded
    elif value is None:
        out += b"N"
    elif isinstance(value, tuple):
        out += b"T" + str(len(value)).encode() + b":"
        for item in value:
            canonical_bytes(item, out)
    elif isinstance(value, dict):
        out += b"D" + str(len(value)).encode() + b":"
        for key, item in value.items():
            canonical_bytes(key, out)
            canonical_bytes(item, out)
    elif isinstance(value, BaseException):
        out += b"E"
        canonical_bytes(type(value).__name__, out)
        canonical_bytes(str(value), out)
    else:
        raise TypeError(f"no hash rule for {type(value).__name__}")
    return out


def digest(value):
    return hashlib.sha256(canonical_bytes(value, bytearray())).hexdigest()


# --- the cases ---------------------------------------------------------------------------------------


@dataclass
class Case:
    name: str
    function: str
    args: tuple
    kwargs: dict = field(default_factory=dict)
    # The case whose bits this one must repeat (the same values in another layout or spelling).
    same_as: str | None = None

    def input_digest(self):
        return digest((self.function, self.args, self.kwargs))

    def result_digest(self, vq):
        try:
            result = getattr(vq, self.function)(*self.args, **self.kwargs)
        except vq.VendrelError as error:
            result = error
        return digest(result)


def couplings(rng, n):
    upper = np.triu(rng.uniform(-1.0, 1.0, (n, n)), 1)
    return upper + upper.T


def chain(n, ring=False):
    upper = np.eye(n, k=1)
    if ring and n > 2:
        upper[0, n - 1] = 1.0
    return upper + upper.T


def all_to_all(n):
    return np.ones((n, n)) - np.eye(n)


def complex_uniform(rng, shape):
    return rng.uniform(-1.0, 1.0, shape) + 1j * rng.uniform(-1.0, 1.0, shape)


def strided_copy(array, step=3):
    """The same values seen through a strided view of a larger buffer (every `step`-th element)."""
    big = np.zeros(tuple(s * step for s in array.shape), dtype=array.dtype)
    view = big[tuple(slice(None, None, step) for _ in array.shape)]
    view[...] = array
    return view


def reversed_view(array):
    """The same values seen through negative strides."""
    flipped = array[::-1].copy()
    return flipped[::-1]


def site_id_cases():
    for lx, ly in [(1, 1), (3, 2), (2, 3), (4, 4), (7, 3), (16, 1), (1, 16), (13, 11)]:
        yield Case(f"row_major_site_ids/{lx}x{ly}", "row_major_site_ids", (lx, ly))


def interaction_cases():
    f = "resolve_ising_interactions"
    yield Case(f"{f}/empty", f, (np.zeros((0, 0)),))
    yield Case(f"{f}/one_site", f, (np.zeros((1, 1)),))
    for n in (2, 3, 5, 8):
        yield Case(f"{f}/uniform_n{n}_seed{n}", f, (couplings(np.random.default_rng(n), n),))
    rng = np.random.default_rng(11)
    upper = np.triu(rng.uniform(-1.0, 1.0, (6, 6)) * rng.integers(0, 2, (6, 6)), 1)  # about half the pairs zero
    sparse = upper + upper.T
    yield Case(f"{f}/sparse_n6_seed11", f, (sparse,))
    # Signed zeros above the diagonal and plain zeros below: the upper entry is the one reported.
    signed = np.zeros((4, 4))
    signed[0, 1], signed[1, 0], signed[2, 3], signed[3, 2] = -0.0, 0.0, 1.5, 1.5
    signed[0, 3] = signed[3, 0] = -0.0
    yield Case(f"{f}/signed_zeros_n4", f, (signed,))
    # Symmetric within the 1e-12 tolerance but not exactly: again the upper entry is reported.
    near = couplings(np.random.default_rng(12), 5)
    near[4, 1] += 1e-13
    near[2, 0] -= 5e-13
    yield Case(f"{f}/near_symmetric_n5_seed12", f, (near,))
    yield Case(f"{f}/uniform_n5_seed5/fortran", f, (np.asfortranarray(couplings(np.random.default_rng(5), 5)),),
               same_as=f"{f}/uniform_n5_seed5")
    yield Case(f"{f}/uniform_n8_seed8/strided", f, (strided_copy(couplings(np.random.default_rng(8), 8)),),
               same_as=f"{f}/uniform_n8_seed8")


def basis_cases():
    f = "basis_states"
    for n in range(1, 11):
        yield Case(f"{f}/full_n{n}", f, (n, None))
    for n in (1, 2, 4, 7, 10):
        for weight in range(n + 1):
            yield Case(f"{f}/n{n}_weight{weight}", f, (n, weight))
    for n, weight in [(40, 2), (64, 1), (64, 63), (64, 64), (100, 2)]:
        yield Case(f"{f}/n{n}_weight{weight}", f, (n, weight))


def matrix_cases():
    for n in range(1, 7):
        J = couplings(np.random.default_rng(100 + n), n)
        h = np.random.default_rng(200 + n).uniform(-1.0, 1.0, n)
        for basis in (None, "x"):
            yield Case(f"tfim_matrix/uniform_n{n}_seed{100 + n}/{basis or 'z'}", "tfim_matrix", (J, h, basis))
        yield Case(f"heisenberg_matrix/uniform_n{n}_seed{100 + n}", "heisenberg_matrix", (J,))
        omega = np.random.default_rng(300 + n).uniform(0.0, 2.0, n)
        detuning = np.random.default_rng(400 + n).uniform(-1.0, 1.0, n)
        yield Case(f"rydberg_matrix/uniform_n{n}_seed{100 + n}", "rydberg_matrix", (4.0 * np.abs(J), omega, detuning))
    J = couplings(np.random.default_rng(108), 8)
    h = np.random.default_rng(208).uniform(-1.0, 1.0, 8)
    for basis in (None, "x"):
        yield Case(f"tfim_matrix/uniform_n8_seed108/{basis or 'z'}", "tfim_matrix", (J, h, basis))
    yield Case("heisenberg_matrix/uniform_n8_seed108", "heisenberg_matrix", (J,))
    yield Case("rydberg_matrix/uniform_n8_seed108", "rydberg_matrix", (np.abs(J), np.ones(8), h))
    # Closed forms with degenerate spectra.
    for n in (3, 5):
        for name, J, h in [("zero_fields_chain", chain(n), np.zeros(n)), ("zero_couplings", np.zeros((n, n)), np.ones(n)),
                           ("all_to_all_half_field", all_to_all(n), np.full(n, 0.5))]:
            for basis in (None, "x"):
                yield Case(f"tfim_matrix/{name}_n{n}/{basis or 'z'}", "tfim_matrix", (J, h, basis))
        yield Case(f"heisenberg_matrix/ring_n{n}", "heisenberg_matrix", (chain(n, ring=True),))
        yield Case(f"rydberg_matrix/zero_omega_chain_n{n}", "rydberg_matrix", (chain(n), np.zeros(n), np.ones(n)))
        yield Case(f"rydberg_matrix/zero_detuning_all_to_all_n{n}", "rydberg_matrix",
                   (all_to_all(n), np.ones(n), np.zeros(n)))
    # Other spellings and layouts of the same values.
    J = couplings(np.random.default_rng(104), 4)
    h = np.random.default_rng(204).uniform(-1.0, 1.0, 4)
    yield Case("tfim_matrix/uniform_n4_seed104/z_named", "tfim_matrix", (J, h, "z"), same_as="tfim_matrix/uniform_n4_seed104/z")
    yield Case("tfim_matrix/uniform_n4_seed104/x/strided", "tfim_matrix", (strided_copy(J), reversed_view(h), "x"),
               same_as="tfim_matrix/uniform_n4_seed104/x")
    for basis in ("x", "y", "z"):
        yield Case(f"heisenberg_matrix/uniform_n4_seed104/{basis}", "heisenberg_matrix", (J, basis),
                   same_as="heisenberg_matrix/uniform_n4_seed104")
    omega = np.random.default_rng(304).uniform(0.0, 2.0, 4)
    detuning = np.random.default_rng(404).uniform(-1.0, 1.0, 4)
    yield Case("rydberg_matrix/uniform_n4_seed104/fortran", "rydberg_matrix",
               (np.asfortranarray(4.0 * np.abs(J)), strided_copy(omega), reversed_view(detuning)),
               same_as="rydberg_matrix/uniform_n4_seed104")


def ground_state_cases():
    f = "tfim_ground_state"
    for n in range(2, 9):
        J = couplings(np.random.default_rng(500 + n), n)
        h = np.random.default_rng(600 + n).uniform(-1.0, 1.0, n)
        for basis in (None, "x"):
            yield Case(f"{f}/uniform_n{n}_seed{500 + n}/{basis or 'z'}", f, (J, h, basis))
    # Degenerate spectra: zero fields (two-fold at least), zero couplings, uniform chains and rings,
    # all-to-all couplings; in the z basis some are already diagonal, in the x basis none is.
    degenerate = []
    for n in (2, 4, 6, 8):
        degenerate.append((f"zero_fields_chain_n{n}", chain(n), np.zeros(n)))
    for n in (3, 6):
        degenerate += [
            (f"zero_couplings_n{n}", np.zeros((n, n)), np.ones(n)),
            (f"uniform_chain_n{n}", chain(n), np.full(n, 0.5)),
            (f"uniform_ring_n{n}", chain(n, ring=True), np.full(n, 1.0)),
            (f"all_to_all_zero_fields_n{n}", all_to_all(n), np.zeros(n)),
            (f"all_to_all_unit_fields_n{n}", all_to_all(n), np.ones(n)),
        ]
    degenerate.append(("all_zero_n3", np.zeros((3, 3)), np.zeros(3)))
    for name, J, h in degenerate:
        for basis in (None, "x"):
            yield Case(f"{f}/{name}/{basis or 'z'}", f, (J, h, basis))
    J = couplings(np.random.default_rng(505), 5)
    h = np.random.default_rng(605).uniform(-1.0, 1.0, 5)
    yield Case(f"{f}/uniform_n5_seed505/x/strided", f, (np.asfortranarray(J), reversed_view(h), "x"),
               same_as=f"{f}/uniform_n5_seed505/x")


def observable_cases():
    f = "tfim_observables"
    for n in (2, 3, 5):
        rng = np.random.default_rng(700 + n)
        J, h = couplings(rng, n), rng.uniform(-1.0, 1.0, n)
        state = complex_uniform(rng, 1 << n)  # not normalised, on purpose
        for basis in (None, "x"):
            for axis in ("x", "y", "z"):
                for correlation in (None, (0, n - 1)):
                    pair = "none" if correlation is None else f"{correlation[0]}_{correlation[1]}"
                    yield Case(f"{f}/uniform_n{n}_seed{700 + n}/{basis or 'z'}/axis_{axis}/correlation_{pair}", f,
                               (J, h, state), {"basis": basis, "axis": axis, "correlation": correlation})
    rng = np.random.default_rng(710)
    J, h, state = couplings(rng, 10), rng.uniform(-1.0, 1.0, 10), complex_uniform(rng, 1 << 10)
    for basis in (None, "x"):
        yield Case(f"{f}/uniform_n10_seed710/{basis or 'z'}/axis_y/correlation_3_7", f, (J, h, state),
                   {"basis": basis, "axis": "y", "correlation": (3, 7)})
    # A degenerate model and a basis state: many terms cancel exactly.
    yield Case(f"{f}/all_to_all_basis_state_n4/z/axis_x/correlation_1_1", f,
               (all_to_all(4), np.zeros(4), np.eye(16, dtype=complex)[5]), {"axis": "x", "correlation": (1, 1)})
    rng = np.random.default_rng(703)
    J, h, state = couplings(rng, 3), rng.uniform(-1.0, 1.0, 3), complex_uniform(rng, 8)
    yield Case(f"{f}/uniform_n3_seed703/x/axis_z/correlation_0_2/strided", f,
               (np.asfortranarray(J), strided_copy(h), reversed_view(state)),
               {"basis": "x", "axis": "z", "correlation": (0, 2)},
               same_as=f"{f}/uniform_n3_seed703/x/axis_z/correlation_0_2")


def tdvp_samples(seed, samples, parameters):
    rng = np.random.default_rng(seed)
    weights = rng.uniform(0.1, 2.0, samples)  # not normalised, on purpose
    return weights, complex_uniform(rng, samples), complex_uniform(rng, (samples, parameters))


def tdvp_estimate_cases():
    f = "tdvp_estimate"
    shapes = [(1, 1), (3, 1), (7, 3), (33, 5), (101, 17), (64, 8)]
    for mode in ("real_time", "imaginary_time"):
        for samples, parameters in shapes:
            seed = 800 + samples + parameters
            yield Case(f"{f}/{mode}/n{samples}_p{parameters}_seed{seed}", f,
                       tdvp_samples(seed, samples, parameters), {"mode": mode})
        seed = 800 + 33 + 5
        weights, energies, derivatives = tdvp_samples(seed, 33, 5)
        yield Case(f"{f}/{mode}/n33_p5_seed{seed}/strided", f,
                   (strided_copy(weights), reversed_view(energies), np.asfortranarray(derivatives)), {"mode": mode},
                   same_as=f"{f}/{mode}/n33_p5_seed{seed}")
    # Equal weights given as one broadcast value (a zero stride), and a zero weight among the samples.
    _, energies, derivatives = tdvp_samples(850, 9, 4)
    yield Case(f"{f}/real_time/n9_p4_seed850_equal_weights", f, (np.full(9, 0.5), energies, derivatives))
    yield Case(f"{f}/real_time/n9_p4_seed850_equal_weights/broadcast", f,
               (np.broadcast_to(np.float64(0.5), (9,)), energies, strided_copy(derivatives, 2)),
               same_as=f"{f}/real_time/n9_p4_seed850_equal_weights")
    weights, energies, derivatives = tdvp_samples(851, 5, 3)
    weights[2] = 0.0
    yield Case(f"{f}/imaginary_time/n5_p3_seed851_zero_weight", f, (weights, energies, derivatives),
               {"mode": "imaginary_time"})
    # Identical samples: the centred derivatives vanish and the QGT is exactly zero.
    yield Case(f"{f}/real_time/identical_samples", f,
               (np.ones(4), np.full(4, 1.5 - 0.5j), np.ones((4, 3), dtype=complex)))


def positive_definite(rng, parameters):
    """A^T A / 16 + I with small integer entries in A: every sum is exact, so no BLAS kernel changes a bit."""
    a = rng.integers(-4, 5, (parameters + 3, parameters)).astype(np.float64)
    return (a.T @ a) / 16.0 + np.eye(parameters)


def tdvp_solve_cases():
    f = "tdvp_solve"
    for parameters in (1, 2, 5, 17, 64):
        rng = np.random.default_rng(900 + parameters)
        qgt, rhs = positive_definite(rng, parameters), rng.uniform(-1.0, 1.0, parameters)
        yield Case(f"{f}/converging_p{parameters}_seed{900 + parameters}", f, (qgt, rhs))
    rng = np.random.default_rng(917)
    qgt, rhs = positive_definite(rng, 17), rng.uniform(-1.0, 1.0, 17)
    yield Case(f"{f}/converging_p17_seed917/strided", f, (strided_copy(qgt), reversed_view(rhs)),
               same_as=f"{f}/converging_p17_seed917")
    yield Case(f"{f}/converging_p17_seed917/options", f, (qgt, rhs), {"shift": 0.25, "tolerance": 1e-6})
    # The iteration limit: a system scaled by powers of two from 2**-8 to 2**8 on both sides (a
    # condition number near 1e10), given three steps, or forty towards a tolerance out of reach.
    rng = np.random.default_rng(933)
    scales = np.ldexp(1.0, np.arange(-8, 9))
    ill = positive_definite(rng, 17) * scales[:, None] * scales[None, :]
    ill_rhs = rng.uniform(-1.0, 1.0, 17)
    yield Case(f"{f}/iteration_limit_p17_seed933", f, (ill, ill_rhs), {"max_iterations": 3})
    yield Case(f"{f}/unreachable_tolerance_p17_seed933", f, (ill, ill_rhs), {"tolerance": 1e-30, "max_iterations": 40})
    yield Case(f"{f}/ill_conditioned_p17_seed933", f, (ill, ill_rhs), {"shift": 0.0, "tolerance": 1e-8})
    # Breakdown: matrices that are not positive definite.
    yield Case(f"{f}/breakdown_negative_1x1", f, (np.array([[-1.0]]), np.array([1.0])), {"shift": 0.0})
    yield Case(f"{f}/breakdown_indefinite_diagonal", f, (np.diag([2.0, -1.0, 3.0, -0.5]), np.ones(4)), {"shift": 0.0})
    yield Case(f"{f}/breakdown_singular", f, (np.zeros((3, 3)), np.array([1.0, -2.0, 0.5])), {"shift": 0.0})
    # A zero right-hand side, and one so small that it is solved as its scaled-up copy.
    yield Case(f"{f}/zero_rhs", f, (np.eye(3), np.zeros(3)))
    rng = np.random.default_rng(905)
    yield Case(f"{f}/tiny_rhs_p5_seed905", f, (positive_definite(rng, 5), 1e-300 * rng.uniform(-1.0, 1.0, 5)))


GROUPS = {
    "row_major_site_ids": site_id_cases,
    "resolve_ising_interactions": interaction_cases,
    "basis_states": basis_cases,
    "matrices": matrix_cases,
    "tfim_ground_state": ground_state_cases,
    "tfim_observables": observable_cases,
    "tdvp_estimate": tdvp_estimate_cases,
    "tdvp_solve": tdvp_solve_cases,
}


def golden_cases(group=None):
    """The cases of one group (all groups without one), in table order."""
    groups = GROUPS.values() if group is None else [GROUPS[group]]
    return [case for make in groups for case in make()]


def read_table():
    """{case name: (input digest, result digest)} from golden_bits.txt."""
    table = {}
    for line in TABLE.read_text().splitlines():
        if line and not line.startswith("#"):
            name, input_digest, result_digest = line.split()
            table[name] = (input_digest, result_digest)
    return table


def render_table(vq, cases):
    """The text of golden_bits.txt for `cases`, computed with the module `vq`."""
    lines = [
        "# Golden bits of vendrel_quantum: case, SHA-256 of its inputs, SHA-256 of its result.",
        "# Written by tools/update-golden-bits; the cases and the hash rule are in test_golden_bits.py.",
    ]
    lines += [f"{case.name} {case.input_digest()} {case.result_digest(vq)}" for case in cases]
    return "\n".join(lines) + "\n"


def twin_mismatches(table, cases):
    """Cases whose table row differs from the row of the case whose bits they must repeat."""
    return [f"{case.name} differs from {case.same_as}" for case in cases
            if case.same_as is not None and table.get(case.name, (None, None))[1] != table.get(case.same_as, (0, 0))[1]]


def c_library_math_digest():
    """The digest of the C library's atan2, sin and cos (through `math`) on 30000 fixed arguments."""
    draws = random.Random(5)
    h = hashlib.sha256()
    for _ in range(30000):
        y, x = draws.uniform(-4.0, 4.0), draws.uniform(-4.0, 4.0)
        h.update(struct.pack("<ddd", math.atan2(y, x), math.sin(y), math.cos(x)))
    return h.hexdigest()


# --- the tests ---------------------------------------------------------------------------------------


def test_table_lists_exactly_the_cases():
    names = [case.name for case in golden_cases()]
    duplicates = sorted({name for name in names if names.count(name) > 1})
    assert not duplicates, f"case names used twice: {duplicates}"
    table = read_table()
    missing = [name for name in names if name not in table]
    stale = [name for name in table if name not in set(names)]
    assert not missing and not stale, (
        f"golden_bits.txt is out of date (run make update-golden-bits): missing {missing}, stale {stale}")


@pytest.mark.parametrize("dtype", ["f8", "c16", "u4", "i8"])
def test_hash_rule_is_the_same_on_either_byte_order(dtype):
    """What a big-endian machine holds natively, seen here through swapped dtypes: the same digest,
    and the one of the little-endian encoding spelled out by hand."""
    values = np.arange(6).astype(dtype).reshape(2, 3) * 3 + 1
    little, big = values.astype("<" + dtype), values.astype(">" + dtype)
    assert big.tobytes() != little.tobytes()
    spelled = b"A<" + dtype.encode() + b"(2,3)" + little.tobytes()
    assert canonical_bytes(big, bytearray()) == canonical_bytes(little, bytearray()) == spelled
    assert digest((big[:, ::-1], {"x": big})) == digest((little[:, ::-1], {"x": little}))
    assert canonical_bytes(np.ones(3, dtype=np.uint8), bytearray()) == b"A|u1(3)\x01\x01\x01"


def test_other_layouts_and_spellings_repeat_the_bits():
    problems = twin_mismatches(read_table(), golden_cases())
    assert not problems, "\n".join(problems)


@pytest.mark.parametrize("group", GROUPS)
def test_results_match_golden_bits(vq, group):
    table = read_table()
    changed_inputs, changed_results = [], []
    for case in golden_cases(group):
        expected_input, expected_result = table.get(case.name, (None, None))
        if expected_input is None:
            continue  # reported by test_table_lists_exactly_the_cases
        if case.input_digest() != expected_input:
            changed_inputs.append(case.name)
        elif case.result_digest(vq) != expected_result:
            changed_results.append(case.name)
    if changed_inputs:
        pytest.fail("the recipe now gives other inputs for:\n  " + "\n  ".join(changed_inputs), pytrace=False)
    if changed_results:
        pytest.fail(f"{len(changed_results)} results differ from golden_bits.txt:\n  " + "\n  ".join(changed_results),
                    pytrace=False)


@pytest.mark.skipif("GLIBC_TUNABLES" not in os.environ, reason="only in the run under GLIBC_TUNABLES")
def test_the_tunables_changed_the_c_library_math():
    """The control of the run under GLIBC_TUNABLES: glibc's own math must give other bits there, or
    that run compared nothing that the plain run had not."""
    environment = {key: value for key, value in os.environ.items() if key != "GLIBC_TUNABLES"}
    plain = subprocess.run(
        [sys.executable, "-c", "import test_golden_bits as g; print(g.c_library_math_digest())"],
        cwd=pathlib.Path(__file__).parent, env=environment, capture_output=True, text=True, check=True)
    if plain.stdout.strip() == c_library_math_digest():
        pytest.skip(f"GLIBC_TUNABLES={os.environ['GLIBC_TUNABLES']} left glibc's atan2, sin and cos as they were "
                    "(a processor without AVX2 and FMA, or a glibc that ignores the tunable): no other variant ran")

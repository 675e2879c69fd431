"""Generated arguments for every function: only a result or a documented refusal may come out.

Arguments are drawn from arrays of many dtypes, shapes and layouts and from plain Python objects,
passed by position or keyword. A call may succeed or raise one of the documented classes; it must
never raise anything else (in particular not the internal-failure class, which is not an Exception),
never modify an argument, and never return an array that shares memory with an argument.
Adversarial arguments follow: conversions that run caller code which rewrites, resizes or replaces
the buffer of another argument of the same call, memmaps, masked arrays, matrices, str subclasses
and texts of a million characters.
The default profile is small and deterministic; `make fuzz` runs the long profile.
"""

import gc
import itertools
import math
import os
import re
import struct
import warnings

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis.database import DirectoryBasedExampleDatabase
from hypothesis import strategies as st

import vendrel_quantum as vq
from roster import FUNCTIONS, parameters
from sample_calls import array_parameters, with_arrays

settings.register_profile(
    "suite", max_examples=60, derandomize=True, deadline=None, suppress_health_check=list(HealthCheck)
)
# tools/run-fuzzers runs the long profile in rounds of VENDREL_HYPOTHESIS_EXAMPLES examples, each round
# with its own seed, and keeps failing examples in VENDREL_HYPOTHESIS_DATABASE to replay them first.
settings.register_profile(
    "fuzz",
    max_examples=int(os.environ.get("VENDREL_HYPOTHESIS_EXAMPLES", "3000")),
    deadline=None,
    suppress_health_check=list(HealthCheck),
    print_blob=True,
    database=(DirectoryBasedExampleDatabase(os.environ["VENDREL_HYPOTHESIS_DATABASE"])
              if os.environ.get("VENDREL_HYPOTHESIS_DATABASE") else None),
)
settings.load_profile(os.environ.get("VENDREL_HYPOTHESIS_PROFILE", "suite"))

ALLOWED = (TypeError, ValueError, OverflowError, UnicodeEncodeError, MemoryError, vq.InputError, vq.NumericalError)

# Every exported function and its parameters, from the module.
PARAMETERS = {name: parameters(name) for name in FUNCTIONS}

NOT_AN_INSTANCE = re.compile(r"^'[\w.]+' (object )?is not an instance of '(ndarray|str|tuple)'$")

DTYPES = [
    np.float64, np.float32, np.int64, np.uint8, np.bool_, np.complex128, np.complex64, object,
    np.dtype(">f8"), np.dtype(">c16"), np.dtype([("a", "f8"), ("b", "f8")]),
]


class SubArray(np.ndarray):
    pass


@st.composite
def arrays(draw):
    dtype = draw(st.sampled_from(DTYPES))
    ndim = draw(st.integers(0, 3))
    shape = tuple(draw(st.lists(st.integers(0, 4), min_size=ndim, max_size=ndim)))
    size = int(np.prod(shape)) if shape else 1
    values = draw(st.lists(st.sampled_from([0.0, 1.0, -1.0, 0.5, 2.0, 1e300, -0.0, float("nan"), float("inf")]),
                           min_size=size, max_size=size))
    base = np.array(values, dtype=np.float64).reshape(shape)
    if np.dtype(dtype).names:
        array = np.zeros(shape, dtype=dtype)
        array["a"] = base
    else:
        with np.errstate(all="ignore"):
            array = np.asarray(base.astype(dtype) if np.dtype(dtype).kind != "c" else (base + 0.5j * base).astype(dtype))
    view = draw(st.sampled_from(["plain", "transposed", "reversed", "every other", "broadcast", "read-only",
                                 "subclass", "field"]))
    if view == "transposed":
        array = array.T
    elif view == "reversed" and array.ndim:
        array = array[::-1]
    elif view == "every other" and array.ndim:
        array = np.repeat(array, 2, axis=-1)[..., ::2]
    elif view == "broadcast" and array.ndim:
        array = np.broadcast_to(array[..., :1], array.shape)
    elif view == "read-only":
        array = array.copy()
        array.flags.writeable = False
    elif view == "subclass":
        array = array.view(SubArray)
    elif view == "field" and array.dtype.names:
        array = array["b"]
    return array


OBJECTS = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(-(2**70), 2**70),
    st.integers(0, 6),
    st.floats(allow_nan=True),
    st.sampled_from(["z", "x", "y", "Z", "", "real_time", "imaginary_time", "\ud800", "z\x00"]),
    st.tuples(st.integers(-2, 5), st.integers(-2, 5)),
    st.tuples(st.integers(0, 3)),
    st.lists(st.floats(allow_nan=False), max_size=3),
    st.sampled_from([np.int64(3), np.float64(0.5), np.uint8(2), np.bool_(True)]),
)

ARGUMENTS = st.one_of(arrays(), OBJECTS)


def snapshot(value):
    if isinstance(value, np.ndarray):
        return value, value.tobytes() if value.dtype != object else repr(value.tolist()), value.flags.writeable
    return value, None, None


def check_untouched(snapshots):
    for value, content, writeable in snapshots:
        if isinstance(value, np.ndarray):
            now = value.tobytes() if value.dtype != object else repr(value.tolist())
            assert now == content and value.flags.writeable == writeable


def result_arrays(result):
    if isinstance(result, np.ndarray):
        return [result]
    if isinstance(result, tuple):
        return [r for r in result if isinstance(r, np.ndarray)]
    if isinstance(result, dict):
        return [r for r in result.values() if isinstance(r, np.ndarray)]
    return []


def run(name, values, by_keyword):
    parameters = PARAMETERS[name]
    args, kwargs = [], {}
    for index, value in enumerate(values):
        if by_keyword[index]:
            kwargs[parameters[index]] = value
        else:
            args.append(value)
    snapshots = [snapshot(v) for v in values]
    try:
        result = getattr(vq, name)(*args, **kwargs)
    except ALLOWED as error:
        check_untouched(snapshots)
        if isinstance(error, TypeError) and "not an instance of" in str(error):
            assert NOT_AN_INSTANCE.match(str(error)), str(error)
            assert error.__notes__ and error.__notes__[0].startswith("while processing '")
        if isinstance(error, (vq.InputError, vq.NumericalError)):
            assert error.args and isinstance(error.args[0], str) and error.args[0]
        return
    except BaseException as error:  # noqa: BLE001
        pytest.fail(f"{name} raised {type(error).__module__}.{type(error).__name__}: {error}")
    check_untouched(snapshots)
    for array in result_arrays(result):
        assert array.flags.c_contiguous and array.flags.writeable
        for value in values:
            if isinstance(value, np.ndarray):
                assert not np.shares_memory(array, value)


@pytest.mark.parametrize("name", sorted(PARAMETERS))
@given(data=st.data())
def test_generated_arguments(name, data):
    count = len(PARAMETERS[name])
    supplied = data.draw(st.integers(max(0, count - 3), count))
    values = [data.draw(ARGUMENTS) for _ in range(supplied)]
    by_keyword = data.draw(st.lists(st.booleans(), min_size=supplied, max_size=supplied))
    # Positional arguments cannot follow keywords: keep keywords at the end.
    first_keyword = next((i for i, k in enumerate(by_keyword) if k), supplied)
    by_keyword = [i >= first_keyword for i in range(supplied)]
    run(name, values, by_keyword)


@st.composite
def valid_tfim_inputs(draw):
    n = draw(st.integers(1, 4))
    upper = np.triu(np.array(draw(st.lists(st.floats(-3, 3), min_size=n * n, max_size=n * n))).reshape(n, n), 1)
    fields = np.array(draw(st.lists(st.floats(-3, 3), min_size=n, max_size=n)))
    return upper + upper.T, fields


@given(inputs=valid_tfim_inputs(), layout=st.sampled_from(["c", "f", "reversed"]))
def test_valid_tfim_inputs_succeed_in_any_layout(inputs, layout):
    couplings, fields = inputs
    view = {"c": couplings, "f": np.asfortranarray(couplings),
            "reversed": np.ascontiguousarray(couplings[::-1, ::-1])[::-1, ::-1]}[layout]
    matrix = vq.tfim_matrix(view, fields)
    np.testing.assert_array_equal(matrix, vq.tfim_matrix(couplings.copy(), fields.copy()))
    np.testing.assert_array_equal(matrix, matrix.conj().T)


# Adversarial arguments. Arguments are converted in declaration order; array arguments are only
# type-checked then, and their contents are read once every argument has been converted, with no
# caller code running during the read. So when converting a later argument runs caller code (an
# `__index__` or `__float__`) that rewrites, resizes or replaces the buffer of an array argument of
# the same call, the call sees that array as it stands after all conversions: its outcome equals
# that of a second call with plain numbers and the arrays as they are then. Array subclasses
# (memmaps, masked arrays, matrices) are read as the ndarray they are, str subclasses as their
# characters, and a text of any length comes back whole in a message that quotes it.

# The first value of each list is the one examples shrink to: one that makes a valid call likely.
VALUES = [1.0, 0.5, -1.0, 2.0, 0.0, -0.0, 3.25]
UNUSUAL_VALUES = [*VALUES, float("nan"), float("inf"), -1e300]
TYPE_NAME = re.compile(r"^'[\w.]+' (object )?is not an instance of")


def same_float(a, b):
    return (math.isnan(a) and math.isnan(b)) or struct.pack("<d", a) == struct.pack("<d", b)


def same_value(a, b):
    """Arrays bytewise with their dtype and shape, floats to the bit (any NaN equals any NaN)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, np.ndarray):
        return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()
    if isinstance(a, float):
        return same_float(a, b)
    if isinstance(a, complex):
        return same_float(a.real, b.real) and same_float(a.imag, b.imag)
    if isinstance(a, (tuple, list)):
        return len(a) == len(b) and all(same_value(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return list(a) == list(b) and all(same_value(a[key], b[key]) for key in a)
    return a == b


class HookError(Exception):
    """Raised by the caller's own conversion hook: it must reach the caller as it is."""


def outcome(function, args, kwargs):
    """("result", value) or ("error", exception) for a result or a documented refusal."""
    try:
        return "result", function(*args, **kwargs)
    except (*ALLOWED, HookError) as error:
        return "error", error
    except BaseException as error:  # noqa: BLE001
        pytest.fail(f"{function.__name__} raised {type(error).__module__}.{type(error).__name__}: {error}")


def assert_same_outcome(first, second, *, any_type_name=False):
    """Same result, or the same exception class, message and notes. With `any_type_name`, the
    argument's type name that starts a not-an-instance message may differ (a subclass's own name)."""
    (first_kind, first_value), (second_kind, second_value) = first, second
    assert first_kind == second_kind, (first_value, second_value)
    if first_kind == "result":
        assert same_value(first_value, second_value), (first_value, second_value)
        return
    assert type(first_value) is type(second_value), (first_value, second_value)
    if isinstance(first_value, MemoryError):
        return  # its message may name the memory available at that moment
    first_message, second_message = str(first_value), str(second_value)
    if any_type_name:
        first_message = TYPE_NAME.sub("'*' object is not an instance of", first_message)
        second_message = TYPE_NAME.sub("'*' object is not an instance of", second_message)
    assert first_message == second_message
    assert getattr(first_value, "__notes__", None) == getattr(second_value, "__notes__", None)


def check_result_arrays(result, arguments):
    for array in result_arrays(result):
        assert type(array) is np.ndarray and array.flags.c_contiguous and array.flags.writeable
        for argument in arguments:
            assert not np.shares_memory(array, argument)


def array_state(array):
    """Everything a call could change of an argument: type, shape, dtype, bytes, flags and a mask."""
    mask = np.ma.getmaskarray(array).tobytes() if isinstance(array, np.ma.MaskedArray) else None
    return type(array), array.shape, array.dtype.str, np.ndarray.tobytes(array), array.flags.writeable, mask


# The leading array parameters of each function, those its sample call passes arrays for; every other
# parameter is a number or a text.
ARRAY_PARAMETERS = {name: array_parameters(name) for name in FUNCTIONS}


@st.composite
def fitting_arrays(draw, name):
    """Fresh, owned, C-ordered float64 and complex128 arrays for the array parameters of `name`, shaped
    to fit together (n sites, P parameters, N samples) except that now and then one length is off."""
    sites, parameters, samples = draw(st.integers(1, 3)), draw(st.integers(1, 3)), draw(st.integers(1, 4))

    def length(fitting):
        return draw(st.sampled_from([fitting] * 6 + [fitting + 1, fitting - 1]))

    def real(shape, values=VALUES):
        count = int(np.prod(shape))
        return np.array(draw(st.lists(st.sampled_from(values), min_size=count, max_size=count)),
                        dtype=np.float64).reshape(shape).copy()

    def complex_(shape):
        return real(shape) + 1j * real(shape)

    def couplings():
        upper = np.triu(real((sites, sites)), 1)
        return upper + upper.T

    def qgt():
        factor = real((parameters, parameters))
        return factor @ factor.T + np.eye(parameters)

    make = {
        "couplings": couplings,
        "fields": lambda: real((length(sites),)),
        "omega": lambda: real((length(sites),)),
        "detuning": lambda: real((length(sites),)),
        "state": lambda: complex_((length(2**sites),)),
        "weights": lambda: real((samples,), [1.0, 0.5, 2.0, 3.25, 0.0]),
        "local_energies": lambda: complex_((length(samples),)),
        "derivatives": lambda: complex_((samples, parameters)),
        "qgt": qgt,
        "rhs": lambda: real((length(parameters),)),
    }
    return [make[parameter]() for parameter in ARRAY_PARAMETERS[name]]


class Hook:
    """Caller code inside an argument's conversion: logs its label, runs its actions on the arrays of
    the call, then returns its value. Exposed only as __index__ (IndexHook) or __float__ (FloatHook)."""

    def __init__(self, label, value, actions, context):
        self.label, self.value, self.actions, self.context = label, value, actions, context

    def convert(self):
        self.context.log.append(self.label)
        for action in self.actions:
            self.context.apply(action)
        return self.value


class IndexHook(Hook):
    def __index__(self):
        return self.convert()


class FloatHook(Hook):
    def __float__(self):
        return self.convert()


def reenter(name, arrays):
    """A call the hooks make from inside a conversion, reading the same arrays: the function's first
    successful sample call, on the arrays of the call the hooks are in."""
    args, kwargs = with_arrays(name, arrays)
    return getattr(vq, name)(*args, **kwargs)


class CallContext:
    """The arrays of one call, what the hooks did to them and the state they left them in."""

    def __init__(self, name, arrays):
        self.name, self.arrays, self.log = name, arrays, []
        self.states = [array_state(array) for array in arrays]

    def apply(self, action):
        kind = action[0]
        if kind == "raise":
            raise HookError(f"raised from the hook, call {self.name}")
        if kind == "collect":
            gc.collect()
        elif kind == "re-enter":
            try:
                reenter(self.name, self.arrays)
            except ALLOWED:
                pass
        else:
            array = self.arrays[action[1]]
            if kind == "rewrite":
                array[...] = self.content(action[2], array.shape, array.dtype)
            elif kind == "resize":  # frees the old buffer when it moves; None keeps the dimensions
                shape = tuple((action[3] * 3)[: array.ndim]) if action[2] is None else action[2]
                array.resize(shape, refcheck=False)
            else:  # replace: a new buffer, possibly of another shape or dtype; the old one is freed
                shape = array.shape if action[2] is None else action[2]
                dtype = array.dtype if action[3] is None else np.dtype(action[3])
                array.__setstate__((1, shape, dtype, False, self.content(action[4], shape, dtype).tobytes()))
        self.states = [array_state(array) for array in self.arrays]

    @staticmethod
    def content(values, shape, dtype):
        """`values` repeated to fill `shape`, cast to `dtype` (NaN and inf to integers included)."""
        with np.errstate(all="ignore"):
            return np.resize(np.array(values), shape).astype(dtype)


SHAPES = st.lists(st.integers(0, 5), max_size=3).map(tuple)
VALUE_LISTS = st.lists(st.sampled_from(UNUSUAL_VALUES), min_size=1, max_size=6)
# None keeps the array's own shape or dtype, so that a new buffer with new values is still a valid
# argument; the others change its size or disqualify it.
REPLACEMENT_SHAPES = st.one_of(st.none(), st.none(), SHAPES)
REPLACEMENT_DTYPES = [None, None, None, None, "<f8", "<c16", "<f4", ">f8", "<i8"]


@st.composite
def hook_actions(draw, array_count):
    kinds = ["rewrite", "resize", "replace", "re-enter", "collect"] if array_count else ["re-enter", "collect"]
    actions = []
    for kind in draw(st.lists(st.sampled_from(kinds), min_size=1, max_size=3)):
        if kind in ("re-enter", "collect"):
            actions.append((kind,))
            continue
        target = draw(st.integers(0, array_count - 1))
        if kind == "rewrite":
            actions.append((kind, target, draw(VALUE_LISTS)))
        elif kind == "resize":
            lengths = draw(st.lists(st.integers(0, 5), min_size=1, max_size=3))
            actions.append((kind, target, draw(st.one_of(st.none(), SHAPES)), lengths))
        else:
            actions.append((kind, target, draw(REPLACEMENT_SHAPES),
                            draw(st.sampled_from(REPLACEMENT_DTYPES)), draw(VALUE_LISTS)))
    if draw(st.integers(0, 9)) == 0:
        actions.append(("raise",))
    return actions


FLOATS = [1e-8, 0.0, -0.0, 1e-3, 1.0, -1.0, float("nan"), float("inf"), 1e300]
SITE_COUNTS = [3, 0, 1, 2, 5, 16, 63, 64, 65, 2**27, 2**64 - 1]
# The numeric parameters whose conversion can run caller code, the values a hook or a plain argument
# gives them, and whether the conversion is __float__; a pair parameter converts its two elements.
HOOKED = {
    "tdvp_solve": {"shift": (FLOATS, True), "tolerance": ([1e-10, *FLOATS], True),
                   "max_iterations": ([256, 3, 2, 1, 0], False)},
    "tfim_observables": {"correlation": ([0, 1, 2, 3, 2**32, 2**64 - 1], False)},
    "basis_states": {"site_count": (SITE_COUNTS, False), "weight": ([1, 0, 2, 3, 8, 2**27, 2**64 - 1], False)},
    "row_major_site_ids": {"lx": ([2, 0, 1, 3, 2**32, 2**64 - 1], False), "ly": ([3, 0, 1, 2**32], False)},
}
# The other parameters of those functions: texts and None, converted without caller code.
PLAIN_TEXTS = {"basis": [None, "z", "x", "y", "Z"], "axis": ["z", "x", "y", "Z"]}


@pytest.mark.parametrize("name", sorted(HOOKED))
@given(data=st.data())
def test_conversion_hooks_see_arrays_as_they_stand_after_all_conversions(name, data):
    arrays = data.draw(fitting_arrays(name))
    context = CallContext(name, arrays)
    passed, plain, hooks = {}, {}, []  # parameter -> object in the hooked call / in the plain call

    def number(label, values, is_float):
        value = data.draw(st.sampled_from(values), label=label)
        if not data.draw(st.sampled_from([True, True, True, False]), label=f"{label} hooked"):
            return value, value
        hook = (FloatHook if is_float else IndexHook)(label, value, data.draw(hook_actions(len(arrays))), context)
        hooks.append(hook)
        return hook, value

    for parameter in PARAMETERS[name][len(arrays):]:
        if parameter in PLAIN_TEXTS:
            passed[parameter] = plain[parameter] = data.draw(st.sampled_from(PLAIN_TEXTS[parameter]))
        elif parameter in ("correlation", "weight") and data.draw(st.integers(0, 4)) == 0:
            passed[parameter] = plain[parameter] = None
        elif parameter == "correlation":
            values, _ = HOOKED[name][parameter]
            (first, plain_first), (second, plain_second) = (number(f"correlation[{i}]", values, False) for i in (0, 1))
            passed[parameter], plain[parameter] = (first, second), (plain_first, plain_second)
        else:
            passed[parameter], plain[parameter] = number(parameter, *HOOKED[name][parameter])
    # Keywords in any order: conversion follows the declaration, not the call.
    order = data.draw(st.permutations(list(passed)))
    function = getattr(vq, name)

    first = outcome(function, arrays, {parameter: passed[parameter] for parameter in order})
    # Each hook ran once, in declaration order, up to the first that raised.
    expected_log = []
    for hook in hooks:
        expected_log.append(hook.label)
        if ("raise",) in hook.actions:
            break
    assert context.log == expected_log
    # The call itself changed nothing: the arrays are as the last hook left them.
    assert [array_state(array) for array in arrays] == context.states
    if context.log and ("raise",) in hooks[len(context.log) - 1].actions:
        kind, error = first
        assert kind == "error" and type(error) is HookError, first
        raised_in = hooks[len(context.log) - 1].label.split("[")[0]
        assert error.__notes__[-1] == f"while processing '{raised_in}'"
        return

    states = [array_state(array) for array in arrays]
    second = outcome(function, arrays, plain)
    assert [array_state(array) for array in arrays] == states
    assert_same_outcome(first, second)
    if first[0] == "result":
        check_result_arrays(first[1], arrays)


@pytest.fixture(scope="module")
def mapped_files(tmp_path_factory):
    return tmp_path_factory.mktemp("memmaps"), itertools.count()


def memory_mapped(array, mapped_files, mode, order="C"):
    """`array` copied into a file and mapped back; the file is unlinked at once (the mapping stays)."""
    if array.size == 0:
        return array  # an empty file cannot be mapped
    directory, counter = mapped_files
    path = directory / f"argument-{next(counter)}.bin"
    writer = np.memmap(path, dtype=array.dtype, mode="w+", shape=array.shape, order=order)
    writer[...] = array
    writer.flush()
    del writer
    mapped = np.memmap(path, dtype=array.dtype, mode=mode, shape=array.shape, order=order)
    path.unlink()
    return mapped


def read_only(array):
    array.flags.writeable = False
    return array


def as_matrix(array):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", PendingDeprecationWarning)  # the class is discouraged, not gone
        return np.asmatrix(array)


WRAPPERS = {
    "plain": lambda array, files, mask: array,
    "fortran memmap": lambda array, files, mask: memory_mapped(array, files, "r+", order="F"),
    "read-only memmap": lambda array, files, mask: memory_mapped(array, files, "r"),
    "copy-on-write memmap": lambda array, files, mask: memory_mapped(array, files, "c"),
    "reversed memmap": lambda array, files, mask: memory_mapped(array, files, "r")[::-1],
    "masked": lambda array, files, mask: np.ma.masked_array(array, mask=np.resize(mask, array.shape)),
    "masked, read-only": lambda array, files, mask: np.ma.masked_array(
        read_only(array), mask=np.resize(mask, array.shape), hard_mask=True),
    "matrix": lambda array, files, mask: as_matrix(array),
    "subclass": lambda array, files, mask: array.view(SubArray),
}
TEXT_VALUES = {"basis": [None, "z", "x"], "axis": ["z", "x", "y"], "mode": ["real_time", "imaginary_time"]}


@pytest.mark.parametrize("name", sorted(name for name, arrays in ARRAY_PARAMETERS.items() if arrays))
@given(data=st.data())
def test_array_subclasses_are_read_as_the_ndarray_they_are(name, data, mapped_files):
    arrays = data.draw(fitting_arrays(name))
    wrapped = []
    for parameter, array in zip(ARRAY_PARAMETERS[name], arrays):
        wrapper = data.draw(st.sampled_from(sorted(WRAPPERS)), label=f"{parameter} as")
        mask = data.draw(st.lists(st.booleans(), min_size=1, max_size=4), label=f"{parameter} mask")
        wrapped.append(WRAPPERS[wrapper](array, mapped_files, mask))
    texts = {parameter: data.draw(st.sampled_from(TEXT_VALUES[parameter]))
             for parameter in PARAMETERS[name] if parameter in TEXT_VALUES}
    if name == "tfim_observables" and data.draw(st.booleans()):
        texts["correlation"] = (0, data.draw(st.integers(0, 3)))
    function = getattr(vq, name)

    states = [array_state(array) for array in wrapped]
    first = outcome(function, wrapped, texts)
    assert [array_state(array) for array in wrapped] == states
    # Masked values are read like the others; a matrix keeps its two dimensions.
    second = outcome(function, [np.array(np.ma.getdata(array)) for array in wrapped], texts)
    assert_same_outcome(first, second, any_type_name=True)
    if first[0] == "result":
        check_result_arrays(first[1], wrapped)


class ExtendedText(str):
    """A str subclass with an attribute of its own and nothing overridden."""

    tag = "extended"


class LyingText(str):
    """A str whose Python-level methods all lie: only its characters may be read."""

    def __str__(self):
        return "z"

    __repr__ = __str__

    def __eq__(self, other):
        return True

    def __ne__(self, other):
        return False

    def __hash__(self):
        return 0

    def __len__(self):
        return 1

    def __getitem__(self, index):
        return "z"

    def __iter__(self):
        return iter("z")

    def encode(self, *args, **kwargs):
        return b"z"

    def __format__(self, format_spec):
        return "z"

    def lower(self):
        return "z"


_J2 = np.array([[0.0, 1.0], [1.0, 0.0]])
_H2 = np.array([0.3, 0.7])
_STATE2 = np.array([0.5, 0.5j, -0.5, 0.5])
_SAMPLES = (np.array([1.0, 2.0]), np.array([0.5, 1.0 + 0.25j]), np.array([[1.0, 0.5j], [0.0, 1.0]]))
_BASIS_REFUSED = 'invalid simulation basis: axis or simulation basis "{}" is not canonical'
# Each text parameter, a valid call around it, and the message that quotes a text it refuses.
TEXT_CALLS = {
    ("tfim_matrix", "basis"): ((_J2, _H2), _BASIS_REFUSED),
    ("tfim_ground_state", "basis"): ((_J2, _H2), _BASIS_REFUSED),
    ("heisenberg_matrix", "basis"): ((_J2,), _BASIS_REFUSED),
    ("tfim_observables", "basis"): ((_J2, _H2, _STATE2), _BASIS_REFUSED),
    ("tfim_observables", "axis"): ((_J2, _H2, _STATE2),
                                   'invalid physical axis: axis or simulation basis "{}" is not canonical'),
    ("tdvp_estimate", "mode"): (_SAMPLES, "invalid TDVP mode: {}"),
}
TEXTS = ["z", "x", "y", "Z", "", "real_time", "imaginary_time", "réal_time", "z\x00", "\ud800", "\U0001d537"]


@pytest.mark.parametrize("name, parameter", sorted(TEXT_CALLS))
@given(text=st.sampled_from(TEXTS), subclass=st.sampled_from([ExtendedText, LyingText]))
def test_text_subclasses_are_read_as_their_characters(name, parameter, text, subclass):
    arrays, _ = TEXT_CALLS[name, parameter]
    function = getattr(vq, name)
    first = outcome(function, arrays, {parameter: subclass(text)})
    assert_same_outcome(first, outcome(function, arrays, {parameter: str.__str__(subclass(text))}))


# Characters a quoted text shows as they are, and those it escapes. The mode's message holds the text
# as given, unquoted, so only the first kind is passed there.
SHOWN = "azAZ09_- .éжß中𝔷"
ESCAPED = {'"': '\\"', "\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r", "\x00": "\\0"}


# A megabyte of text per example: a quarter of the profile's examples is plenty.
@pytest.mark.parametrize("name, parameter", sorted(TEXT_CALLS))
@settings(max_examples=max(1, settings.default.max_examples // 4))
@given(data=st.data())
def test_long_texts_come_back_whole_in_the_message(name, parameter, data):
    alphabet = SHOWN if parameter == "mode" else SHOWN + "".join(ESCAPED)
    pattern = data.draw(st.text(alphabet=alphabet, min_size=1, max_size=6))
    subclass = data.draw(st.sampled_from([str, ExtendedText, LyingText]))
    text = (pattern * (10**6 // len(pattern) + 1))[: 10**6]
    arrays, message = TEXT_CALLS[name, parameter]
    with pytest.raises(vq.InputError) as refusal:
        getattr(vq, name)(*arrays, **{parameter: subclass(text)})
    def shown(part):
        return part if parameter == "mode" else "".join(ESCAPED.get(character, character) for character in part)

    repeats, rest = divmod(len(text), len(pattern))
    assert refusal.value.args == (message.format(shown(pattern) * repeats + shown(pattern[:rest])),)

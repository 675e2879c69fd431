"""A second extension module made on the same binding library: its own table and name, the same
exception classes as vendrel_quantum, whichever of the two is imported first."""

import subprocess
import sys

import pytest

import vendrel_quantum as vq


def test_a_second_module_has_its_own_contents_and_raises_our_classes():
    import _vendrel_second_module as second

    assert second.__all__ == ["__version__", "refuse"]
    assert second.__version__ == vq.__version__
    assert second.refuse.__module__ == "_vendrel_second_module"
    assert second.refuse.__text_signature__ == "(message)"
    with pytest.raises(vq.InputError, match="^shapes differ$") as raised:
        second.refuse("shapes differ")
    assert type(raised.value) is vq.InputError


@pytest.mark.parametrize("first", ["_vendrel_second_module", "vendrel_quantum"])
def test_the_classes_are_shared_whichever_module_comes_first(first):
    other = "vendrel_quantum" if first != "vendrel_quantum" else "_vendrel_second_module"
    script = (f"import {first}, {other}, vendrel_quantum as vq, _vendrel_second_module as second\n"
              "try:\n    second.refuse('x')\nexcept vq.InputError as error:\n"
              "    assert type(error) is vq.InputError and vq.InputError.__mro__[1] is vq.VendrelError\n"
              "    print('shared')\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=False)
    assert done.stdout.strip() == "shared", done.stderr

"""The exported functions and their parameters, read from the module itself, so that every table of
per-function cases is checked against what the module exports rather than against another list."""

import inspect

import vendrel_quantum as vq

# Every function in `__all__`, in registration order (the exception classes and `__version__` aside).
FUNCTIONS = [name for name in vq.__all__ if inspect.isbuiltin(getattr(vq, name))]


def parameters(name):
    """The parameter names of an exported function, in order, from its signature."""
    return list(inspect.signature(getattr(vq, name)).parameters)


def missing(table_names):
    """The exported functions a table of per-function cases leaves out."""
    return sorted(set(FUNCTIONS) - set(table_names))

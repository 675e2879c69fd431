"""The shipped type information: mypy in strict mode accepts a caller that uses every function, rejects
typed misuse, stubtest finds the stubs faithful to the module, every stub function carries a numpydoc
docstring, and mypy --strict and pyright find nothing to report in the examples and the README."""

import ast
import doctest
import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
STUB = ROOT / "stubs" / "vendrel_quantum.pyi"
README = ROOT / "README.md"


def run_mypy(path, cwd):
    environment = {**os.environ, "MYPYPATH": str(ROOT / "stubs")}
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--show-error-codes", str(path)],
        capture_output=True, text=True, env=environment, cwd=cwd,
    )


def test_mypy_strict_accepts_typed_usage():
    result = run_mypy(ROOT / "tests" / "python" / "typed_usage.py", ROOT)
    assert result.returncode == 0, result.stdout + result.stderr


def test_typed_usage_runs():
    import typed_usage

    assert isinstance(typed_usage.main(), float)


# Each line marked with `# E: <code>` must draw exactly that mypy error, and no other line any error.
MISUSE = '''\
import numpy as np
import numpy.typing as npt

import vendrel_quantum as vq
from vendrel_quantum import TfimObservables  # E: attr-defined

J: npt.NDArray[np.float64] = np.zeros((2, 2))
h: npt.NDArray[np.float64] = np.zeros(2)
psi: npt.NDArray[np.complex128] = np.ones(4, dtype=np.complex128)
vq.tfim_matrix(J, h, basis="Z")  # E: arg-type
vq.tfim_matrix(J, h, basis="y")  # E: arg-type
vq.tfim_ground_state(J, h, basis="X")  # E: arg-type
vq.heisenberg_matrix(J, basis="w")  # E: arg-type
vq.tfim_observables(J, h, psi, axis="Z")  # E: call-overload
vq.tdvp_estimate(h, psi, psi.reshape(4, 1), mode="Real_Time")  # E: arg-type
vq.tfim_matrix(J)  # E: call-arg
vq.basis_states(3)  # E: call-arg
vq.rydberg_matrix(J, h)  # E: call-arg
vq.tfim_observables(J, h, psi)["energy_densty"]  # E: typeddict-item
vq.tfim_observables(J, h, psi)["correlation"]  # E: typeddict-item
vq.tfim_observables(J, h, psi, correlation=None)["correlation"]  # E: typeddict-item
vq.tfim_observables(J, h, psi, correlation=(0, 1))["correlation"][0].upper()  # E: attr-defined
vq.tfim_observables(J, h, psi, correlation=[0, 1])  # E: call-overload
vq.tdvp_solve(J, h)["direction"].upper()  # E: attr-defined
vq.heisenberg_matrix(J, basis="y")
vq.tfim_matrix(J, h, basis=None)
'''


def test_mypy_rejects_typed_misuse(tmp_path):
    path = tmp_path / "misuse.py"
    path.write_text(MISUSE)
    expected = {
        number: match.group(1)
        for number, line in enumerate(MISUSE.splitlines(), start=1)
        if (match := re.search(r"# E: ([a-z-]+)", line))
    }
    result = run_mypy(path, tmp_path)
    found = {}
    for line in result.stdout.splitlines():
        match = re.match(r".*misuse\.py:(\d+): error: .*\[([a-z-]+)\]$", line)
        if match:
            found.setdefault(int(match.group(1)), set()).add(match.group(2))
    assert result.returncode == 1, result.stdout + result.stderr
    assert found == {number: {code} for number, code in expected.items()}, result.stdout


def test_stubtest_finds_no_difference(tmp_path):
    try:
        import vendrel_quantum
    except ImportError as error:
        pytest.skip(f"stubtest needs the built module on PYTHONPATH: {error}")
    # The directory the module was imported from, absolute, so that the run from tmp_path finds it too.
    where = str(pathlib.Path(vendrel_quantum.__file__).resolve().parent)
    path = os.pathsep.join(filter(None, [where, os.environ.get("PYTHONPATH")]))
    environment = {**os.environ, "MYPYPATH": str(ROOT / "stubs"), "PYTHONPATH": path}
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "--mypy-config-file", os.devnull, "vendrel_quantum"],
        capture_output=True, text=True, env=environment, cwd=tmp_path,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Success: no issues found" in result.stdout


def test_stubs_need_nothing_beyond_the_standard_library_and_numpy():
    tree = ast.parse(STUB.read_text())
    imported = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            imported.update(alias.name.split(".")[0] for alias in node.names)
        elif isinstance(node, ast.ImportFrom):
            imported.add((node.module or "").split(".")[0])
    assert imported <= {"typing", "numpy"}, imported


def test_helper_names_of_the_stubs_are_private():
    import vendrel_quantum

    tree = ast.parse(STUB.read_text())
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(target.id for target in node.targets if isinstance(target, ast.Name))
    public = {name for name in names if not name.startswith("_") or name.startswith("__")}
    assert public - {"__all__"} == set(vendrel_quantum.__all__)


def test_every_stub_function_has_a_numpydoc_docstring():
    import vendrel_quantum

    tree = ast.parse(STUB.read_text())
    definitions = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            definitions.setdefault(node.name, []).append(node)
    assert set(definitions) == {name for name in vendrel_quantum.__all__ if callable(getattr(vendrel_quantum, name))
                                and not isinstance(getattr(vendrel_quantum, name), type)}
    for name, nodes in definitions.items():
        # An editor shows the docstring of the overload it matched: every overload carries the whole text.
        assert len({ast.get_docstring(node) for node in nodes}) == 1, name
        node = nodes[0]
        docstring = ast.get_docstring(node)
        assert docstring, name
        for section in ("Parameters", "Returns", "Raises"):
            assert f"\n{section}\n{'-' * len(section)}\n" in docstring, (name, section)
        parameters = docstring.split("\nParameters\n")[1].split("\nReturns\n")[0]
        for argument in node.args.args:
            assert re.search(rf"^{argument.arg} : ", parameters, re.MULTILINE), (name, argument.arg)
        raises = docstring.split("\nRaises\n")[1]
        assert re.search(r"^(InputError|NumericalError)$", raises, re.MULTILINE), name


def readme_snippets(folder):
    """The README's Python examples as one module, in the order the doctest runs them."""
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    examples = doctest.DocTestParser().get_examples("\n".join(blocks))
    path = folder / "readme_snippets.py"
    # A doctest shows values by leaving expressions bare.
    path.write_text("# pyright: reportUnusedExpression=false\n" + "".join(example.source for example in examples))
    return path


def checked_files(tmp_path):
    return [ROOT / "examples", ROOT / "tests" / "python" / "typed_usage.py", readme_snippets(tmp_path)]


def test_examples_and_readme_pass_mypy_strict(tmp_path):
    # The configuration of pyproject.toml: strict, the stubs of this tree.
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--config-file", str(ROOT / "pyproject.toml"), "--no-incremental",
         *map(str, checked_files(tmp_path))],
        capture_output=True, text=True, cwd=ROOT,
    )
    assert result.returncode == 0, result.stdout + result.stderr


def test_examples_and_readme_pass_pyright(tmp_path):
    # The pyright of PyPI runs on a Node.js it brings itself when the machine has none.
    result = subprocess.run(
        [sys.executable, "-m", "pyright", "--project", str(ROOT), "--pythonpath", sys.executable, "--outputjson",
         *map(str, checked_files(tmp_path))],
        capture_output=True, text=True, cwd=ROOT,
    )
    report = json.loads(result.stdout)
    diagnostics = [f"{d['file']}:{d['range']['start']['line'] + 1}: {d['severity']}: {d['message']}"
                   for d in report["generalDiagnostics"] if d["severity"] in ("error", "warning")]
    assert diagnostics == [], "\n".join(diagnostics)
    assert report["summary"]["filesAnalyzed"] >= 6, report["summary"]
    assert result.returncode == 0, result.stderr


def test_the_correlation_key_is_typed_exactly_when_a_pair_is_passed(tmp_path):
    # What an editor shows: pyright's view of the result of each way of calling.
    path = tmp_path / "reveal.py"
    path.write_text(
        "import numpy as np\n"
        "import vendrel_quantum as vq\n"
        "J = np.zeros((2, 2)); h = np.zeros(2); psi = np.ones(4, dtype=np.complex128)\n"
        "def pair_or_none(pair: tuple[int, int] | None) -> None:\n"
        "    reveal_type(vq.tfim_observables(J, h, psi, correlation=pair))\n"
        "reveal_type(vq.tfim_observables(J, h, psi))\n"
        "reveal_type(vq.tfim_observables(J, h, psi, correlation=(0, 1)))\n"
        "reveal_type(vq.tfim_observables(J, h, psi, 'x', 'z', (0, 1)))\n"
    )
    result = subprocess.run(
        [sys.executable, "-m", "pyright", "--project", str(ROOT), "--pythonpath", sys.executable, "--outputjson",
         str(path)],
        capture_output=True, text=True, cwd=ROOT,
    )
    revealed = [d["message"] for d in json.loads(result.stdout)["generalDiagnostics"] if d["severity"] == "information"]
    assert revealed == [
        'Type of "vq.tfim_observables(J, h, psi, correlation=pair)" is "_TfimObservablesMaybeCorrelation"',
        'Type of "vq.tfim_observables(J, h, psi)" is "_TfimObservables"',
        'Type of "vq.tfim_observables(J, h, psi, correlation=(0, 1))" is "_TfimObservablesWithCorrelation"',
        'Type of "vq.tfim_observables(J, h, psi, \'x\', \'z\', (0, 1))" is "_TfimObservablesWithCorrelation"',
    ], revealed

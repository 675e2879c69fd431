"""Every Python block of the README runs and prints exactly what it shows (messages included), and its
commands name what the set-up it names provides."""

import doctest
import inspect
import pathlib
import re
import traceback

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = ROOT / "README.md"


class WholeExceptionText:
    """traceback for a doctest that compares only the last line of an exception's text (CPython 3.11 before
    3.11.4, such as Debian 12's, which the aarch64 wheel is tested on): the text as one line, so that the
    message and its notes are compared, as later versions do."""

    def __getattr__(self, name):
        return getattr(traceback, name)

    @staticmethod
    def format_exception_only(*args):
        return ["".join(traceback.format_exception_only(*args))]


def test_readme_examples(monkeypatch):
    if "format_exception_only(*exception[:2])[-1]" in inspect.getsource(doctest):
        monkeypatch.setattr(doctest, "traceback", WholeExceptionText())
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(), re.S)
    assert blocks, "the README has no Python examples"
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    # One doctest over all blocks, so names defined early stay visible in later blocks.
    test = parser.get_doctest("\n".join(blocks), {}, "README", str(README), 0)
    result = runner.run(test)
    assert result.failed == 0, f"{result.failed} README examples failed (see the output above)"


def test_sweep_commands_use_what_make_demo_builds():
    # The sweep section's set-up is `make demo`: its commands must find the module where that builds it.
    section = README.read_text().split("## Sweeps across processes and machines")[1].split("\n## ")[0]
    commands = re.findall(r"```sh\n(.*?)```", section, re.S)[0]
    demo_build = re.search(r"^DEMO_BUILD\s*:=\s*\$\(BUILD\)/(\S+)", (ROOT / "Makefile").read_text(), re.M).group(1)
    assert commands.startswith("make demo && .venv/bin/pip install -r requirements-sweep.txt\n")
    paths = re.findall(r"PYTHONPATH=(\S+)", commands)
    assert paths and set(paths) == {f"build/{demo_build}/src/python"}, paths

"""The C++ sources keep the layout of .clang-format, so that a reformat never hides a change in a diff."""

import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def tracked_sources():
    listed = subprocess.run(["git", "ls-files", "*.cpp", "*.hpp"], cwd=ROOT, capture_output=True, text=True)
    if listed.returncode != 0:
        pytest.skip("not a git checkout: the tracked sources are unknown")
    return [name for name in listed.stdout.split() if name]


def test_every_source_follows_the_layout():
    formatter = shutil.which("clang-format")
    if formatter is None:
        pytest.skip("clang-format is not installed (tools/install-system-deps installs it)")
    sources = tracked_sources()
    assert sources
    checked = subprocess.run([formatter, "--dry-run", "--Werror", *sources], cwd=ROOT, capture_output=True,
                             text=True)
    offenders = sorted({line.split(":", 1)[0] for line in checked.stderr.splitlines() if ": error:" in line})
    assert checked.returncode == 0, "not laid out as .clang-format says (run clang-format -i): " + ", ".join(offenders)

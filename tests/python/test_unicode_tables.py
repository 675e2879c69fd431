"""src/core/unicode_tables.inc is what tools/generate_unicode_tables.py writes from the installed UCD."""

import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
GENERATOR = ROOT / "tools" / "generate_unicode_tables.py"
COMMITTED = ROOT / "src" / "core" / "unicode_tables.inc"
UCD = pathlib.Path("/usr/share/unicode")
INPUTS = ("UnicodeData.txt", "DerivedCoreProperties.txt")


def installed_version():
    """The Unicode version of the installed DerivedCoreProperties.txt, from its first line."""
    with open(UCD / "DerivedCoreProperties.txt", encoding="utf-8") as lines:
        match = re.match(r"#\s*DerivedCoreProperties-(\d+\.\d+\.\d+)\.txt", lines.readline())
    return match.group(1) if match else None


def committed_version():
    match = re.search(r"^// Unicode (\d+\.\d+\.\d+),", COMMITTED.read_text(encoding="utf-8"), re.MULTILINE)
    assert match, f"{COMMITTED} names no Unicode version"
    return match.group(1)


def test_committed_tables_match_the_generator():
    missing = [name for name in INPUTS if not (UCD / name).is_file()]
    if missing:
        pytest.skip(f"the Unicode Character Database is not installed ({', '.join(missing)} missing from {UCD}; "
                    "apt-get install unicode-data)")
    # Another Unicode version would give other tables, and rightly so: that is an upgrade, not drift.
    installed, committed = installed_version(), committed_version()
    if installed != committed:
        pytest.skip(f"the installed Unicode Character Database is {installed}, the tables are from {committed}")
    generated = subprocess.run([sys.executable, str(GENERATOR), "--ucd", str(UCD)], check=True,
                               capture_output=True, text=True, encoding="utf-8").stdout
    assert generated == COMMITTED.read_text(encoding="utf-8"), (
        f"{COMMITTED.relative_to(ROOT)} differs from what the generator writes; regenerate it with "
        f"python3 tools/generate_unicode_tables.py --output src/core/unicode_tables.inc")

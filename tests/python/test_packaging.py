"""Packaging: `make wheel`, run in a fresh clone whose venv does not exist yet, makes an sdist and, from it, a
manylinux wheel for each supported CPython the machine has, tagged manylinux_2_28 or older with the symbol
versions to match; each wheel works in a brand-new venv of its own CPython, called from another folder, the
oldest NumPy the package declares runs the golden table and the README's examples on one of them, and
pyright finds every public symbol of the installed package typed."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import tomllib
import zipfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SUPPORTED = ("3.11", "3.12", "3.13")
# The newest glibc the wheels may need: RHEL 8 and its rebuilds have 2.28.
OLDEST_GLIBC = (2, 28)

# The wheels are built and checked once, by the suite's run in .venv (`make test`): its runs under the other
# CPythons (`make test-pythons`) would build the very same wheels again.
pytestmark = pytest.mark.skipif(pathlib.Path(sys.prefix).resolve() != (ROOT / ".venv").resolve(),
                                reason="packaging is tested by the suite's run in .venv (make test)")

SMOKE = """
import pathlib, sysconfig
import numpy as np
import vendrel_quantum as vq
assert vq.__version__ == "{version}"
assert vq.row_major_site_ids(2, 2).tolist() == [[0, 1], [2, 3]]
energy, _, _ = vq.tfim_ground_state(np.zeros((1, 1)), np.array([0.5]))
assert abs(energy + 0.5) < 1e-12
site = pathlib.Path(sysconfig.get_paths()["purelib"]).resolve()
# The extension is what imports; the folder of its types beside it has no __init__.py.
assert pathlib.Path(vq.__file__).resolve().parent == site, vq.__file__
assert vq.__file__.endswith(".so"), vq.__file__
types = site / "vendrel_quantum"
assert sorted(path.name for path in types.iterdir()) == ["__init__.pyi", "py.typed"], list(types.iterdir())
# SLEEF is loaded from the copy inside the wheel, not from the system.
sleef = {{line.split()[-1] for line in open("/proc/self/maps") if "libsleef" in line}}
assert sleef and all(path.startswith(str(site / "vendrel_quantum.libs")) for path in sleef), sleef
print("ok")
"""


def clean_environment(**extra):
    # Without PYTHONPATH, which points at the build tree: the fresh venvs must import the installed wheel;
    # without the venv and make of the caller, so that the fresh clone's `make wheel` starts from nothing.
    dropped = {"PYTHONPATH", "VIRTUAL_ENV", "MAKEFLAGS", "MFLAGS", "MAKELEVEL"}
    return {**{key: value for key, value in os.environ.items() if key not in dropped}, **extra}


def run(*command, cwd=ROOT, env=None):
    result = subprocess.run(command, capture_output=True, text=True, cwd=cwd, env=env or clean_environment())
    assert result.returncode == 0, result.stdout[-4000:] + result.stderr[-4000:]
    return result.stdout


def python_of(version):
    """The machine's CPython of that version with development headers, or None."""
    result = subprocess.run([str(ROOT / "tools" / "find-python"), version], capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else None


def fresh_clone(folder):
    """A clone of this repository with the working tree's changes to tracked files and its new, not ignored
    files (a clean checkout, as in CI, has neither), and without anything the working tree has built."""
    if subprocess.run(["git", "rev-parse", "--git-dir"], cwd=ROOT, capture_output=True).returncode != 0:
        pytest.skip("not a git checkout: there is nothing to clone")
    clone = folder / "clone"
    run("git", "clone", "--quiet", "--no-hardlinks", str(ROOT), str(clone))
    diff = subprocess.run(["git", "diff", "--binary", "HEAD"], cwd=ROOT, capture_output=True, check=True).stdout
    if diff:
        subprocess.run(["git", "apply", "--whitespace=nowarn"], cwd=clone, input=diff, check=True)
    new = run("git", "ls-files", "--others", "--exclude-standard", "-z").split("\0")
    for name in filter(None, new):
        (clone / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(ROOT / name, clone / name)
    return clone


@pytest.fixture(scope="module")
def dist(tmp_path_factory):
    """`make wheel` in a fresh clone, as a new user runs it: no venv, no build. ccache (which the system
    set-up installs) makes the compilation after the first run a matter of seconds."""
    clone = fresh_clone(tmp_path_factory.mktemp("fresh"))
    assert not (clone / ".venv").exists()
    run("make", "-C", str(clone), "wheel", cwd=clone)
    return clone / "dist"


@pytest.fixture(scope="module")
def wheels(dist):
    found = {}
    for wheel in dist.glob("vendrel_quantum-*.whl"):
        name, version, python_tag, abi_tag, platform_tag = wheel.name.removesuffix(".whl").split("-")
        assert python_tag == abi_tag and python_tag.startswith("cp3"), wheel.name
        # Repaired: a manylinux tag instead of linux_x86_64 (manylinux_2_17 with its alias manylinux2014).
        assert all(tag.startswith(("manylinux_", "manylinux2014_")) for tag in platform_tag.split(".")), wheel.name
        if not wheel.name.endswith(f"_{os.uname().machine}.whl"):
            continue  # a wheel of `make wheel ARCH=...` in the same folder
        found[f"3.{python_tag.removeprefix('cp3')}"] = wheel
    return found


def glibc_of(wheel):
    """The glibc version the wheel's manylinux tag promises, as (2, 28)."""
    tags = re.findall(r"manylinux_(\d+)_(\d+)_", wheel.name)
    assert tags, wheel.name
    return min((int(major), int(minor)) for major, minor in tags)


def test_wheels_are_tagged_for_glibc_2_28_and_need_no_newer_symbol(wheels):
    for wheel in wheels.values():
        assert glibc_of(wheel) <= OLDEST_GLIBC, wheel.name
        assert wheel.name.endswith(f"_{os.uname().machine}.whl"), wheel.name
    # Every GLIBC_ version the module needs within the tag, and no GLIBCXX_ or CXXABI_ one (libstdc++ is
    # linked in); the script prints what each module needs.
    listing = run(sys.executable, str(ROOT / "tools" / "wheel-symbol-versions"), *map(str, wheels.values()))
    needed = set(re.findall(r"\b(GLIBC(?:XX)?_[0-9.]+|CXXABI_[0-9.]+)", listing))
    assert needed and all(version.startswith("GLIBC_") for version in needed), listing
    newest = max(tuple(map(int, version.removeprefix("GLIBC_").split("."))) for version in needed)
    assert newest <= OLDEST_GLIBC, listing


def test_a_wheel_for_every_supported_python_on_the_machine(wheels):
    available = {version for version in SUPPORTED if python_of(version)}
    assert {"3.12", "3.13"} <= available, "the supported CPythons 3.12 and 3.13 are expected on this machine"
    assert set(wheels) == available


def test_sdist_and_wheel_contents_and_metadata(dist, wheels):
    sdists = list(dist.glob("vendrel_quantum-*.tar.gz"))
    assert len(sdists) == 1
    with tarfile.open(sdists[0]) as sdist:
        names = sdist.getnames()
    assert any(name.endswith("src/python/module.cpp") for name in names)
    assert not any("/.venv" in name or "/build/" in name or "/dist/" in name for name in names)
    for wheel in wheels.values():
        with zipfile.ZipFile(wheel) as archive:
            files = archive.namelist()
            metadata = archive.read(next(name for name in files if name.endswith(".dist-info/METADATA"))).decode()
        assert any(name.startswith("vendrel_quantum.") and name.endswith(".so") for name in files)
        assert {"vendrel_quantum/__init__.pyi", "vendrel_quantum/py.typed"} <= set(files)
        assert not any(name.startswith("vendrel_quantum-stubs/") for name in files)
        assert any(name.startswith("vendrel_quantum.libs/libsleef") for name in files), files
        # The licence as an SPDX expression with its file, and what a package index shows.
        assert any(name.endswith(".dist-info/licenses/LICENSE") for name in files), files
        for line in ("Metadata-Version: 2.4", "License-Expression: MIT", "License-File: LICENSE",
                     "Classifier: Programming Language :: Python :: 3.13", "Requires-Python: >=3.11", "Keywords: ",
                     "Provides-Extra: sweep", "Provides-Extra: plot"):
            assert line in metadata, (wheel.name, line)
        assert "Classifier: License ::" not in metadata, "a licence classifier beside the SPDX expression"


@pytest.fixture(scope="module")
def installed(wheels, tmp_path_factory):
    """version -> a brand-new venv of that CPython with its wheel installed (NumPy from the index)."""
    venvs = {}
    for version, wheel in wheels.items():
        venv = tmp_path_factory.mktemp(f"venv-{version}")
        run(python_of(version), "-m", "venv", str(venv))
        run(str(venv / "bin" / "python"), "-m", "pip", "install", "-q", "--disable-pip-version-check", str(wheel))
        venvs[version] = venv
    return venvs


@pytest.mark.parametrize("version", SUPPORTED)
def test_each_wheel_works_in_a_fresh_venv_of_its_python(version, wheels, installed, tmp_path):
    if version not in wheels:
        pytest.skip(f"no CPython {version} on this machine")
    python = installed[version] / "bin" / "python"
    reported = run(str(python), "-c", "import sys; print('%d.%d' % sys.version_info[:2])", cwd=tmp_path).strip()
    assert reported == version
    package_version = wheels[version].name.split("-")[1]
    assert run(str(python), "-c", SMOKE.format(version=package_version), cwd=tmp_path).strip() == "ok"


# The newest CPython with wheels of the oldest NumPy the package declares (NumPy 1.26: 3.9 to 3.12).
OLDEST_NUMPY_PYTHON = "3.12"


def test_the_oldest_declared_numpy_runs_the_golden_table_and_the_readme(wheels, tmp_path):
    # The declared range is the tested range: its newest end in every other venv here (pip takes the
    # newest NumPy), its oldest end here, on the wheel built against NumPy 2 headers as every wheel is.
    dependencies = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["dependencies"]
    declared = re.fullmatch(r"numpy>=([0-9.]+)", next(item for item in dependencies if item.startswith("numpy")))
    assert declared, dependencies
    minimum = declared.group(1)
    venv = tmp_path / "venv"
    run(python_of(OLDEST_NUMPY_PYTHON), "-m", "venv", str(venv))
    python = str(venv / "bin" / "python")
    run(python, "-m", "pip", "install", "-q", "--disable-pip-version-check", "--only-binary=:all:",
        f"numpy=={minimum}", "pytest>=8", str(wheels[OLDEST_NUMPY_PYTHON]))
    reported = run(python, "-c", "import numpy; print(numpy.__version__)", cwd=tmp_path).strip()
    assert tuple(map(int, reported.split("."))) == tuple(map(int, (minimum + ".0").split(".")[:3])), reported
    run(python, "-m", "pytest", "-q", "-p", "no:cacheprovider", "--rootdir", str(ROOT),
        "-c", str(ROOT / "pyproject.toml"),
        str(ROOT / "tests" / "python" / "test_golden_bits.py"),
        str(ROOT / "tests" / "python" / "test_readme.py") + "::test_readme_examples", cwd=tmp_path)


def test_pyright_finds_every_public_symbol_typed(installed, tmp_path):
    # verifytypes reads the environment of the `python` on PATH (--pythonpath does not reach it).
    venv = installed[max(installed)]
    environment = clean_environment(PATH=f"{venv / 'bin'}{os.pathsep}{os.environ['PATH']}", VIRTUAL_ENV=str(venv))
    result = subprocess.run(
        [sys.executable, "-m", "pyright", "--verifytypes", "vendrel_quantum", "--ignoreexternal", "--outputjson"],
        capture_output=True, text=True, cwd=tmp_path, env=environment,
    )
    report = json.loads(result.stdout)["typeCompleteness"]
    assert report["packageRootDirectory"] == str(venv / "lib" / f"python{max(installed)}" / "site-packages" /
                                                 "vendrel_quantum")
    assert report["exportedSymbolCounts"] == {"withKnownType": 13, "withAmbiguousType": 0, "withUnknownType": 0}
    assert report["otherSymbolCounts"]["withUnknownType"] == 0
    assert report["missingFunctionDocStringCount"] == 0 and report["missingClassDocStringCount"] == 0
    assert report["completenessScore"] == 1, report
    assert result.returncode == 0, result.stdout[-4000:]


def test_extras_list_what_the_requirement_files_install():
    # `pip install "vendrel_quantum[sweep]"` must bring what `pip install -r requirements-sweep.txt` does.
    extras = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["optional-dependencies"]
    for extra, path in (("sweep", "requirements-sweep.txt"), ("plot", "requirements-demo.txt")):
        listed = [line.strip() for line in (ROOT / path).read_text().splitlines()
                  if line.strip() and not line.startswith("#")]
        assert set(extras[extra]) <= set(listed), (extra, path)
    assert set(extras["sweep"]) == set(line for line in (ROOT / "requirements-sweep.txt").read_text().splitlines()
                                       if line and not line.startswith("#"))

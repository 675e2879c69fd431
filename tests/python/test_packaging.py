"""Packaging: `make wheel` makes an sdist and a manylinux wheel, and the wheel works in a fresh venv."""

import os
import pathlib
import subprocess
import sys
import tarfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]

SMOKE = """
import pathlib, sysconfig
import numpy as np
import vendrel_quantum as vq
assert vq.__version__ == "{version}"
assert vq.row_major_site_ids(2, 2).tolist() == [[0, 1], [2, 3]]
energy, _, _ = vq.tfim_ground_state(np.zeros((1, 1)), np.array([0.5]))
assert abs(energy + 0.5) < 1e-12
site = pathlib.Path(sysconfig.get_paths()["purelib"]).resolve()
stubs = site / "vendrel_quantum-stubs" / "__init__.pyi"
assert stubs.is_file(), stubs
# SLEEF is loaded from the copy inside the wheel, not from the system.
sleef = {{line.split()[-1] for line in open("/proc/self/maps") if "libsleef" in line}}
assert sleef and all(path.startswith(str(site / "vendrel_quantum.libs")) for path in sleef), sleef
assert pathlib.Path(vq.__file__).resolve().parent == site, vq.__file__
print("ok")
"""


def run(*command, cwd=ROOT):
    # Without PYTHONPATH, which points at the build tree: the fresh venv must import the installed wheel.
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    result = subprocess.run(command, capture_output=True, text=True, cwd=cwd, env=env)
    assert result.returncode == 0, result.stdout[-4000:] + result.stderr[-4000:]
    return result.stdout


def test_sdist_and_wheel_install_into_a_fresh_venv(tmp_path):
    # The script behind `make wheel`, with this interpreter's venv.
    result = subprocess.run(
        [str(ROOT / "tools" / "build-wheel"), str(tmp_path / "dist")], capture_output=True, text=True, cwd=ROOT,
        env={**os.environ, "PYTHON": sys.executable},
    )
    assert result.returncode == 0, result.stdout[-4000:] + result.stderr[-4000:]
    sdists = list((tmp_path / "dist").glob("vendrel_quantum-*.tar.gz"))
    wheels = list((tmp_path / "dist").glob("vendrel_quantum-*.whl"))
    assert len(sdists) == 1 and len(wheels) == 1
    # Repaired: a manylinux tag instead of linux_x86_64, and SLEEF travels inside the wheel.
    platform_tags = wheels[0].name.removesuffix(".whl").split("-")[-1].split(".")
    assert all(tag.startswith("manylinux_") for tag in platform_tags), wheels[0].name
    with tarfile.open(sdists[0]) as sdist:
        names = sdist.getnames()
    assert any(name.endswith("src/python/module.cpp") for name in names)
    assert not any("/.venv/" in name or "/build/" in name for name in names)
    with zipfile.ZipFile(wheels[0]) as wheel:
        files = wheel.namelist()
    assert any(name.startswith("vendrel_quantum.") and name.endswith(".so") for name in files)
    assert "vendrel_quantum-stubs/__init__.pyi" in files
    assert any(name.startswith("vendrel_quantum.libs/libsleef") for name in files), files
    # The licence travels with the wheel, and the metadata says what a package index shows.
    assert any(name.endswith(".dist-info/licenses/LICENSE") or name.endswith(".dist-info/LICENSE") for name in files)
    metadata_name = next(name for name in files if name.endswith(".dist-info/METADATA"))
    with zipfile.ZipFile(wheels[0]) as wheel:
        metadata = wheel.read(metadata_name).decode()
    for line in ("License: MIT", "Classifier: License :: OSI Approved :: MIT License",
                 "Classifier: Programming Language :: Python :: 3.13", "Requires-Python: >=3.11", "Keywords: "):
        assert line in metadata, line

    version = wheels[0].name.split("-")[1]
    venv = tmp_path / "venv"
    run(sys.executable, "-m", "venv", str(venv))
    run(str(venv / "bin" / "python"), "-m", "pip", "install", "-q", "--disable-pip-version-check", str(wheels[0]))
    assert run(str(venv / "bin" / "python"), "-c", SMOKE.format(version=version), cwd=tmp_path).strip() == "ok"

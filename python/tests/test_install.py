"""The installed package finds the installed library on its own."""
import os
import pathlib
import subprocess
import sys

import pytest

BUILD_DIR = os.environ.get("TORVA_BUILD_DIR")


@pytest.mark.skipif(not BUILD_DIR, reason="needs TORVA_BUILD_DIR (set by CTest)")
def test_installed_package_loads_the_installed_library(tmp_path):
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(prefix)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    packages = prefix / "lib" / "python3" / "dist-packages"
    assert (packages / "torva_ctp" / "service.py").exists()
    env = {k: v for k, v in os.environ.items() if k not in ("TORVA_CTP_LIBRARY", "PYTHONPATH")}
    env["PYTHONPATH"] = str(packages)
    code = ("import torva_ctp\n"
            "with torva_ctp.MarketService() as md:\n"
            "    print(torva_ctp.find_library()); print(md.version())\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         timeout=60, env=env, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    library, version = run.stdout.split()
    assert pathlib.Path(library).resolve().is_relative_to(prefix.resolve())
    assert version == "V2026.01.1288"

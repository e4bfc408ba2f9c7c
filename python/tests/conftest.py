"""Shared fixtures: the library under test comes from $TORVA_CTP_LIBRARY (set by CTest)."""
import os
import pathlib
import subprocess
import sys

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("TORVA_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))
TEST_BIN = pathlib.Path(os.environ.get("TORVA_TEST_BIN", SOURCE_DIR / "build" / "native" / "bin"))


@pytest.fixture(scope="session")
def library_path():
    path = os.environ.get("TORVA_CTP_LIBRARY")
    if not path:
        path = str(TEST_BIN / "libtorva_ctp.so")
    if not os.path.exists(path):
        pytest.fail(f"built library missing: {path}")
    return path


def run_isolated(code, timeout=60, new_session=False):
    """Runs a Python snippet in a fresh process (a fresh process-wide session) and
    returns its standard output; the snippet fails the test by raising. new_session
    detaches it from the controlling terminal."""
    env = dict(os.environ)
    env["PYTHONPATH"] = str(SOURCE_DIR / "python") + os.pathsep + env.get("PYTHONPATH", "")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=timeout, env=env, stdin=subprocess.DEVNULL,
                          start_new_session=new_session)
    assert done.returncode == 0, done.stderr
    return done.stdout

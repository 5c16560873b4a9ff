# SPDX-License-Identifier: MIT
# The build's programs: MURN_BUILD_DIR (set by the ctest registration),
# else build/debug of this tree; MURN_RUN, MURN_CTL, MURN_DEMO and
# MURN_SWEEP name single programs.
import atexit
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import pytest


TREE = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("MURN_BUILD_DIR") or TREE / "build" / "debug")
MURN_RUN = os.environ.get("MURN_RUN") or str(BUILD / "tools" / "murn-run" / "murn-run")
MURNCTL = os.environ.get("MURN_CTL") or str(BUILD / "tools" / "murnctl" / "murnctl")
DEMO = os.environ.get("MURN_DEMO") or str(BUILD / "examples" / "demo" / "murn_demo")
MURN_SWEEP = os.environ.get("MURN_SWEEP") or str(BUILD / "tools" / "murn-run" / "murn-sweep")
# The sweep's test clients: a store whose error paths are handled, crash,
# hang or fail; a program of other FIPs.
CLIENTS = BUILD / "tests" / "clients"
SWEEP_CLIENT = str(CLIENTS / "sweep_client")
RUN_CLIENT = str(CLIENTS / "run_client")
PYTHON_DIR = str(TREE / "python")

# The demo runs until stopped, taking no commands of its own (its input is
# empty): every fault comes from the test. Twenty ticks a second.
DEMO_ARGV = [DEMO, "--interactive", "--tick-ms", "20", "--ticks", "1000000"]
DEMO_MODULES = ("sensor", "uplink")

os.environ["MURN_RUN"] = MURN_RUN
# Everything this run writes in temporary directories lies in one that goes
# when it ends: pytest's base temp (tmp_path, of this run and of the pytest
# runs its tests start) and the files of the programs it starts (TMPDIR).
# The programs serve their sockets in a runtime directory of its own, out of
# the listings of other runs on the machine (a program reached through ssh
# is started without it: an ssh session has none).
SCRATCH = tempfile.mkdtemp(prefix="murn-pytest-")
atexit.register(shutil.rmtree, SCRATCH, True)
RUNTIME = os.path.join(SCRATCH, "runtime")
TMP = os.path.join(SCRATCH, "tmp")
os.mkdir(RUNTIME, 0o700)
os.mkdir(TMP, 0o700)
os.environ["XDG_RUNTIME_DIR"] = RUNTIME
os.environ["TMPDIR"] = TMP
tempfile.tempdir = TMP


def pytest_report_header(config):
    return "murn build: %s" % BUILD


@pytest.fixture(scope="session", autouse=True)
def programs():
    for program in (MURN_RUN, MURNCTL, DEMO):
        if not os.access(program, os.X_OK):
            pytest.fail("%s is not built (set MURN_BUILD_DIR to the build tree)" % program)


def environment(**changes):
    """This environment with changes; a value None removes the variable."""
    env = dict(os.environ)
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


@pytest.fixture
def demo(murn_run):
    """The demo under murn-run --serve: its murn.Process."""
    return murn_run(DEMO_ARGV, ready=DEMO_MODULES)


def python_child(code, **kwargs):
    """A Python child running code, with this tree's package importable."""
    env = environment(PYTHONPATH=PYTHON_DIR + os.pathsep + os.environ.get("PYTHONPATH", ""))
    return subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE, text=True, **kwargs)


def until(check, timeout=10.0, every=0.02):
    """Polls check() until it is true; its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(every)

# SPDX-License-Identifier: MIT
"""pytest plugin: programs run under `murn-run --serve` for a test.

    def test_retries(murn_run):
        proc = murn_run(["./service"])          # a murn.Process
        proc.enable("sensor", 2, action="fail", repeat=1)
        proc.wait("sensor", 2)

    @pytest.mark.murn_arm("enable sensor 2 action=fail repeat=1")
    def test_first_read_fails(murn_run): ...

Each program is stopped and reaped after its test; when the test fails, its
output and its debug log (/log/libmurn.<pid>) are added to the report.
murn-run is --murn-run PATH, else $MURN_RUN, else murn-run on PATH.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

from .errors import CommandError, ConnectError, ConnectionLost
from .locate import LOG_PATH, socket_of
from .process import Process
from .replies import log_entries

# How long a program has to stop after SIGTERM before it is killed.
STOP_GRACE = 5.0
# The last entries of a program's debug log that a failed test's report shows.
LOG_ENTRIES = 200


def pytest_addoption(parser):
    group = parser.getgroup("murn", "murn fault injection")
    group.addoption("--murn-run", dest="murn_run", metavar="PATH", default=None,
                    help="the murn-run program (default: $MURN_RUN, else murn-run on PATH)")


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "murn_arm(line, ...): start-up lines (enable commands) given as --arm to each program "
        "the murn_run fixture starts in the test")


def _children(pid):
    """The processes whose parent is pid."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        # the command in parentheses may hold anything: the fields follow its last ')'
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 1 and int(fields[1]) == pid:
            found.append(int(name))
    return found


class Run:
    """One program under murn-run: murn-run's own process (`runner`), the
    program's pid, where its output goes."""

    def __init__(self, argv, runner, output_path):
        self.argv = argv
        self.runner = runner
        self.output_path = output_path
        self.pid = None
        self.process = None

    def output(self):
        try:
            with open(self.output_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def log(self, last=None):
        """The program's debug log, one entry a line; with `last`, only the
        last so many entries."""
        if self.pid is None:
            return ""
        try:
            with open(LOG_PATH % self.pid, errors="replace") as f:
                entries = log_entries(f.read())
        except OSError:
            return ""
        if last is not None and len(entries) > last:
            entries = ["(%d earlier entries left out)" % (len(entries) - last)] + entries[-last:]
        return "\n".join(entries)

    def wait_served(self, timeout):
        """Until the program serves its socket; its Process."""
        deadline = time.monotonic() + timeout
        why = "it did not start"
        while time.monotonic() < deadline:
            if self.runner.poll() is not None:
                raise ConnectError("%s ended with status %d before serving its socket:\n%s"
                                   % (" ".join(self.argv), self.runner.returncode, self.output()))
            if self.pid is None:
                children = _children(self.runner.pid)
                self.pid = children[0] if children else None
            if self.pid is not None:
                try:
                    socket_of(self.pid)
                    self.process = Process(pid=self.pid, timeout=timeout)
                    return self.process
                except (LookupError, ConnectError) as e:
                    why = str(e)
            time.sleep(0.02)
        raise ConnectError("%s served no control socket within %.1f s (%s):\n%s"
                           % (" ".join(self.argv), timeout, why, self.output()))

    def wait_ready(self, modules, timeout):
        """Until each module went through the console's initialisation: a
        socket served from start-up answers before main() has run."""
        deadline = time.monotonic() + timeout
        for module in modules:
            while True:
                try:
                    self.process.stats(module)
                    break
                except (CommandError, ConnectionLost) as e:
                    if self.runner.poll() is not None:
                        raise ConnectError("%s ended with status %d before initialising module %s:\n%s"
                                           % (" ".join(self.argv), self.runner.returncode, module, self.output()))
                    if time.monotonic() > deadline:
                        raise ConnectError("%s: module %s not initialised within %.1f s (%s):\n%s"
                                           % (" ".join(self.argv), module, timeout, e, self.output()))
                time.sleep(0.02)

    def stop(self):
        """Stops the program (murn-run passes SIGTERM on) and reaps both;
        murn-run's exit status."""
        if self.process is not None:
            self.process.close()
        if self.runner.poll() is None:
            self.runner.send_signal(signal.SIGTERM)
            try:
                self.runner.wait(STOP_GRACE)
            except subprocess.TimeoutExpired:
                if self.pid is not None:
                    try:
                        os.kill(self.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                self.runner.kill()
                self.runner.wait()
        return self.runner.returncode


def murn_run_path(config):
    return config.getoption("murn_run") or os.environ.get("MURN_RUN") or shutil.which("murn-run") or "murn-run"


@pytest.fixture
def murn_run(request, tmp_path):
    """Starts a program under `murn-run --serve [--arm LINE]...` and returns
    its murn.Process once it serves its socket: murn_run(argv, arm=(),
    env=None, timeout=10.0, ready=()). With `ready`, module names, it
    returns once each of them is initialised, so that commands naming them
    are not refused as too early. The test's murn_arm marks add their lines to
    `arm`. The Process has `run`: output() and log() of the program."""
    runs = []
    request.node._murn_runs = runs
    marked = [str(line) for mark in request.node.iter_markers("murn_arm") for line in mark.args]
    runner_path = murn_run_path(request.config)

    def start(argv, arm=(), env=None, timeout=10.0, ready=()):
        argv = [str(a) for a in argv]
        command = [runner_path, "--serve"]
        for line in marked + [str(l) for l in arm]:
            command += ["--arm", line]
        command += ["--"] + argv
        fd, output_path = tempfile.mkstemp(prefix="murn-run-", suffix=".out", dir=str(tmp_path))
        try:
            runner = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=fd, stderr=subprocess.STDOUT,
                                      env=env)
        finally:
            os.close(fd)
        run = Run(command, runner, output_path)
        runs.append(run)
        process = run.wait_served(timeout)
        run.wait_ready([str(m) for m in ready], timeout)
        process.run = run
        return process

    yield start
    for run in runs:
        run.stop()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if not report.failed:
        return
    for run in getattr(item, "_murn_runs", ()):
        name = "murn-run %s" % (run.pid if run.pid is not None else run.runner.pid)
        report.sections.append(("%s: output" % name, run.output()))
        if run.pid is not None:
            report.sections.append(("%s: %s" % (name, LOG_PATH % run.pid), run.log(LOG_ENTRIES)))

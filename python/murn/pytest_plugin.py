# SPDX-License-Identifier: MIT
"""pytest plugin: programs run under murn-run for a test.

    def test_retries(murn_run):
        proc = murn_run(["./service"])          # served: a murn.Process
        proc.enable("sensor", "read_fails", action="fail", repeat=1)
        proc.wait("sensor", "read_fails")

    @pytest.mark.murn_arm("enable kv write_fails action=errno errno=ENOSPC repeat=1")
    def test_full_disk(murn_run):
        ended = murn_run(["./kvstore", "put", "a", "1"], wait=True)   # run to its end
        assert ended.status == 1 and "No space left" in ended.err
        assert ended.count("kv", "write_fails").fired == 1

Each served program is stopped and reaped after its test. A start-up line
that armed nothing (refused, or its module never initialised) fails the
test. When a test fails, the program's output and its debug log
(/log/libmurn.<pid>) are added to the report. murn-run is --murn-run PATH,
else $MURN_RUN, else murn-run on PATH. The plugin's own files (output,
counts) lie in a directory of its own, removed when the session ends.

With --murn-plan PLAN.json (a murn-sweep plan), each run of the plan is a
test, or a parametrisation of the tests that take the murn_sweep_run
fixture; murn.sweep_plan says how they spread over pytest-xdist workers
and boards and merge into one sweep's reports.
"""
import collections
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

from . import sweep_plan
from .errors import CommandError, ConnectError, ConnectionLost
from .locate import LOG_PATH, socket_of
from .process import Process
from .replies import log_entries

# How long a program has to stop after SIGTERM before it is killed.
STOP_GRACE = 5.0
# The last entries of a program's debug log that a failed test's report shows.
LOG_ENTRIES = 200
# murn-run's naming of a start-up line that armed nothing: refused when its
# module was initialised (at once, and again when the program has ended), or
# never run because no module of its name was.
_UNARMED = re.compile(r"^murn-run: .+?: (?:error: .*|module \S+ was never initialised|"
                      r"refused when module \S+ was initialised: .*)$", re.M)
# The counts file murn-run --counts writes, as this plugin reads it.
_COUNTS_HEADER = "murn-run counts 2"

FipCount = collections.namedtuple("FipCount", "module id name armed hits reached fired description")
FipCount.__doc__ = ("One FIP as murn-run counted it when the program ended: armed or not (None when its module "
                    "was never initialised), occasions that reached the console (hits), got past the program's "
                    "comparator (reached), and firings.")


def pytest_addoption(parser):
    group = parser.getgroup("murn", "murn fault injection")
    group.addoption("--murn-run", dest="murn_run", metavar="PATH", default=None,
                    help="the murn-run program (default: $MURN_RUN, else murn-run on PATH)")
    group.addoption("--murn-plan", dest="murn_plan", metavar="PLAN.json", default=None,
                    help="a murn-sweep plan (murn-sweep --plan-out): one test per run, or the runs of the tests "
                    "that take the murn_sweep_run fixture")
    group.addoption("--murn-sweep", dest="murn_sweep", metavar="PATH", default=None,
                    help="the murn-sweep program (default: $MURN_SWEEP, else beside murn-run, else on PATH)")
    group.addoption("--murn-program", dest="murn_program", metavar="PATH", default=None,
                    help="with --murn-plan: the program where the tests run (default: the plan's path)")
    group.addoption("--murn-copy-dir", dest="murn_copy_dir", metavar="DIR", default=None,
                    help="with --murn-plan: where the plan's --copy-dir is where the tests run")
    group.addoption("--murn-json", dest="murn_json", metavar="FILE", default=None,
                    help="with --murn-plan: the merged sweep's JSON document, written at the end of the session")
    group.addoption("--murn-html", dest="murn_html", metavar="FILE", default=None,
                    help="with --murn-plan: the merged sweep's page, written at the end of the session")


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "murn_arm(line, ...): start-up lines (enable commands) given as --arm to each program "
        "the murn_run fixture starts in the test")
    if config.getoption("murn_plan"):
        plan = sweep_plan.PlanRuns(config, murn_run_path(config))
        config.pluginmanager.register(plan, sweep_plan.PLUGIN_NAME)
        if plan.controller and config.pluginmanager.hasplugin("xdist"):
            config.pluginmanager.register(sweep_plan.PlanToWorkers(plan))


def pytest_generate_tests(metafunc):
    if "murn_sweep_run" not in metafunc.fixturenames:
        return
    plan = metafunc.config.pluginmanager.get_plugin(sweep_plan.PLUGIN_NAME)
    if plan is None:
        metafunc.parametrize("murn_sweep_run", [pytest.param(None, marks=pytest.mark.skip(
            reason="no plan to run: pytest --murn-plan PLAN.json"))], indirect=True)
        return
    metafunc.parametrize("murn_sweep_run", range(1, len(plan.runs) + 1),
                         ids=[sweep_plan.run_id(run) for run in plan.runs], indirect=True)


@pytest.fixture
def murn_sweep_run(request):
    """One run of the --murn-plan plan, made by murn-sweep where the test
    runs: a murn.sweep_plan.SweptRun (its outcome, status, reproduction),
    which the test judges (SweptRun.check() fails a crashed or hung one).
    Its document joins the session's merge."""
    plan = request.config.pluginmanager.get_plugin(sweep_plan.PLUGIN_NAME)
    return plan.make(request.param, lambda name, value: request.node.user_properties.append((name, value)))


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


_ESCAPED = {"t": "\t", "n": "\n", "r": "\r"}


def _unescape(field):
    """A counts file's field with its escapes undone: backslash, tab, line
    feed and carriage return as two characters, other control bytes as
    backslash, x and two hex digits."""
    def one(m):
        code = m.group(1)
        return chr(int(code[1:], 16)) if len(code) == 3 else _ESCAPED.get(code, code)
    return re.sub(r"\\(x[0-9a-fA-F]{2}|.)", one, field)


def read_counts(path):
    """The FIPs of a counts file, as FipCount by (module, id)."""
    found = collections.OrderedDict()
    try:
        with open(path, errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return found
    if not lines or lines[0] != _COUNTS_HEADER:
        return found
    for line in lines[1:]:
        fields = line.split("\t", 8)
        if line.startswith("#") or len(fields) != 9:
            continue
        module, fip, name, condition, _, hits, reached, fired, description = fields
        armed = None if condition == "uninitialised" else condition == "armed"
        found[(_unescape(module), int(fip))] = FipCount(_unescape(module), int(fip), _unescape(name) or None, armed,
                                                         int(hits), int(reached), int(fired), _unescape(description))
    return found


class Ended:
    """A program run to its end under murn-run: `status` (murn-run's exit
    status: the program's, 128+N for signal N), `out` and `err` (its
    standard output and error, murn-run's lines among the latter), and
    `counts`, the FIPs as murn-run counted them (FipCount by (module, id))."""

    def __init__(self, argv, status, out, err, counts):
        self.argv = argv
        self.status = status
        self.out = out
        self.err = err
        self.counts = counts

    def count(self, module, fip):
        """The FipCount of FIP `fip` (its id or its name) of `module`."""
        for entry in self.counts.values():
            if entry.module == module and (entry.id == fip if isinstance(fip, int) else entry.name == str(fip)):
                return entry
        raise KeyError("%s counted no FIP %s of module %s" % (" ".join(self.argv), fip, module))

    def __repr__(self):
        return "<murn Ended %s: status %d>" % (" ".join(self.argv), self.status)


class Run:
    """One program under murn-run: murn-run's own process (`runner`), the
    program's pid, where its output goes."""

    def __init__(self, argv, runner, output_path, error_path=None):
        self.argv = argv
        self.runner = runner
        self.output_path = output_path
        self.error_path = error_path
        self.pid = None
        self.process = None
        self.named = set()  # the places of start-up lines already failed for

    @staticmethod
    def _read(path):
        try:
            with open(path, errors="replace") as f:
                return f.read()
        except (OSError, TypeError):
            return ""

    def output(self):
        """What the program (and murn-run) wrote: standard output, then
        standard error when they were kept apart."""
        return self._read(self.output_path) + self._read(self.error_path)

    def unarmed(self):
        """murn-run's lines that name a start-up line that armed nothing."""
        return _UNARMED.findall(self._read(self.error_path or self.output_path))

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


@pytest.fixture(scope="session")
def _murn_files():
    """The plugin's own directory for the session: programs' output and
    counts, out of the tests' tmp_path."""
    path = tempfile.mkdtemp(prefix="murn-pytest-files-")
    yield path
    shutil.rmtree(path, ignore_errors=True)


def _fail_unarmed(run, when):
    """Fails the test when murn-run named a start-up line that armed
    nothing: one line for each, murn-run's last word on it."""
    named = collections.OrderedDict()
    for line in run.unarmed():
        if _place(line) not in run.named:
            named[_place(line)] = line
    run.named.update(named)
    if named:
        pytest.fail("%s: %s, and %d start-up line%s armed nothing:\n%s"
                    % (" ".join(run.argv), when, len(named), "" if len(named) == 1 else "s",
                       "\n".join(named.values())), pytrace=False)


def _place(line):
    """Where murn-run's line says the start-up line was written ("--arm 2")."""
    return line[len("murn-run: "):].split(": ", 1)[0]


def _run_to_end(run, argv, counts_path, timeout):
    try:
        run.runner.wait(timeout)
    except subprocess.TimeoutExpired:
        run.stop()
        pytest.fail("%s did not end within %.1f s:\n%s" % (" ".join(argv), timeout, run.output()), pytrace=False)
    _fail_unarmed(run, "ended")
    return Ended(argv, run.runner.returncode, Run._read(run.output_path), Run._read(run.error_path),
                 read_counts(counts_path))


@pytest.fixture
def murn_run(request, _murn_files):
    """Runs a program under murn-run: murn_run(argv, arm=(), env=None,
    timeout=10.0, ready=(), wait=False). The test's murn_arm marks add their
    lines to `arm`. A start-up line that armed nothing fails the test.

    Served (wait=False): `murn-run --serve`; returns the program's
    murn.Process once it serves its socket, and, with `ready` (module
    names), once each of them is initialised, so that commands naming them
    are not refused as too early. The Process has `run`: output() and log()
    of the program. The program is stopped after the test.

    One-shot (wait=True): runs the program to its end, `timeout` seconds at
    most, and returns an Ended: its exit status, output and counters."""
    runs = []
    request.node._murn_runs = runs
    marked = [str(line) for mark in request.node.iter_markers("murn_arm") for line in mark.args]
    runner_path = murn_run_path(request.config)

    def start(argv, arm=(), env=None, timeout=10.0, ready=(), wait=False):
        argv = [str(a) for a in argv]
        directory = tempfile.mkdtemp(prefix="run-", dir=_murn_files)
        counts_path = os.path.join(directory, "counts")
        command = [runner_path] + (["--counts", counts_path] if wait else ["--serve"])
        for line in marked + [str(l) for l in arm]:
            command += ["--arm", line]
        command += ["--"] + argv
        output_path = os.path.join(directory, "out")
        error_path = os.path.join(directory, "err") if wait else None
        with open(output_path, "w") as out, open(error_path or os.devnull, "w") as err:
            runner = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=err if wait else subprocess.STDOUT, env=env)
        run = Run(command, runner, output_path, error_path)
        runs.append(run)
        if wait:
            return _run_to_end(run, argv, counts_path, timeout)
        process = run.wait_served(timeout)
        run.wait_ready([str(m) for m in ready], timeout)
        if ready:
            _fail_unarmed(run, "started")
        process.run = run
        return process

    yield start
    for run in runs:
        run.stop()
    for run in runs:
        _fail_unarmed(run, "stopped")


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

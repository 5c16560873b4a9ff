# SPDX-License-Identifier: MIT
"""A murn-sweep plan as pytest tests: one test per run of the plan.

    murn-sweep --plan-out plan.json --copy-dir testdata -- ./store_test
    pytest --murn-plan plan.json -n auto --murn-json sweep.json --murn-html sweep.html

Each test is run K of the plan's N, made by `murn-sweep --plan plan.json
--shard K/N` (shard K of as many shards as runs holds run K alone) where
the test runs: a pytest-xdist worker, on this machine or on a board
(--tx ssh=user@board//python=python3). A test fails when its run crashed
or hung. Before its first run, each worker checks the program it runs
against the plan (murn-sweep --check), once. The runs' documents come back
to pytest with their reports, and at the end of the session `murn-sweep
merge` joins them into the reports one sweep of the plan gives
(--murn-json, --murn-html, and the text in the terminal summary).

A test of one's own takes the runs with the fixture murn_sweep_run, whose
value (a SweptRun) it judges:

    def test_no_crash(murn_sweep_run):
        assert murn_sweep_run.outcome != "crashed", murn_sweep_run.reproduce
"""
import json
import os
import shutil
import subprocess
import tempfile

import pytest

# Outcomes that fail a plan's own test, as they make murn-sweep exit 1.
FAILING = ("crashed", "hung")
# The name of the user property that carries a run's document to the
# session that merges them.
PART_PROPERTY = "murn_sweep_part"
# The xdist worker input that carries the plan to workers, which may be on
# machines where the plan's file is not.
PLAN_INPUT = "murn_plan_text"


def run_id(run):
    """A run's test id, M:NAME:OCCASION (M:ID:OCCASION for a FIP without a
    name), as --fip and --rerun name it."""
    return "%s:%s:%d" % (run["module"], run["name"] if run["name"] else run["id"], run["occasion"])


class SweptRun:
    """One run of the plan as murn-sweep made it: `number` (1-based, in the
    plan), `module`, `id`, `name`, `occasion`, `arm` (its enable line),
    `outcome` ("handled", "failed", "crashed", "hung", "not reached"),
    `exit_status`, `signal`, `fired`, `time_ms`, `reproduce` (the command
    that repeats it), and `document`, the shard's JSON document."""

    def __init__(self, number, document):
        self.number = number
        self.document = document
        run = document["runs"][0]
        for key in ("module", "id", "name", "occasion", "arm", "outcome", "exit_status", "signal", "fired",
                    "time_ms", "reproduce"):
            setattr(self, key, run[key])

    @property
    def label(self):
        return "%s:%d%s occasion %d" % (self.module, self.id, " " + self.name if self.name else "", self.occasion)

    @property
    def status(self):
        return self.signal if self.signal else "exit %s" % self.exit_status

    def check(self):
        """Fails the test when the run crashed or hung, with the command
        that repeats it."""
        if self.outcome in FAILING:
            pytest.fail("%s: %s (%s)\nrepeat it with:\n    %s" % (self.label, self.outcome, self.status, self.reproduce),
                        pytrace=False)

    def __repr__(self):
        return "<murn SweptRun %s: %s>" % (self.label, self.outcome)


class PlanRuns:
    """The plan of a session (--murn-plan): its runs as tests, each made on
    the process that runs the test; the parts gathered and merged where the
    session began. Registered as a plugin when --murn-plan is given."""

    def __init__(self, config, murn_run):
        self.config = config
        self.murn_run = murn_run
        self.sweep = config.getoption("murn_sweep") or os.environ.get("MURN_SWEEP") or self._beside_murn_run()
        self.directory = tempfile.mkdtemp(prefix="murn-plan-")
        workerinput = getattr(config, "workerinput", None)
        self.controller = workerinput is None
        given = config.getoption("murn_plan")
        if workerinput is not None and PLAN_INPUT in workerinput:
            self.text, self.name = workerinput[PLAN_INPUT]
        else:
            # The tests' ids start with the plan's path from the root
            # directory, as a test file's do, the same on every worker.
            self.name = os.path.relpath(os.path.abspath(given), str(config.rootpath))
            try:
                with open(given, encoding="utf-8") as f:
                    self.text = f.read()
            except (OSError, UnicodeError) as e:
                raise pytest.UsageError("--murn-plan %s: %s" % (given, e))
        self.plan_file = os.path.join(self.directory, "plan.json")
        with open(self.plan_file, "w", encoding="utf-8") as f:
            f.write(self.text)
        try:
            self.plan = json.loads(self.text)
        except ValueError:
            self.plan = None
        if not isinstance(self.plan, dict) or self.plan.get("format") != "murn-sweep plan":
            raise pytest.UsageError("--murn-plan %s is no murn-sweep plan (murn-sweep --plan-out FILE writes one)"
                                    % given)
        self.runs = self.plan["runs"]
        self.checked = None  # None: not yet; "": agrees; else why not
        self.parts = {}      # run number -> its document, without the plan
        self.merged = None   # the merge's text report or refusal

    def _beside_murn_run(self):
        beside = os.path.join(os.path.dirname(self.murn_run), "murn-sweep")
        return beside if os.path.dirname(self.murn_run) and os.access(beside, os.X_OK) else \
            shutil.which("murn-sweep") or "murn-sweep"

    def _here(self):
        """The options that say where the program and its directory are on
        this machine."""
        words = []
        for option, flag in (("murn_program", "--program"), ("murn_copy_dir", "--copy-dir")):
            if self.config.getoption(option):
                words += [flag, self.config.getoption(option)]
        if self.config.getoption("murn_run"):
            words += ["--murn-run", self.murn_run]
        return words

    def _check(self):
        if self.checked is None:
            done = subprocess.run([self.sweep, "--plan", self.plan_file, "--check"] + self._here(),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            self.checked = "" if done.returncode == 0 else (done.stderr.strip() or "murn-sweep --check ended with "
                                                            "status %d" % done.returncode)
        if self.checked:
            pytest.fail(self.checked, pytrace=False)

    def make(self, number, record):
        """Run `number` of the plan made here: its SweptRun; its document
        handed to `record` for the merge."""
        self._check()
        part = os.path.join(self.directory, "run-%d.json" % number)
        done = subprocess.run([self.sweep, "--plan", self.plan_file, "--shard", "%d/%d" % (number, len(self.runs)),
                               "--no-check", "--json", part, "-q", "-j", "1"] + self._here(),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if done.returncode not in (0, 1) or not os.path.exists(part):
            pytest.fail("murn-sweep could not make run %d (status %d):\n%s" % (number, done.returncode, done.stderr),
                        pytrace=False)
        with open(part, encoding="utf-8") as f:
            document = json.load(f)
        os.remove(part)
        # The plan goes to the merge once, from where the session began.
        document.pop("plan", None)
        record(PART_PROPERTY, json.dumps(document))
        return SweptRun(number, document)

    # Hooks.

    def pytest_collection_modifyitems(self, session, config, items):
        if any("murn_sweep_run" in getattr(item, "fixturenames", ()) for item in items):
            return  # a test of one's own takes the runs
        # Collected as a test file's tests are, and counted with them.
        report = config.hook.pytest_make_collect_report(collector=Plan.from_parent(session, name=self.name,
                                                                                    nodeid=self.name))
        config.hook.pytest_collectreport(report=report)
        items.extend(report.result)

    def pytest_runtest_logreport(self, report):
        if report.when != "call" or not self.controller:
            return
        for name, value in report.user_properties:
            if name == PART_PROPERTY:
                document = json.loads(value)
                self.parts[document["shard"]["index"]] = value

    def pytest_sessionfinish(self, session):
        wanted = [self.config.getoption(o) for o in ("murn_json", "murn_html")]
        if not self.controller or not self.parts:
            return
        paths = []
        for number, text in sorted(self.parts.items()):
            paths.append(os.path.join(self.directory, "part-%d.json" % number))
            with open(paths[-1], "w", encoding="utf-8") as f:
                f.write(text)
        command = [self.sweep, "merge", "--plan", self.plan_file, "--no-times"] + paths
        for flag, path in zip(("--json", "--html"), wanted):
            if path:
                command += [flag, path]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
        self.merged = done.stdout if done.returncode in (0, 1) else done.stderr

    def pytest_terminal_summary(self, terminalreporter):
        if self.merged:
            terminalreporter.section("murn-sweep merge of plan %s" % self.plan["id"])
            terminalreporter.write(self.merged)

    def pytest_unconfigure(self, config):
        shutil.rmtree(self.directory, ignore_errors=True)


class PlanToWorkers:
    """The plan's text handed to each pytest-xdist worker, which may run
    where the plan's file is not."""

    def __init__(self, plan):
        self.plan = plan

    def pytest_configure_node(self, node):
        node.workerinput[PLAN_INPUT] = (self.plan.text, self.plan.name)


class Plan(pytest.Collector):
    """The plan's runs, each a test."""

    def collect(self):
        plan = self.config.pluginmanager.get_plugin(PLUGIN_NAME)
        return [PlanRun.from_parent(self, name=run_id(run), number=number) for number, run in enumerate(plan.runs, 1)]


class PlanRun(pytest.Item):
    """A run of the plan as a test of its own: it fails when the run
    crashed or hung."""

    def __init__(self, *, number, **kwargs):
        super().__init__(**kwargs)
        self.number = number

    def runtest(self):
        plan = self.config.pluginmanager.get_plugin(PLUGIN_NAME)
        plan.make(self.number, lambda name, value: self.user_properties.append((name, value))).check()

    def repr_failure(self, excinfo):
        return str(excinfo.value)

    def reportinfo(self):
        return self.path, None, self.name


PLUGIN_NAME = "murn-plan"

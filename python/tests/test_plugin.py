# SPDX-License-Identifier: MIT
# The pytest plugin: start-up armings, programs stopped and reaped after
# their test, and a failed test's report with the program's output and log.
import os
import subprocess
import sys
import textwrap

import pytest

import murn
from conftest import DEMO, DEMO_ARGV, DEMO_MODULES, MURN_RUN, PYTHON_DIR, environment


@pytest.mark.murn_arm("enable sensor 2 action=fail repeat=1")
def test_marked_lines_and_arm_lines_are_armed_from_start_up(murn_run):
    proc = murn_run(DEMO_ARGV, ready=DEMO_MODULES, arm=["enable uplink 2 action=fail skip=1000000"])
    proc.wait("sensor", 2)
    assert proc.stats("sensor")[2] == murn.FipStats(2, False, 1, 1, 0, "read_fails")
    assert proc.stats("uplink")[2].armed and proc.stats("uplink")[2].fired == 0


def test_a_program_that_ends_before_serving_is_reported(murn_run):
    with pytest.raises(murn.ConnectError) as caught:
        # The socket is served from start-up: the program may serve it for
        # a moment before it parses its options.
        murn_run([DEMO, "--no-such-option"], ready=DEMO_MODULES)
    assert "ended with status 2 before" in str(caught.value)
    assert "usage: murn_demo" in str(caught.value)


def test_ready_waits_for_modules_and_reports_one_that_never_comes(murn_run):
    proc = murn_run(DEMO_ARGV, ready=DEMO_MODULES)
    assert all(proc.stats(m) for m in DEMO_MODULES)
    with pytest.raises(murn.ConnectError) as caught:
        murn_run(DEMO_ARGV, ready=["nosuch"], timeout=0.5)
    assert "module nosuch not initialised within 0.5 s" in str(caught.value)


def test_several_programs_in_one_test(murn_run):
    first, second = murn_run(DEMO_ARGV, ready=DEMO_MODULES), murn_run(DEMO_ARGV, ready=DEMO_MODULES)
    assert first.pid != second.pid
    first.enable("sensor", 2, action="fail")
    assert not second.stats("sensor")[2].armed


INNER = textwrap.dedent('''
    import pytest

    @pytest.mark.murn_arm("enable uplink 2 action=fail repeat=1")
    def test_fails_on_purpose(murn_run, tmp_path_factory):
        proc = murn_run([{demo!r}, "--interactive", "--tick-ms", "20", "--ticks", "1000000"])
        with open({pids!r}, "a") as f:
            f.write("%d %d\\n" % (proc.pid, proc.run.runner.pid))
        proc.wait("uplink", 2)
        assert proc.stats("uplink")[2].fired == 2, "on purpose"
''')


def test_failed_test_report_shows_output_and_log_and_programs_are_reaped(tmp_path):
    pids = tmp_path / "pids"
    (tmp_path / "test_inner.py").write_text(INNER.format(demo=DEMO, pids=str(pids)))
    env = environment(MURN_RUN=None, PYTHONPATH=PYTHON_DIR)
    # -p from the tree, the path as an option
    done = subprocess.run([sys.executable, "-m", "pytest", "-p", "murn.pytest_plugin", "--murn-run", MURN_RUN,
                           "-q", "-p", "no:cacheprovider", str(tmp_path / "test_inner.py")],
                          cwd=str(tmp_path), env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=120)
    out = done.stdout
    assert done.returncode == 1, out
    pid, runner = map(int, pids.read_text().split())
    assert "murn-run %d: output" % pid in out
    assert "murn demo, interactive" in out
    assert "murn-run %d: /log/libmurn.%d" % (pid, pid) in out
    assert "<murn_ctl> armed uplink FIP 2: action 4, repeat 1" in out
    assert "1 failed" in out
    assert not os.path.exists("/proc/%d" % pid) and not os.path.exists("/proc/%d" % runner)


def test_a_one_shot_program_runs_to_its_end(murn_run, tmp_path):
    ended = murn_run([DEMO, "--ticks", "1", "--tick-ms", "0"], wait=True,
                     arm=["enable sensor read_fails action=1 repeat=2 data=sensor=3"])
    assert ended.status == 0, ended.err
    assert "sensor 3: read error, reading lost" in ended.out
    read = ended.count("sensor", "read_fails")
    assert read == ended.count("sensor", 2) and (read.armed, read.fired) == (False, 2)
    assert ended.count("uplink", "send_fails").fired == 0
    # a program that fails keeps its own status
    failed = murn_run([DEMO, "--no-such-option"], wait=True)
    assert failed.status == 2 and "usage: murn_demo" in failed.err
    # the plugin's files are its own, not the test's
    assert list(tmp_path.iterdir()) == []


UNARMED = textwrap.dedent('''
    DEMO = {demo!r}
    SERVED = [DEMO, "--interactive", "--tick-ms", "20", "--ticks", "1000000"]

    def test_one_shot_refused(murn_run):
        murn_run([DEMO, "--ticks", "1", "--tick-ms", "0"], wait=True, arm=["enable sensor 9 action=fail"])

    def test_one_shot_module_never_initialised(murn_run):
        murn_run([DEMO, "--no-such-option"], wait=True, arm=["enable radio 1 action=fail"])

    def test_served_refused(murn_run):
        murn_run(SERVED, ready=["sensor"], arm=["enable sensor read_fail action=fail"])

    def test_served_module_never_initialised(murn_run):
        murn_run(SERVED, ready=["sensor"], arm=["enable radio 1 action=fail"])

    def test_one_shot_that_does_not_end(murn_run):
        murn_run(SERVED, wait=True, timeout=0.5)
''')


def test_a_line_that_armed_nothing_fails_the_test(tmp_path):
    (tmp_path / "test_unarmed.py").write_text(UNARMED.format(demo=DEMO))
    done = subprocess.run([sys.executable, "-m", "pytest", "-p", "murn.pytest_plugin", "--murn-run", MURN_RUN,
                           "-p", "no:cacheprovider", "-rfE", str(tmp_path / "test_unarmed.py")],
                          cwd=str(tmp_path), env=environment(PYTHONPATH=PYTHON_DIR), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=120)
    out = done.stdout
    assert done.returncode == 1, out
    assert "4 failed, 1 passed, 1 error" in out, out  # the last, stopped, fails at its teardown
    assert ("murn-run: --arm 1: refused when module sensor was initialised: error: FIP id 9 out of range 1..3 "
            "of module sensor") in out
    assert "murn-run: --arm 1: module radio was never initialised" in out
    assert "started, and 1 start-up line armed nothing:\nmurn-run: --arm 1: error: module sensor has no FIP " \
           "named 'read_fail'" in out
    assert "ended, and 1 start-up line armed nothing:\nmurn-run: --arm 1: refused when module sensor" in out
    assert "ERROR at teardown of test_served_module_never_initialised" in out
    assert "did not end within 0.5 s" in out

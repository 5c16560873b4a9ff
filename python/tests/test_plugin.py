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
    assert proc.stats("sensor")[2] == murn.FipStats(2, False, 1, 1, 0)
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

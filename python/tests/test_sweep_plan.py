# SPDX-License-Identifier: MIT
# A murn-sweep plan run by the engines board farms use: pytest (a test per
# run, spread over pytest-xdist workers), and GNU parallel running shards on
# two loopback "boards" over ssh. Either way the merge is the single sweep,
# times and addresses aside. The plans are of sweep_client, whose runs are handled,
# crash, hang and fail.
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from conftest import MURN_SWEEP, PYTHON_DIR, RUN_CLIENT, SWEEP_CLIENT, environment
from sshd import Sshd

# The hung run waits this out.
TIMEOUT_MS = "1500"


def sweep(args, cwd):
    done = subprocess.run([MURN_SWEEP] + args, cwd=str(cwd), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=120)
    assert done.returncode in (0, 1), done.stderr
    return done


def campaign(tmp_path, *options):
    """The plan of sweep_client and its single sweep's document, for the
    same options."""
    (tmp_path / "work").mkdir()
    common = ["--copy-dir", str(tmp_path / "work"), "--timeout", TIMEOUT_MS, "-j", "2", "-q"] + list(options)
    sweep(["--plan-out", "plan.json"] + common + ["--", SWEEP_CLIENT], tmp_path)
    sweep(["--json", "single.json"] + common + ["--", SWEEP_CLIENT], tmp_path)
    return tmp_path / "plan.json", tmp_path / "single.json"


def comparable(path):
    """A sweep's document without what differs from run to run of the same
    program: times, and addresses in its processes."""
    def left_out(value):
        if isinstance(value, dict):
            return {k: left_out(v) for k, v in value.items() if k not in ("time_ms", "elapsed_ms", "address")}
        if isinstance(value, list):
            return [left_out(v) for v in value]
        return value
    with open(str(path)) as f:
        return left_out(json.load(f))


def pytest_child(args, cwd, timeout=300):
    """pytest with this tree's plugin, in a directory of no tests of ours."""
    env = environment(PYTHONPATH=PYTHON_DIR, MURN_SWEEP=MURN_SWEEP)
    return subprocess.run([sys.executable, "-m", "pytest", "-p", "murn.pytest_plugin", "-p", "no:cacheprovider",
                           "-o", "addopts="] + args, cwd=str(cwd), env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)


def test_a_plan_as_tests_over_two_xdist_workers(tmp_path):
    pytest.importorskip("xdist", reason="pytest-xdist is not installed (Debian: python3-pytest-xdist)")
    plan, single = campaign(tmp_path)
    done = pytest_child(["-n", "2", "--murn-plan", str(plan), "--murn-json", "merged.json", "--murn-html",
                         "merged.html"], tmp_path)
    out = done.stdout
    assert done.returncode == 1, out
    assert "2 failed, 8 passed" in out
    # one test per run, named as --fip and --rerun name it; the crashed and
    # the hung run fail, with the command that repeats them
    assert "FAILED plan.json::sweepmod:parse_fails:2" in out and "FAILED plan.json::sweepmod:flush_fails:1" in out
    assert "sweepmod:3 parse_fails occasion 2: crashed (SIGSEGV)\nrepeat it with:\n" in out
    assert "murn-run --arm 'enable sweepmod 4 action=fail skip=0 repeat=1' --" in out
    assert "murn-sweep merge of plan " in out
    assert "\nsummary: 10 runs: 7 handled, 1 failed, 1 crashed, 1 hung, 0 not reached\n" in out
    assert comparable(tmp_path / "merged.json") == comparable(single)
    assert (tmp_path / "merged.html").stat().st_size > 0


OWN_TEST = textwrap.dedent('''
    def test_no_crash(murn_sweep_run):
        assert murn_sweep_run.outcome != "crashed", murn_sweep_run.reproduce
''')


def test_a_test_of_ones_own_takes_the_runs(tmp_path):
    plan, _ = campaign(tmp_path, "--fip", "sweepmod:parse_fails")
    (tmp_path / "test_own.py").write_text(OWN_TEST)
    done = pytest_child(["--murn-plan", str(plan), "-v", "test_own.py"], tmp_path)
    assert done.returncode == 1, done.stdout
    assert "test_own.py::test_no_crash[sweepmod:parse_fails:1] PASSED" in done.stdout
    assert "test_own.py::test_no_crash[sweepmod:parse_fails:2] FAILED" in done.stdout
    assert "1 failed, 2 passed" in done.stdout
    # without a plan, nothing to run
    unplanned = pytest_child(["-rs", "test_own.py"], tmp_path)
    assert unplanned.returncode == 0, unplanned.stdout
    assert "no plan to run: pytest --murn-plan PLAN.json" in unplanned.stdout


def test_every_run_fails_where_the_program_disagrees_with_the_plan(tmp_path):
    plan, _ = campaign(tmp_path, "--fip", "sweepmod:parse_fails")
    done = pytest_child(["--murn-plan", str(plan), "--murn-program", RUN_CLIENT], tmp_path)
    assert done.returncode == 1, done.stdout
    assert "3 failed" in done.stdout
    assert ("%s does not agree with plan %s: FIP sweepmod:3 parse_fails of the plan is not declared here"
            % (RUN_CLIENT, json.loads(plan.read_text())["id"])) in done.stdout
    broken = tmp_path / "broken.json"
    broken.write_text("{}")
    refused = pytest_child(["--murn-plan", str(broken)], tmp_path)
    assert refused.returncode == 4, refused.stdout
    assert "--murn-plan %s is no murn-sweep plan" % broken in refused.stdout


@pytest.fixture
def boards(tmp_path):
    """Two sshd on 127.0.0.2 and 127.0.0.3, as an ssh_config file that
    names them board1 and board2."""
    servers = []
    entries = []
    for n, address in enumerate(("127.0.0.2", "127.0.0.3"), 1):
        directory = tmp_path / ("board%d" % n)
        directory.mkdir()
        server = Sshd(directory, address)
        why = server.start()
        servers.append(server)
        if why is not None:
            for started in servers:
                started.stop()
            pytest.skip("no sshd on %s: %s" % (address, why))
        entries.append(server.config_entry("board%d" % n))
    config = tmp_path / "ssh_config"
    config.write_text("".join(entries))
    yield config
    for server in servers:
        server.stop()


def test_shards_on_two_boards_with_gnu_parallel(tmp_path, boards):
    for program in ("parallel", "rsync"):
        if shutil.which(program) is None:
            pytest.skip("%s is not installed (Debian: %s)" % (program, program))
    plan, single = campaign(tmp_path)
    (tmp_path / "boards.txt").write_text("board1\nboard2\n")
    # As on real boards: the plan sent to each, every shard in a directory
    # of its own there, its document brought back, nothing left behind.
    remote = tmp_path / "remote"
    done = subprocess.run(["parallel", "--will-cite", "--ssh", "ssh -F %s" % boards, "--sshloginfile", "boards.txt",
                           "-j", "1", "--joblog", "jobs.log", "--workdir", "%s/{}" % remote, "--transferfile",
                           "plan.json", "--return", "part-{}.json", "--cleanup",
                           MURN_SWEEP, "--plan", "plan.json", "--shard", "{}/2", "--json", "part-{}.json", "-q",
                           ":::", "1", "2"],
                          cwd=str(tmp_path), env=environment(HOME=str(tmp_path)), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    # one shard holds the crashed and the hung run: GNU parallel counts it failed
    assert done.returncode == 1, done.stderr
    jobs = [line.split("\t") for line in (tmp_path / "jobs.log").read_text().splitlines()[1:]]
    assert sorted(job[1] for job in jobs) == ["board1", "board2"]
    assert not remote.exists()
    merged = sweep(["merge", "part-1.json", "part-2.json", "--json", "merged.json"], tmp_path)
    assert merged.returncode == 1
    assert comparable(tmp_path / "merged.json") == comparable(single)

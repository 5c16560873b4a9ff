# SPDX-License-Identifier: MIT
# The console over murnctl --bridge: through a throwaway sshd on a loopback
# port where one can be started, and always through a pipe that runs the
# same bridge (pipe_ssh.py). murnctl -H and the client's host= both.
import os
import signal
import subprocess
import sys
import time

import pytest

import murn
from conftest import DEMO_ARGV, DEMO_MODULES, MURNCTL, environment, python_child, until
from sshd import Sshd

HERE = os.path.dirname(os.path.abspath(__file__))


class Transport:
    """How the far end is reached: `ssh` as an argument list, the same as
    MURN_SSH text, the destination."""

    def __init__(self, kind, ssh, host):
        self.kind = kind
        self.ssh = ssh
        self.host = host

    def env(self, **more):
        settings = dict(MURN_SSH=" ".join(self.ssh), MURN_REMOTE_MURNCTL=MURNCTL)
        settings.update(more)
        return environment(**settings)

    def connect(self, pid):
        return murn.connect(pid, host=self.host, ssh=self.ssh, remote_murnctl=MURNCTL)


@pytest.fixture(scope="session")
def sshd(tmp_path_factory):
    server = Sshd(tmp_path_factory.mktemp("sshd"))
    why = server.start()
    if why is not None:
        print("\nnote: no sshd for the bridge's tests (%s): they run through the pipe only" % why)
    yield server if why is None else why
    server.stop()


@pytest.fixture(params=["ssh", "pipe"])
def transport(request, sshd):
    if request.param == "pipe":
        return Transport("pipe", [sys.executable, os.path.join(HERE, "pipe_ssh.py")], "board")
    if isinstance(sshd, str):
        pytest.skip("no sshd could be started, the pipe carries the bridge instead: " + sshd)
    return Transport("ssh", sshd.ssh, sshd.host)


@pytest.fixture
def far_demo(murn_run):
    """The demo where a login shell's murnctl finds it: no XDG_RUNTIME_DIR,
    which an ssh session does not get, so it serves under /tmp/murn-<uid>."""
    return murn_run(DEMO_ARGV, ready=DEMO_MODULES, env=environment(XDG_RUNTIME_DIR=None))


def murnctl(args, env, stdin=None, timeout=60):
    return subprocess.run([MURNCTL] + args, input=stdin, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=timeout)


def test_bridge_arms_a_fault_and_waits_for_it(transport, far_demo):
    with transport.connect(far_demo.pid) as proc:
        assert proc.greeting == "murn console of process %d\n" % far_demo.pid
        print("\n%s: %s" % (transport.kind, proc.enable("sensor", 2, action="fail", repeat=2).strip()))
        reached = proc.wait("sensor", 2, fired=2, timeout=5)
        print("%s: %s" % (transport.kind, reached))
        assert reached.stats.fired == 2
        assert proc.stats("sensor")[2] == murn.FipStats(2, False, 2, 2, 0, "read_fails")
        with pytest.raises(murn.CommandError, match="unknown module 'nope'"):
            proc.enable("nope", 1)
        assert any("armed sensor FIP 2" in entry for entry in proc.log())
    listed = murn.processes(host=transport.host, ssh=transport.ssh, remote_murnctl=MURNCTL)
    assert far_demo.pid in [p.pid for p in listed]


def test_bridge_carries_large_replies_both_ways(transport, far_demo):
    lines = ["enable uplink 2 action=fail data=%s" % ("x" * 20)] * 1000
    with transport.connect(far_demo.pid) as proc:
        reply = proc.apply(lines)
    assert reply.count(" armed uplink FIP 2 ") == 1000 and reply.endswith("applied 1000 lines\n")


def test_bridge_armed_block_disarmed_when_the_test_process_is_killed(transport, far_demo):
    child = python_child(
        "import time, murn\n"
        "proc = murn.connect(%d, host=%r, ssh=%r, remote_murnctl=%r)\n"
        "with proc.armed('uplink', 2, action='fail'):\n"
        "    print('armed', flush=True)\n"
        "    time.sleep(60)\n" % (far_demo.pid, transport.host, transport.ssh, MURNCTL))
    try:
        assert child.stdout.readline() == "armed\n"
        assert far_demo.stats("uplink")[2].armed
        child.send_signal(signal.SIGKILL)
        child.wait(10)
        assert until(lambda: not far_demo.stats("uplink")[2].armed, timeout=20)
    finally:
        child.kill()
        child.wait()


def test_murnctl_over_host(transport, far_demo):
    env = transport.env()
    pid = str(far_demo.pid)
    cases = [
        # args, stdin, exit status, in standard output, in standard error
        ([pid, "stats", "sensor"], None, 0, "FIP 2 read_fails disarmed hits=0", ""),
        ([pid, "enable", "nope", "1"], None, 1, "", "error: unknown module 'nope'"),
        (["-l"], None, 0, pid + "\tmurn_demo\t", ""),
        ([pid], "modules\nstats uplink\n", 0, "Module name: uplink", ""),
        ([str(2 ** 31 - 2), "modules"], None, 2, "", "no process %d" % (2 ** 31 - 2)),
    ]
    for args, stdin, status, out, err in cases:
        done = murnctl(["-H", transport.host] + args, env, stdin)
        assert (done.returncode, out in done.stdout, err in done.stderr) == (status, True, True), (args, done)


def test_murnctl_hold_over_host_keeps_a_session_arming(transport, far_demo):
    held = subprocess.Popen([MURNCTL, "-H", transport.host, "--hold", str(far_demo.pid), "enable", "sensor", "2",
                             "action=fail", "scope=session"], env=transport.env(), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        assert until(lambda: far_demo.stats("sensor")[2].armed, timeout=30)
        held.send_signal(signal.SIGTERM)
        assert held.wait(30) == 0
        assert until(lambda: not far_demo.stats("sensor")[2].armed)
    finally:
        held.kill()
        held.wait()


@pytest.mark.parametrize("host", ["-oProxyCommand=touch pwned", "-p1", "a b", "board\n", "board\t", ""])
def test_murnctl_refuses_a_host_ssh_would_take_for_more(host, tmp_path):
    marker = tmp_path / "ssh ran"
    fake = tmp_path / "ssh"
    fake.write_text("#!/bin/sh\ntouch '%s'\n" % marker)
    fake.chmod(0o755)
    done = murnctl(["-H", host, "1", "stats", "sensor"], environment(MURN_SSH=str(fake)))
    assert done.returncode == 2 and "not a host name" in done.stderr, done
    assert not marker.exists()
    with pytest.raises(ValueError, match="not a host name"):
        murn.connect(1, host=host, ssh=[str(fake)])
    assert not marker.exists()


def test_remote_words_reach_the_remote_shell_quoted(transport, far_demo, tmp_path):
    odd = tmp_path / "it's a dir; touch pwned $(touch pwned2)"
    odd.mkdir()
    os.symlink(MURNCTL, str(odd / "murnctl"))
    env = transport.env(MURN_REMOTE_MURNCTL=str(odd / "murnctl"))
    done = subprocess.run([MURNCTL, "-H", transport.host, str(far_demo.pid), "stats", "uplink"], env=env,
                          cwd=str(tmp_path), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
    assert done.returncode == 0 and "FIP 3 link_down disarmed" in done.stdout, done
    assert not (tmp_path / "pwned").exists() and not (tmp_path / "pwned2").exists()


def test_murnctl_host_that_cannot_be_reached(transport, tmp_path):
    if transport.kind == "pipe":
        refused = tmp_path / "ssh"
        refused.write_text("#!/bin/sh\necho 'ssh: connect to host board port 22: Connection refused' >&2\nexit 255\n")
        refused.chmod(0o755)
        env = transport.env(MURN_SSH=str(refused))
    else:
        closed = transport.ssh[:transport.ssh.index("-p") + 1] + ["1"] + transport.ssh[transport.ssh.index("-p") + 2:]
        env = transport.env(MURN_SSH=" ".join(closed))
    done = murnctl(["-H", transport.host, "1", "modules"], env)
    assert done.returncode == 2 and "murnctl: process 1 on %s hung up" % transport.host in done.stderr, done
    done = murnctl(["-H", transport.host, "-l"], env)
    assert done.returncode == 2 and "could not be run" in done.stderr, done


# ---- murnctl --bridge itself, on pipes ----

def frames(data):
    """The framed replies in a byte stream: [(status, text)]."""
    found = []
    while data:
        header, _, data = data.partition(b"\n")
        status, length = map(int, header.split(b" "))
        found.append((status, data[:length].decode()))
        data = data[length:]
    return found


def test_bridge_answers_what_came_before_the_end_of_its_input(demo):
    bridge = subprocess.run([MURNCTL, "--bridge", str(demo.pid)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=30, input=b"enable sensor 2 action=fail repeat=1\nwait sensor 2 timeout=5000\n")
    assert bridge.returncode == 0, bridge.stderr
    replies = frames(bridge.stdout)
    assert [s for s, _ in replies] == [0, 0, 0]
    assert replies[0][1] == "murn console of process %d\n" % demo.pid
    assert replies[2][1].startswith("reached sensor FIP 2 fired=1: ")


def test_bridge_ends_when_the_process_hangs_up(demo):
    bridge = subprocess.Popen([MURNCTL, "--bridge", str(demo.pid)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    try:
        assert bridge.stdout.read(len("0 29\n")).startswith(b"0 ")
        os.kill(demo.pid, signal.SIGKILL)
        assert bridge.wait(10) == 0
    finally:
        bridge.kill()
        bridge.wait()


@pytest.mark.parametrize("args, message", [
    (["--bridge"], "usage: murnctl --bridge PID"),
    (["--bridge", "abc"], "usage: murnctl --bridge PID"),
    (["--bridge", "1", "2"], "usage: murnctl --bridge PID"),
    (["--bridge", "-s", "/tmp/x", "1"], "--bridge takes a process id only"),
    (["--bridge", str(2 ** 31 - 2)], "murnctl: no process %d" % (2 ** 31 - 2)),
    (["--bridge", str(os.getpid())], "serves no control socket"),
])
def test_bridge_that_cannot_connect_says_why(args, message):
    done = subprocess.run([MURNCTL] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=30)
    assert (done.returncode, done.stdout) == (2, "") and message in done.stderr, done

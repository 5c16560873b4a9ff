# SPDX-License-Identifier: MIT
# Process.armed: the FIP is armed for the block only, however the block ends,
# and a test process killed inside it leaves nothing armed.
import signal
import time

import pytest

import murn
from conftest import DEMO_ARGV, DEMO_MODULES, environment, python_child, until


def test_armed_for_the_block_only(demo):
    with demo.armed("sensor", 2, action="fail", every=2) as reply:
        assert reply.endswith(", until this connection closes\n")
        assert demo.stats("sensor")[2].armed
        demo.wait("sensor", 2, fired=2)
    assert not demo.stats("sensor")[2].armed


def test_disarmed_when_the_block_raises(demo):
    with pytest.raises(KeyError):
        with demo.armed("uplink", 2, action="fail"):
            assert demo.stats("uplink")[2].armed
            raise KeyError("the test failed inside")
    assert not demo.stats("uplink")[2].armed


def test_a_refused_arming_raises_and_leaves_nothing_open(demo):
    with pytest.raises(murn.CommandError, match="unknown module 'sensr'"):
        with demo.armed("sensr", 2, action="fail"):
            pytest.fail("the block ran")
    assert demo.modules() == ["sensor", "uplink"]


def test_disarmed_when_the_test_process_is_killed_inside(demo):
    child = python_child(
        "import sys, time, murn\n"
        "proc = murn.connect(%d)\n"
        "with proc.armed('sensor', 2, action='fail'):\n"
        "    print('armed', flush=True)\n"
        "    time.sleep(60)\n" % demo.pid)
    try:
        assert child.stdout.readline() == "armed\n"
        assert demo.stats("sensor")[2].armed
        child.send_signal(signal.SIGKILL)
        child.wait(10)
        assert until(lambda: not demo.stats("sensor")[2].armed)
        assert until(lambda: any("disarmed sensor FIP 2: session" in e and e.endswith("ended") for e in demo.log()))
    finally:
        child.kill()
        child.wait()


def test_an_arming_held_longer_than_the_idle_limit_stays(murn_run):
    proc = murn_run(DEMO_ARGV, ready=DEMO_MODULES, env=environment(MURN_CTL_IDLE_MS="2500"))
    with proc.armed("uplink", 2, action="fail"):
        time.sleep(5.5)
        assert proc.stats("uplink")[2].armed
    assert not proc.stats("uplink")[2].armed

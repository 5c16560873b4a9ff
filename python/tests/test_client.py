# SPDX-License-Identifier: MIT
# The client against the demo under murn-run --serve: each method as the
# console answers it, the errors it raises, and a connection's end.
import os
import signal
import threading
import time

import pytest

import murn
from conftest import DEMO_ARGV, DEMO_MODULES, environment, until


def test_connect_by_pid_and_by_path_reach_the_same_console(demo):
    assert demo.greeting == "murn console of process %d\n" % demo.pid
    listed = {p.pid: p for p in murn.processes()}
    assert listed[demo.pid].command == "murn_demo"
    with murn.connect(path=listed[demo.pid].path) as by_path:
        assert by_path.greeting == demo.greeting
    with murn.connect(demo.pid, timeout=2.5) as by_pid:
        assert by_pid.modules() == ["sensor", "uplink"]


def test_modules_show_images_handler_and_help(demo):
    assert demo.modules() == ["sensor", "uplink"]
    shown = demo.show("sensor")
    assert "Action ID: 4 -> fail" in shown and "reading a sensor misbehaves" in shown
    assert "walked " in demo.images() and "murn_demo: sensor, uplink" in demo.images()
    assert demo.handler("sensor").startswith("module sensor has a user-input handler")
    assert "wait M ID" in demo.command("help")


def test_enable_wait_stats_disable(demo):
    reply = demo.enable("sensor", 2, action="fail", repeat=2)
    assert reply == 'armed sensor FIP 2 (reading a sensor misbehaves): action 4 "fail", repeat 2\n'
    assert demo.stats("sensor")[2].armed
    result = demo.wait("sensor", 2, fired=2, timeout=5)
    assert (result.counter, result.n, result.stats.fired) == ("fired", 2, 2)
    after = demo.stats("sensor")
    assert list(after) == [2, 3]  # no dummy record
    assert after[2] == murn.FipStats(2, False, 2, 2, 0, "read_fails")  # its repeat is used up
    demo.enable("uplink", 2, action="fail")
    assert demo.wait("uplink", 2, hits=3).stats.hits >= 3
    assert demo.disable("uplink", 2) == "disarmed uplink FIP 2 (sending a reading misbehaves)\n"
    assert not demo.stats("uplink")[2].armed


def test_enable_passes_triggers_options_and_data(demo):
    reply = demo.enable("sensor", 2, action=1, data="sensor=3 by=5", every=2, seed=7)
    assert "every=2" in reply and 'action 1 "read error"' in reply
    assert demo.wait("sensor", 2, fired=1).stats.fired == 1
    demo.disable("sensor", 2)
    assert any("armed sensor FIP 2" in entry for entry in demo.log())


def test_wait_that_times_out_gives_the_counts_reached(demo):
    started = time.monotonic()
    with pytest.raises(murn.WaitTimeout) as caught:
        demo.wait("uplink", 3, fired=1, timeout=0.3)
    assert time.monotonic() - started < 5
    assert isinstance(caught.value, murn.CommandError)
    assert caught.value.message.startswith("error: uplink FIP 3 did not reach fired=1 within 300 ms")
    assert caught.value.message.endswith("; it is disarmed: nothing counts until it is armed")
    assert caught.value.stats == murn.FipStats(3, None, 0, 0, 0)


def test_fips_by_their_names(demo):
    reply = demo.enable("sensor", "read_fails", action="fail", repeat=1)
    assert reply == 'armed sensor FIP 2 (reading a sensor misbehaves): action 4 "fail", repeat 1\n'
    assert demo.wait("sensor", "read_fails", timeout=5).stats.fired == 1
    table = demo.stats("sensor")
    assert table["read_fails"] is table[2] and table[3].name == "drift"
    demo.enable("uplink", "send_fails", action="pause", repeat=1, timeout=10000)
    demo.wait("uplink", "send_fails", timeout=5)
    assert demo.wakeup("uplink", "send_fails") == 1
    assert demo.disable("uplink", "send_fails").startswith("disarmed uplink FIP 2 ")
    with demo.armed("uplink", "link_down"):
        assert demo.stats("uplink")["link_down"].armed
    assert not demo.stats("uplink")["link_down"].armed
    with pytest.raises(murn.CommandError, match="error: module sensor has no FIP named 'read_fail'"):
        demo.enable("sensor", "read_fail", action="fail")
    for bad in ("read-fails", "2 3", "", True):
        with pytest.raises(ValueError):
            demo.enable("sensor", bad, action="fail")


def test_wakeup_releases_a_paused_reader(demo):
    demo.enable("sensor", 2, action="pause", repeat=1, timeout=10000, arg1=3)
    demo.wait("sensor", 2)
    assert demo.stats("sensor")[2].paused == 1
    assert demo.wakeup("sensor", 2) == 1
    assert demo.stats("sensor")[2].paused == 0
    assert demo.wakeup("sensor", 2) == 0


@pytest.mark.parametrize("form", ["list", "text", "file"])
def test_apply_takes_lines_text_or_a_file(demo, form, tmp_path):
    lines = ["# fail twice, then wait for it", "enable sensor 2 action=fail repeat=2",
             "wait sensor 2 fired=2 timeout=5000"]
    scenario = {"list": lines, "text": "\n".join(lines)}.get(form)
    if form == "file":
        scenario = tmp_path / "two.scenario"
        scenario.write_text("\n".join(lines) + "\n")
    reply = demo.apply(scenario)
    assert reply.endswith("applied 2 lines\n")  # the comment is skipped
    assert "line 3: reached sensor FIP 2 fired=2" in reply


def test_apply_refused_whole_names_the_line(demo):
    with pytest.raises(murn.CommandError) as caught:
        demo.apply(["enable uplink 2 action=fail", "enable sensr 2"])
    assert caught.value.message == "error: line 2: unknown module 'sensr'"
    assert not demo.stats("uplink")[2].armed


@pytest.mark.parametrize("call, message", [
    (lambda p: p.enable("nope", 1), "error: unknown module 'nope'"),
    (lambda p: p.enable("sensor", 9), "error: FIP id 9 out of range 1..3 of module sensor"),
    (lambda p: p.enable("sensor", 2, bogus=1), "error: unknown option 'bogus=1' (enable takes "),
    (lambda p: p.enable("sensor", 2, action="nosuch"), "error: module sensor has no action named 'nosuch'"),
    (lambda p: p.stats("nope"), "error: unknown module 'nope'"),
    (lambda p: p.command("frob"), "error: unknown command 'frob' (try help)"),
])
def test_refused_commands_raise_the_consoles_message(demo, call, message):
    with pytest.raises(murn.CommandError) as caught:
        call(demo)
    assert caught.value.message.startswith(message)
    assert caught.value.status == 1
    # the connection goes on
    assert demo.modules() == ["sensor", "uplink"]


@pytest.mark.parametrize("call", [
    lambda p: p.command("stats sensor\nenable sensor 2 action=fail"),
    lambda p: p.enable("sensor 2", 1),
    lambda p: p.enable("sensor", 2, action="fail", data="a\nenable uplink 2"),
    lambda p: p.wait("sensor", 2, fired=1, hits=1),
])
def test_what_would_make_another_line_is_refused_before_sending(demo, call):
    with pytest.raises(ValueError):
        call(demo)
    assert not demo.stats("uplink")[2].armed


def test_connect_errors(demo):
    with pytest.raises(murn.ConnectError, match="no process"):
        murn.connect(2 ** 31 - 2)
    with pytest.raises(murn.ConnectError, match="serves no control socket"):
        murn.connect(os.getpid())
    for wrong in [dict(), dict(pid=0), dict(pid=-5), dict(pid=2 ** 31), dict(pid="12x"),
                  dict(path="/tmp/x", host="board", pid=1)]:
        with pytest.raises(ValueError):
            murn.connect(**wrong)


def test_connection_lost_when_the_process_dies(demo):
    os.kill(demo.pid, signal.SIGKILL)
    assert until(lambda: demo.run.runner.poll() is not None)
    with pytest.raises(murn.ConnectionLost):
        demo.stats("sensor")
    with pytest.raises(murn.ConnectionLost):
        demo.modules()  # and stays lost


def test_connection_lost_during_a_wait(demo):
    threading.Timer(0.3, os.kill, (demo.pid, signal.SIGKILL)).start()
    with pytest.raises(murn.ConnectionLost):
        demo.wait("uplink", 3, fired=1, timeout=20)


def test_a_connection_hung_up_as_idle_is_taken_again(murn_run):
    proc = murn_run(DEMO_ARGV, ready=DEMO_MODULES, env=environment(MURN_CTL_IDLE_MS="200"))
    time.sleep(0.6)
    assert proc.modules() == ["sensor", "uplink"]
    time.sleep(0.6)
    assert proc.stats("sensor")[2].armed is False

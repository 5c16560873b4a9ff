# SPDX-License-Identifier: MIT
"""Drive murn fault injection points of a running program: its control
socket on this machine, or on another through ssh and the murnctl there.

    import murn
    with murn.connect(pid) as proc:
        proc.enable("sensor", "read_fails", action="fail", repeat=1)   # a FIP by name or id
        proc.wait("sensor", "read_fails", fired=1, timeout=5)
"""
__version__ = "0.1.0"

from .errors import CommandError, ConnectError, ConnectionLost, MurnError, WaitTimeout
from .locate import ServedProcess, parse_listing, served_processes
from .process import Process
from .remote import run_remote
from .replies import FipStats, WaitResult

__all__ = ["connect", "processes", "Process", "FipStats", "WaitResult", "ServedProcess",
           "MurnError", "ConnectError", "ConnectionLost", "CommandError", "WaitTimeout"]


def connect(pid=None, path=None, host=None, timeout=10.0, ssh=None, remote_murnctl=None):
    """A Process for process `pid` (or the socket at `path`) on this machine,
    or for process `pid` on `host` ("[user@]host"): ssh there runs
    `murnctl --bridge PID`. `ssh`: the ssh command as a list (else
    $MURN_SSH, else ssh); `timeout`: seconds for connecting and for each
    reply beyond a wait's own time."""
    return Process(pid, path, host, timeout, ssh, remote_murnctl)


def processes(host=None, ssh=None, remote_murnctl=None):
    """What `murnctl -l` lists: ServedProcess(pid, command, path) for each
    process that serves a control socket here, or on `host`."""
    if host is None:
        return served_processes()
    return parse_listing(run_remote(host, ["-l"], ssh, remote_murnctl))

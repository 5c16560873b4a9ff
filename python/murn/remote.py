# SPDX-License-Identifier: MIT
"""The ssh command that runs murnctl on another machine.

MURN_SSH is the ssh command and its options, split at blanks ("ssh" when
unset); MURN_REMOTE_MURNCTL the murnctl there ("murnctl"). The command runs
without a local shell; the remote words are quoted for the remote one.
"""
import os
import shlex
import subprocess

from .errors import MurnError


def valid_host(host):
    """Whether ssh can only take `host` as its destination."""
    return (isinstance(host, str) and host != "" and not host.startswith("-")
            and all(ord(c) > 0x20 and ord(c) != 0x7f for c in host))


def check_host(host):
    if not valid_host(host):
        raise ValueError("not a host name: %r (it may not be empty, start with '-' "
                         "or hold a blank or control character)" % (host,))
    return host


def ssh_words(ssh=None):
    """The ssh command as a list: `ssh` itself, else MURN_SSH, else ssh."""
    if ssh is None:
        ssh = os.environ.get("MURN_SSH", "").split()
    elif isinstance(ssh, str):
        ssh = ssh.split()
    return list(ssh) if ssh else ["ssh"]


def ssh_argv(host, murnctl_args, ssh=None, remote_murnctl=None):
    """argv that runs `murnctl ARGS...` on host."""
    check_host(host)
    remote = remote_murnctl or os.environ.get("MURN_REMOTE_MURNCTL") or "murnctl"
    command = " ".join(shlex.quote(str(w)) for w in [remote] + list(murnctl_args))
    return ssh_words(ssh) + [host, command]


def run_remote(host, murnctl_args, ssh=None, remote_murnctl=None, timeout=30.0):
    """Runs murnctl on host for its output; its standard output, or
    MurnError with what it said on standard error."""
    argv = ssh_argv(host, murnctl_args, ssh, remote_murnctl)
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise MurnError("%s: %s" % (" ".join(argv), e)) from e
    if done.returncode != 0:
        said = done.stderr.decode(errors="replace").strip()
        raise MurnError("murnctl %s on %s ended with status %d%s" % (
            " ".join(str(w) for w in murnctl_args), host, done.returncode, ": " + said if said else ""))
    return done.stdout.decode(errors="replace")

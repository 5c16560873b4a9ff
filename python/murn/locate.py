# SPDX-License-Identifier: MIT
"""Where this machine's served processes keep their control sockets, as
murnctl looks for them: $XDG_RUNTIME_DIR/murn when that directory is
private, then /tmp/murn-<uid>; DIR/<pid>/ctl.sock."""
import collections
import os
import stat

SOCKET_FILE = "ctl.sock"
LOG_PATH = "/log/libmurn.%d"

ServedProcess = collections.namedtuple("ServedProcess", "pid command path")


def _private_dir(path):
    try:
        st = os.lstat(path)
    except OSError:
        return False
    return stat.S_ISDIR(st.st_mode) and st.st_uid == os.geteuid() and st.st_mode & 0o077 == 0


def _is_socket(path):
    try:
        return stat.S_ISSOCK(os.lstat(path).st_mode)
    except OSError:
        return False


def bases(owner=None):
    found = []
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/") and _private_dir(runtime):
        found.append(os.path.join(runtime, "murn"))
    found.append("/tmp/murn-%d" % os.geteuid())
    if owner is not None and owner != os.geteuid():
        found.append("/tmp/murn-%d" % owner)
    return found


def process_owner(pid):
    try:
        return os.stat("/proc/%d" % pid).st_uid
    except OSError:
        return None


def socket_of(pid):
    """The control socket of process pid; LookupError with the reason."""
    owner = process_owner(pid)
    if owner is None:
        raise LookupError("no process %d" % pid)
    looked = []
    for base in bases(owner):
        path = os.path.join(base, str(pid), SOCKET_FILE)
        if _is_socket(path):
            return path
        looked.append(path)
    raise LookupError("process %d serves no control socket (looked for %s): start the program under "
                      "murn-run --serve, or have it call murn_ctl_serve" % (pid, ", ".join(looked)))


def _command(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().rstrip("\n")
    except OSError:
        return "?"


def served_processes():
    """The processes of this machine that serve a control socket, by pid."""
    all_bases = bases()
    if os.geteuid() == 0:
        # root reaches every user's processes
        try:
            all_bases += ["/tmp/" + n for n in os.listdir("/tmp")
                          if n.startswith("murn-") and n[5:].isdigit()]
        except OSError:
            pass
    found = {}
    for base in sorted(set(all_bases)):
        try:
            names = os.listdir(base)
        except OSError:
            continue
        for name in names:
            if not name.isdigit() or name.startswith("0"):
                continue
            pid = int(name)
            path = os.path.join(base, name, SOCKET_FILE)
            if _is_socket(path) and process_owner(pid) is not None:
                found.setdefault(pid, ServedProcess(pid, _command(pid), path))
    return [found[p] for p in sorted(found)]


def parse_listing(text):
    """murnctl -l's lines: "PID<TAB>COMMAND<TAB>PATH"."""
    listed = []
    for line in text.splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and fields[0].isdigit():
            listed.append(ServedProcess(int(fields[0]), fields[1], fields[2]))
    return listed

# SPDX-License-Identifier: MIT
"""A served process, driven through its console."""
import contextlib
import os
import re
import threading

from . import replies
from .connection import OK, REFUSED, Connection
from .errors import CommandError, ConnectError, ConnectionLost, WaitTimeout
from .locate import LOG_PATH, socket_of
from .remote import run_remote

# What a wait takes when not told: the console's own default.
DEFAULT_WAIT = 10.0
# How often an arming held for a block tells the console it is still there,
# well within its idle limit (60 s unless MURN_CTL_IDLE_MS sets another).
KEEPALIVE = 1.0

_CONTROL = re.compile(r"[\x00-\x08\x0a-\x1f\x7f]")


def _word(value, what):
    text = str(value)
    if text == "" or _CONTROL.search(text) or " " in text or "\t" in text:
        raise ValueError("%s must be one word without control characters: %r" % (what, value))
    return text


_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")


def fip_word(fip):
    """A FIP as the console takes it: its id (an int, or a word of digits),
    or the name its FIP_DECLARE gives it (a C identifier)."""
    if isinstance(fip, bool):
        raise ValueError("a FIP is an id or a name, not %r" % (fip,))
    if isinstance(fip, int):
        return str(fip)
    text = str(fip)
    if text.isdigit() or _NAME.match(text):
        return text
    raise ValueError("a FIP is an id or a name (a C identifier), not %r" % (fip,))


def _ms(seconds):
    return max(0, int(round(seconds * 1000)))


def _wait_seconds(line):
    """How long a wait line may take, in seconds; 0 for another line."""
    words = line.split()
    if not words or words[0] != "wait":
        return 0.0
    for w in words[1:]:
        if w.startswith("timeout=") and w[8:].isdigit():
            return int(w[8:]) / 1000.0
    return DEFAULT_WAIT


def enable_line(module, fip, repeat=None, action=None, data=None, **options):
    """The enable command for these arguments; options are the console's
    OPTION=VALUE words (triggers, action parameters, scope)."""
    words = ["enable", _word(module, "module"), fip_word(fip)]
    if repeat is not None:
        words.append("repeat=%d" % int(repeat))
    if action is not None:
        words.append("action=" + _word(action, "action"))
    for key, value in options.items():
        words.append("%s=%s" % (_word(key, "option"), _word(value, key)))
    if data is not None:
        # data= takes the rest of the line, blanks included
        if _CONTROL.search(str(data)):
            raise ValueError("data may hold no control characters: %r" % (data,))
        words.append("data=%s" % data)
    return " ".join(words)


class Process:
    """The console of one served process. Commands return the console's
    reply (parsed where the reply has a form); a refused one raises
    CommandError with the console's message, a lost connection
    ConnectionLost. Timeouts are seconds. A FIP is its id or its name."""

    def __init__(self, pid=None, path=None, host=None, timeout=10.0, ssh=None, remote_murnctl=None):
        if pid is None and path is None:
            raise ValueError("name the process by pid= or its socket by path=")
        if host is not None and (pid is None or path is not None):
            raise ValueError("a remote process is named by its pid, not by a path")
        self.pid = int(pid) if pid is not None else None
        if self.pid is not None and not 0 < self.pid <= 2 ** 31 - 1:
            raise ValueError("not a process id: %r" % (pid,))
        self.path = path
        self.host = host
        self.timeout = timeout
        self._ssh = ssh
        self._remote_murnctl = remote_murnctl
        self._lock = threading.Lock()
        self._conn = self._connect()
        self.greeting = self._conn.greeting

    def _connect(self):
        if self.host is not None:
            return Connection.remote(self.host, self.pid, self._ssh, self._remote_murnctl, self.timeout)
        if self.path is not None:
            return Connection.local(self.path, None, self.timeout)
        try:
            path = socket_of(self.pid)
        except LookupError as e:
            raise ConnectError(str(e)) from None
        return Connection.local(path, self.pid, self.timeout)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        where = " on %s" % self.host if self.host else ""
        return "<murn.Process %s%s>" % (self.pid if self.pid is not None else self.path, where)

    def close(self):
        with self._lock:
            if self._conn is not None:
                self._conn.close()
                self._conn = None

    # ---- the exchange ----

    def _exchange(self, text, line, seconds):
        with self._lock:
            if self._conn is None:
                raise ConnectionLost("the connection to %r is closed" % self)
            if self._conn.pending():
                self._take_again()
            try:
                self._conn.send(text.encode())
                status, reply = self._conn.receive(self.timeout + seconds)
            except ConnectionLost:
                self._conn.close()
                self._conn = None
                raise
        if status != OK:
            message = reply.strip()
            counts = replies.not_reached(message) if line.startswith("wait") else None
            if counts is not None:
                raise WaitTimeout(message, line, status, counts)
            raise CommandError(message, line, status)
        return reply

    def _take_again(self):
        """The console spoke unasked: it hung up on the connection as idle
        and said so, and since such a connection holds nothing of the
        caller's, a new one takes its place. Anything else is a loss."""
        try:
            status, said = self._conn.receive(self.timeout)
        except ConnectionLost:
            status, said = OK, ""
        self._conn.close()
        self._conn = None
        if status != REFUSED or not said.startswith("error: hung up:"):
            raise ConnectionLost("%r hung up%s" % (self, ": " + said.strip() if said else ""))
        try:
            self._conn = self._connect()
        except ConnectError as e:
            raise ConnectionLost("%r hung up as idle, and cannot be reached again: %s" % (self, e)) from None

    def command(self, line, timeout=None):
        """Sends one console line; its reply. `timeout`: the seconds the
        command itself may take beyond an answer (a wait's)."""
        if "\n" in line or _CONTROL.search(line):
            raise ValueError("a command is one line without control characters: %r" % (line,))
        return self._exchange(line + "\n", line, _wait_seconds(line) if timeout is None else timeout)

    # ---- the commands ----

    def enable(self, module, fip, *, repeat=None, action=None, data=None, **triggers):
        return self.command(enable_line(module, fip, repeat, action, data, **triggers))

    def disable(self, module, fip):
        return self.command("disable %s %s" % (_word(module, "module"), fip_word(fip)))

    def show(self, module):
        return self.command("show " + _word(module, "module"))

    def modules(self):
        """The names of the process's modules."""
        return replies.modules(self.command("modules"))

    def stats(self, module):
        """Each FIP's state and counters: a dict of FipStats by FIP id."""
        return replies.stats(self.command("stats " + _word(module, "module")))

    def wait(self, module, fip, fired=None, hits=None, timeout=DEFAULT_WAIT):
        """Until FIP's fired (or hits) counter since its last arming reaches
        the number (fired=1 when neither is given); a WaitResult. When
        `timeout` passes first: WaitTimeout, with the counts reached."""
        if fired is not None and hits is not None:
            raise ValueError("wait takes one of fired= and hits=")
        counter, n = ("hits", hits) if hits is not None else ("fired", 1 if fired is None else fired)
        line = "wait %s %s %s=%d timeout=%d" % (_word(module, "module"), fip_word(fip), counter, int(n), _ms(timeout))
        return replies.reached(self.command(line, timeout))

    def wakeup(self, module, fip):
        """Releases the threads paused at the FIP; how many there were."""
        return replies.released(self.command("wakeup %s %s" % (_word(module, "module"), fip_word(fip))))

    def images(self):
        return self.command("images")

    def handler(self, module):
        return self.command("handler " + _word(module, "module"))

    def apply(self, path_or_lines):
        """Applies a scenario whole: a file's path, a text of lines, or a list
        of lines. Every line is checked first; one refused refuses them all."""
        if isinstance(path_or_lines, (list, tuple)):
            text = "".join(str(l).rstrip("\n") + "\n" for l in path_or_lines)
        elif isinstance(path_or_lines, str) and "\n" in path_or_lines:
            text = path_or_lines
        else:
            with open(os.fspath(path_or_lines)) as f:
                text = f.read()
        if text and not text.endswith("\n"):
            text += "\n"
        lines = text.split("\n")[:-1]
        header = "apply - %d" % len(lines)
        return self._exchange(header + "\n" + text, header, sum(map(_wait_seconds, lines)))

    def log(self):
        """The process's debug log, one entry per item."""
        if self.pid is None:
            raise ValueError("the log is found by the process's pid")
        if self.host is not None:
            text = run_remote(self.host, [str(self.pid), "log"], self._ssh, self._remote_murnctl)
            return [line for line in text.split("\n") if line]
        with open(LOG_PATH % self.pid, errors="replace") as f:
            return replies.log_entries(f.read())

    @contextlib.contextmanager
    def armed(self, module, fip, **options):
        """Arms the FIP for the block, on a connection of its own, and
        disarms it at the block's end however the block ends. The arming
        belongs to that connection (scope=session): should this process die
        inside the block, the console disarms it when the connection ends."""
        options.pop("scope", None)
        line = enable_line(module, fip, scope="session", **options)
        holder = Process(self.pid, self.path, self.host, self.timeout, self._ssh, self._remote_murnctl)
        stop = threading.Event()

        def keep_alive():
            while not stop.wait(KEEPALIVE):
                try:
                    holder.command("")
                except Exception:
                    return

        ticker = threading.Thread(target=keep_alive, name="murn-armed-keepalive", daemon=True)
        try:
            reply = holder.command(line)
            ticker.start()
            yield reply
        finally:
            stop.set()
            if ticker.is_alive():
                ticker.join()
            try:
                holder.disable(module, fip)
            except (CommandError, ConnectionLost):
                pass  # the connection's end disarms it all the same
            finally:
                holder.close()

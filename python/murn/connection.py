# SPDX-License-Identifier: MIT
"""One connection to a console: a byte stream (the socket itself, or ssh
running the remote murnctl's bridge) that carries the greeting and then one
framed reply, "<status> <length>\\n" and that many bytes, per command."""
import os
import select
import socket
import struct
import subprocess
import time

from .errors import ConnectError, ConnectionLost
from .remote import ssh_argv

OK = 0
REFUSED = 2
MAX_REPLY = 16 << 20


class Connection:
    """A stream speaking the console's protocol; `label` names it in errors."""

    def __init__(self, sock, label, child=None):
        self._sock = sock
        self._child = child
        self.label = label
        self.greeting = ""
        self._buffer = b""

    @classmethod
    def local(cls, path, pid=None, timeout=10.0):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(timeout)
        try:
            sock.connect(path)
            if pid is not None:
                # a socket planted at the process's path by another is not it
                cred = sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
                if struct.unpack("3i", cred)[0] != pid:
                    raise ConnectError("%s is not served by process %d" % (path, pid))
        except OSError as e:
            sock.close()
            raise ConnectError("cannot connect to %s: %s" % (path, e.strerror or e)) from e
        except ConnectError:
            sock.close()
            raise
        return cls._greeted(cls(sock, path), timeout)

    @classmethod
    def remote(cls, host, pid, ssh=None, remote_murnctl=None, timeout=10.0):
        """Through `ssh host murnctl --bridge PID`: its standard input and
        output are one end of a socket pair, so both kinds of connection
        are sockets to this side."""
        argv = ssh_argv(host, ["--bridge", str(pid)], ssh, remote_murnctl)
        ours, theirs = socket.socketpair()
        try:
            child = subprocess.Popen(argv, stdin=theirs, stdout=theirs, stderr=subprocess.PIPE,
                                     start_new_session=True)
        except OSError as e:
            ours.close()
            raise ConnectError("cannot run %s: %s" % (argv[0], e)) from e
        finally:
            theirs.close()
        # ssh may take a while to log in
        return cls._greeted(cls(ours, "process %d on %s" % (pid, host), child), max(timeout, 30.0))

    @staticmethod
    def _greeted(conn, timeout):
        try:
            status, text = conn.receive(timeout)
        except ConnectionLost as e:
            said = conn.close()
            raise ConnectError("%s%s" % (e, ": " + said if said else "")) from None
        if status != OK:
            conn.close()
            raise ConnectError("%s turned the connection away: %s" % (conn.label, text.strip()))
        conn.greeting = text
        return conn

    def fileno(self):
        return self._sock.fileno()

    def send(self, data):
        try:
            self._sock.sendall(data)
        except OSError as e:
            raise ConnectionLost("lost %s: %s" % (self.label, e.strerror or e)) from e

    def _more(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            raise ConnectionLost("no reply from %s in time" % self.label)
        self._sock.settimeout(left)
        try:
            chunk = self._sock.recv(65536)
        except socket.timeout:
            raise ConnectionLost("no reply from %s in time" % self.label) from None
        except OSError as e:
            raise ConnectionLost("lost %s: %s" % (self.label, e.strerror or e)) from e
        if not chunk:
            raise ConnectionLost("%s hung up" % self.label)
        self._buffer += chunk

    def receive(self, timeout):
        """One framed reply: (status, text)."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buffer:
            if len(self._buffer) > 32:
                raise ConnectionLost("malformed reply from %s" % self.label)
            self._more(deadline)
        header, _, rest = self._buffer.partition(b"\n")
        fields = header.split(b" ")
        if len(fields) != 2 or not all(f.isdigit() and len(f) <= 10 for f in fields) \
                or int(fields[1]) > MAX_REPLY:
            raise ConnectionLost("malformed reply from %s" % self.label)
        status, length = int(fields[0]), int(fields[1])
        self._buffer = rest
        while len(self._buffer) < length:
            self._more(deadline)
        body, self._buffer = self._buffer[:length], self._buffer[length:]
        return status, body.decode(errors="replace")

    def pending(self):
        """Whether the console sent something unasked (it does so only when
        it hangs up) or the stream ended."""
        if self._buffer:
            return True
        readable, _, _ = select.select([self._sock], [], [], 0)
        return bool(readable)

    def close(self):
        """Closes the stream; for a remote one, what ssh said on its error
        output, once it ended."""
        if self._sock.fileno() >= 0:
            self._sock.close()
        child, self._child = self._child, None
        if child is None:
            return ""
        try:
            _, err = child.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, 9)
            _, err = child.communicate()
        return err.decode(errors="replace").strip()

# SPDX-License-Identifier: MIT
"""A throwaway sshd on a free loopback port for the tests that reach a
machine over ssh (the bridge's, the sweep's boards): its own host key, a
user key, an authorized_keys file and a config, all in one temporary
directory. It listens on one loopback address, 127.0.0.1 unless told
another (127.0.0.2, a second "board")."""
import getpass
import os
import shutil
import socket
import subprocess
import time

SSHD = "/usr/sbin/sshd"


def free_port(address="127.0.0.1"):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((address, 0))
        return s.getsockname()[1]


class Sshd:
    """Started by start(); `ssh` is the client command that reaches it,
    `host` the destination. stop() ends it."""

    def __init__(self, directory, address="127.0.0.1"):
        self.dir = str(directory)
        self.address = address
        self.user = getpass.getuser()
        self.host = "%s@%s" % (self.user, address)
        self.port = free_port(address)
        self.server = None
        self.ssh = None

    def _path(self, name):
        return os.path.join(self.dir, name)

    def _keygen(self, name):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "murn-test", "-f", self._path(name)],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        with open(self._path(name) + ".pub") as f:
            return f.read().strip()

    def start(self):
        """Starts the server and checks a login; None, or why it could not."""
        for program in (SSHD, "ssh", "ssh-keygen"):
            if shutil.which(program) is None:
                return "%s is not installed" % program
        try:
            # the server's privilege separation needs it
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        except OSError as e:
            return "cannot make /run/sshd: %s" % e
        host_key = self._keygen("host_key")
        user_key = self._keygen("user_key")
        with open(self._path("authorized_keys"), "w") as f:
            f.write(user_key + "\n")
        os.chmod(self._path("authorized_keys"), 0o600)
        with open(self._path("known_hosts"), "w") as f:
            f.write("[%s]:%d %s\n" % (self.address, self.port, " ".join(host_key.split()[:2])))
        with open(self._path("sshd_config"), "w") as f:
            f.write("\n".join([
                "Port %d" % self.port,
                "ListenAddress " + self.address,
                "HostKey " + self._path("host_key"),
                "PidFile " + self._path("sshd.pid"),
                "AuthorizedKeysFile " + self._path("authorized_keys"),
                "AllowUsers " + self.user,
                "StrictModes no",
                "UsePAM no",
                "PubkeyAuthentication yes",
                "PasswordAuthentication no",
                "KbdInteractiveAuthentication no",
                "PermitRootLogin prohibit-password",
                "X11Forwarding no",
                "AllowTcpForwarding no",
                "PrintMotd no",
                "LogLevel ERROR",
                "",
            ]))
        self.log = open(self._path("sshd.log"), "w")
        self.server = subprocess.Popen([SSHD, "-D", "-e", "-f", self._path("sshd_config")],
                                       stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.ssh = ["ssh", "-F", "/dev/null", "-p", str(self.port), "-i", self._path("user_key"),
                    "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes",
                    "-o", "UserKnownHostsFile=" + self._path("known_hosts"), "-o", "LogLevel=ERROR"]
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.server.poll() is not None:
                return "sshd ended at once: %s" % self._said()
            try:
                socket.create_connection((self.address, self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        else:
            return "sshd did not listen within 10 s: %s" % self._said()
        login = subprocess.run(self.ssh + [self.host, "true"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, timeout=30)
        if login.returncode != 0:
            return "cannot log in to the test's sshd: %s %s" % (login.stdout.strip(), self._said())
        return None

    def config_entry(self, alias):
        """A Host block of an ssh_config file that reaches this server as
        `alias`, for tools that take a host name only (GNU parallel)."""
        return "\n".join([
            "Host " + alias,
            "    HostName " + self.address,
            "    Port %d" % self.port,
            "    User " + self.user,
            "    IdentityFile " + self._path("user_key"),
            "    IdentitiesOnly yes",
            "    BatchMode yes",
            "    StrictHostKeyChecking yes",
            "    UserKnownHostsFile " + self._path("known_hosts"),
            "    LogLevel ERROR",
            "",
        ])

    def _said(self):
        try:
            with open(self._path("sshd.log")) as f:
                return f.read().strip()
        except OSError:
            return ""

    def stop(self):
        if self.server is not None and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()

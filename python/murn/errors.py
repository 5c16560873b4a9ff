# SPDX-License-Identifier: MIT
"""What goes wrong when talking to a process's console."""


class MurnError(Exception):
    """Every error of this package."""


class ConnectError(MurnError):
    """No connection could be made, or the console turned it away."""


class ConnectionLost(MurnError):
    """The connection ended, failed, or brought no reply in time."""


class CommandError(MurnError):
    """The console refused a command; `message` is its own one-line reply."""

    def __init__(self, message, line="", status=1):
        super().__init__(message)
        self.message = message
        self.line = line
        self.status = status


class WaitTimeout(CommandError):
    """A wait whose count was not reached in time; `stats` holds the counts
    reached (a FipStats), when the console gave them."""

    def __init__(self, message, line="", status=1, stats=None):
        super().__init__(message, line, status)
        self.stats = stats

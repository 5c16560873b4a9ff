# SPDX-License-Identifier: MIT
"""The console's replies read into values."""
import collections
import re

FipStats = collections.namedtuple("FipStats", "id armed hits fired paused")
FipStats.__doc__ = "One FIP's line of `stats M`: its id, whether it is armed, and its counters."

WaitResult = collections.namedtuple("WaitResult", "counter n stats")
WaitResult.__doc__ = "A wait that was reached: the counter (hits or fired), its goal, the counts then."

_COUNTS = r"hits=(\d+) fired=(\d+) paused=(\d+)"
_STATS_LINE = re.compile(r"^FIP (\d+) (armed|disarmed) " + _COUNTS + r"$")
_REACHED = re.compile(r"^reached \S+ FIP (\d+) (hits|fired)=(\d+): " + _COUNTS + r"$")
_NOT_REACHED = re.compile(r"FIP (\d+) did not reach .*\(" + _COUNTS + r"\)$")
_MODULE = re.compile(r"^\s*Module name: (\S+)\s*$")
_RELEASED = re.compile(r"^released (\d+) threads? paused")


def stats(text):
    """`stats M`'s reply: a dict of FipStats by FIP id, in the console's order."""
    found = collections.OrderedDict()
    for line in text.splitlines():
        m = _STATS_LINE.match(line)
        if m:
            fip = int(m.group(1))
            found[fip] = FipStats(fip, m.group(2) == "armed", int(m.group(3)), int(m.group(4)), int(m.group(5)))
    return found


def reached(text):
    m = _REACHED.match(text.strip())
    if not m:
        return None
    fip = int(m.group(1))
    counts = FipStats(fip, None, int(m.group(4)), int(m.group(5)), int(m.group(6)))
    return WaitResult(m.group(2), int(m.group(3)), counts)


def not_reached(text):
    """The counts of a wait that timed out, or None for another refusal."""
    m = _NOT_REACHED.search(text.strip())
    if not m:
        return None
    return FipStats(int(m.group(1)), None, int(m.group(2)), int(m.group(3)), int(m.group(4)))


def modules(text):
    return [m.group(1) for m in map(_MODULE.match, text.splitlines()) if m]


def released(text):
    m = _RELEASED.match(text.strip())
    return int(m.group(1)) if m else 0


def log_entries(text):
    """A debug log's entries: each starts with its source's tag."""
    starts = [m.start() for m in re.finditer(r"<(?:libmurn|murn_ctl)> ", text)]
    if not starts or starts[0] != 0:
        starts.insert(0, 0)
    pieces = [text[a:b] for a, b in zip(starts, starts[1:] + [len(text)])]
    return [p.rstrip("\n") for p in pieces if p.strip()]

# SPDX-License-Identifier: MIT
"""The console's replies read into values."""
import collections
import re

FipStats = collections.namedtuple("FipStats", "id armed hits fired paused name", defaults=(None,))
FipStats.__doc__ = ("One FIP's line of `stats M`: its id, whether it is armed, its counters, and the name "
                    "its FIP_DECLARE gives it (None when the console has none).")

WaitResult = collections.namedtuple("WaitResult", "counter n stats")
WaitResult.__doc__ = "A wait that was reached: the counter (hits or fired), its goal, the counts then."

_COUNTS = r"hits=(\d+) fired=(\d+) paused=(\d+)"
_STATS_LINE = re.compile(r"^FIP (\d+)(?: (\w+))? (armed|disarmed) " + _COUNTS + r"$")
_REACHED = re.compile(r"^reached \S+ FIP (\d+) (hits|fired)=(\d+): " + _COUNTS + r"$")
# the counts, then perhaps why waiting longer would not help
_NOT_REACHED = re.compile(r"FIP (\d+) did not reach .*?\(" + _COUNTS + r"\)(?:;.*)?$")
_MODULE = re.compile(r"^\s*Module name: (\S+)\s*$")
_RELEASED = re.compile(r"^released (\d+) threads? paused")


class FipTable(collections.OrderedDict):
    """FipStats by FIP id, in the console's order; a FIP's name finds its
    entry too (table["open_fails"])."""

    def __missing__(self, key):
        if isinstance(key, str):
            for entry in self.values():
                if entry.name == key:
                    return entry
        raise KeyError(key)


def stats(text):
    """`stats M`'s reply: a FipTable (the module's dummy record, which no
    injection point names, is not in it)."""
    found = FipTable()
    for line in text.splitlines():
        m = _STATS_LINE.match(line)
        if m:
            fip = int(m.group(1))
            found[fip] = FipStats(fip, m.group(3) == "armed", int(m.group(4)), int(m.group(5)), int(m.group(6)),
                                  m.group(2))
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

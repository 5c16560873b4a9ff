#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The tables of bench/libc_run.sh: each call's median time plain, under
murn-run --libc and under fiu-run -x (unarmed, and armed never to fire: murn
with the debug log off, and on, where each occasion writes its lines), what
the preload adds to the plain call and murn's beside libfiu's; and the whole
runs' mean times.

    bench/libc_table.py OUT_DIR
"""
import json
import os
import sys


def medians(path):
    """Median real time in ns of each case of a Google Benchmark JSON file
    (the plain time when it ran without repetitions)."""
    with open(path) as f:
        doc = json.load(f)
    out = {}
    for b in doc["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("aggregate_name") == "median" or (b.get("run_type") == "iteration" and name not in out):
            unit = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            out[name] = b["real_time"] * unit
    return out


def calls_table(out_dir):
    ways = ["plain", "murn", "fiu", "murn_armed", "fiu_armed", "murn_armed_log"]
    m = {w: medians(os.path.join(out_dir, f"libc_{w}.json")) for w in ways}
    print("| call | plain | murn-run --libc | fiu-run -x | murn added | libfiu added | murn / libfiu "
          "| armed, never fires: murn (log off) | libfiu | murn / libfiu | murn, log on |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for case in m["plain"]:
        plain = m["plain"][case]
        murn, fiu = m["murn"][case], m["fiu"][case]
        murn_armed, fiu_armed = m["murn_armed"][case], m["fiu_armed"][case]
        logged = m["murn_armed_log"][case]
        print(f"| {case} | {plain:.1f} ns | {murn:.1f} ns | {fiu:.1f} ns | {murn - plain:+.1f} ns "
              f"| {fiu - plain:+.1f} ns | {murn / fiu:.2f} | {murn_armed:.1f} ns | {fiu_armed:.1f} ns "
              f"| {murn_armed / fiu_armed:.2f} | {logged:.1f} ns |")


def runs_table(out_dir):
    print()
    print("| whole run | plain | murn-run --libc | fiu-run -x | strace inject | murn / libfiu |")
    print("|---|---|---|---|---|---|")
    for program in ["gzip", "sqlite3"]:
        path = os.path.join(out_dir, f"libc_runs_{program}.json")
        with open(path) as f:
            results = {r["command"]: r for r in json.load(f)["results"]}
        cells = []
        for way in ["plain", "murn-run --libc", "fiu-run -x", "strace inject"]:
            r = results[way]
            cells.append(f"{r['mean'] * 1e3:.2f} ± {r['stddev'] * 1e3:.2f} ms")
        ratio = results["murn-run --libc"]["mean"] / results["fiu-run -x"]["mean"]
        print(f"| {program} | " + " | ".join(cells) + f" | {ratio:.2f} |")


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    calls_table(sys.argv[1])
    runs_table(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The M x F tables of the scale images, from their Google Benchmark JSON.

    bench/scale_table.py bench/out/scale_8.json bench/out/scale_2048.json ...

Each file is one image's run (murn_bench_scale_<M>, M from the file name) with
aggregates; the tables take the medians. Every murn figure is given with its
ratio to libfiu's peer measured in the same image's run: fiu_fail on a
disabled point for the direct call, fiu_enable + fiu_disable for arm +
disarm. The targets are checked in every cell, never from one.
"""
import json
import re
import statistics
import sys


def medians(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    aggregated, single = {}, {}
    for b in data["benchmarks"]:
        ns = b["real_time"] * scale[b["time_unit"]]
        if b.get("aggregate_name") == "median":
            aggregated[b["run_name"]] = ns
        elif b.get("run_type") == "iteration":
            single.setdefault(b["run_name"], []).append(ns)
    # A run without repetitions (the smoke run) has no aggregates.
    return aggregated or {name: statistics.median(times) for name, times in single.items()}


def figure(ns):
    return f"{ns:.3g}" if ns < 1000 else f"{ns:,.0f}"


def main(paths):
    runs = []
    for path in paths:
        m = re.search(r"scale_(\d+)\.json$", path)
        if not m:
            sys.exit(f"{path}: expected a name scale_<M>.json")
        runs.append((int(m.group(1)), medians(path)))
    runs.sort()

    held_direct = held_arming = 0
    cells_direct = cells_arming = 0
    print("Disarmed direct call at M x F, ns (ratio to fiu_fail disabled, same run):\n")
    print("| M | F = 4 | F = 64 | F = 1024 | `fiu_fail` disabled | arm + disarm | "
          "libfiu enable + disable | arm + disarm / libfiu |")
    print("|---|---|---|---|---|---|---|---|")
    for m, t in runs:
        fiu = t["fiu_fail_disabled"]
        cells = []
        for f in (4, 64, 1024):
            ns = t[f"direct_disarmed/F{f}"]
            cells.append(f"{figure(ns)} ({ns / fiu:.2f})")
            cells_direct += 1
            held_direct += ns < fiu
        arm, fiu_arm = t["arm_disarm"], t["fiu_enable_disable"]
        cells_arming += 1
        held_arming += arm < fiu_arm
        print(f"| {m:,} | {' | '.join(cells)} | {figure(fiu)} | {figure(arm)} | {figure(fiu_arm)} | "
              f"{arm / fiu_arm:.2f} |")
    print(f"\nDirect call below fiu_fail: {held_direct} of {cells_direct} cells; "
          f"arm + disarm below libfiu's: {held_arming} of {cells_arming} rows.\n")

    print("Reports at scale, ms (M modules of two FIPs ahead of the targets):\n")
    print("| M | roots | `fip_show_modules` | `fip_show` 10,000 FIPs | `fip_show` 100,000 FIPs | 100,000 / 10,000 |")
    print("|---|---|---|---|---|---|")
    for m, t in runs:
        small, large = t["show_module/F10000"], t["show_module/F100000"]
        print(f"| {m:,} | {m + 5:,} | {t['show_modules'] / 1e6:.3g} | {small / 1e6:.3g} | {large / 1e6:.3g} | "
              f"{large / small:.1f} |")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The ratios of the console's cases beside libfiu's, from the medians of
murn_bench_builtins' JSON output (bench/run.sh): usage builtins_table.py FILE."""
import json
import sys


def medians(path):
    runs = json.load(open(path))["benchmarks"]
    out = {}
    for r in runs:
        if r.get("run_type") == "aggregate" and r.get("aggregate_name") != "median":
            continue
        name = r.get("run_name", r["name"])
        if r.get("run_type") == "aggregate" or name not in out:
            out[name] = r["real_time"]
    return out


def main():
    m = medians(sys.argv[1])
    rows = [
        ("built-in comparator's own cost (ns)", None, None, None),
        ("a built-in firing (fail, prob=100, every=1) / fiu_enable_random p = 1", "builtins/fails",
         "libfiu/enable_random_p1", 1.2),
        ("an arg1= filter that never matches / fiu_enable_random p = 0", "builtins/filtered_out",
         "libfiu/enable_random_p0", 1.2),
        ("a skip= never reached / fiu_enable_random p = 0", "builtins/skipped", "libfiu/enable_random_p0", 1.2),
        ("the filter and a skip= / fiu_enable_random p = 0", "builtins/filtered_and_skipping",
         "libfiu/enable_random_p0", 1.2),
        ("murn_ctl_exec enable + disable, console module / fiu_rc_string",
         "console/exec_enable_disable/console_module", "libfiu/rc_string_enable_disable", 1.0),
        ("murn_ctl_exec enable + disable, plain module / fiu_rc_string",
         "console/exec_enable_disable/plain_module", "libfiu/rc_string_enable_disable", 1.0),
    ]
    print("\nBuilt-ins and console (real time, medians of this run):")
    for label, a, b, limit in rows:
        if a is None:
            own = m.get("builtins/client_comparator_rejects", 0) - m.get("plain/client_comparator_rejects", 0)
            print(f"  {label:72s} {own:8.2f}   target <= 5: {'holds' if own <= 5 else 'DOES NOT HOLD'}")
            continue
        if a in m and b in m and m[b] > 0:
            r = m[a] / m[b]
            print(f"  {label:72s} {r:8.2f}   target <= {limit:g}: {'holds' if r <= limit else 'DOES NOT HOLD'}")


main()

#!/usr/bin/env python3
"""Merges the JSON output of the benchmark programs into one table: median, min and max of
the repetitions for every measured figure, with the goal beside it where there is one."""
import json
import re
import sys
from collections import OrderedDict

# (benchmark, figure): (comparison, limit, goal text)
GOALS = {
    ("BM_PlayingFootprint", "cpu_ratio"): ("<=", 1.05, "<= 1.05 x bare playbin"),
    ("BM_PlayingFootprint", "svc_anon_mib"): ("<=", 16, "<= 16 MiB"),
    ("BM_StartUp", "accept_ms"): ("<", 150, "< 150 ms"),
    ("BM_OnConnect/10000", "sequence_ms"): ("<", 20, "< 20 ms"),
    ("BM_BroadcastFanOut/50", "take_to_last_ms"): ("<", 1, "< 1 ms"),
    ("BM_BroadcastFanOut/1000", "take_to_last_ms"): ("<", 20, "< 20 ms"),
    ("BM_BroadcastFanOut/50", "saved_to_last_ms"): ("<", 1, "< 1 ms (broadcast part)"),
    ("BM_BroadcastFanOut/1000", "saved_to_last_ms"): ("<", 20, "< 20 ms (broadcast part)"),
    ("BM_IdleClients/1000", "received_broadcast"): (">=", 1000, "all 1000"),
    ("BM_IdleClients/1000", "rss_kib_per_conn"): ("<", 64, "< 64 KiB"),
    ("BM_CommandSingle", "take_to_echo_ms"): ("<", 1, "< 1 ms"),
    ("BM_CommandSingle", "saved_to_echo_ms"): ("<", 1, "< 1 ms (after the save)"),
    ("BM_CommandBurst20", "worst_take_to_echo_ms"): ("<", 1, "< 1 ms"),
    ("BM_CommandBurst20", "worst_saved_to_echo_ms"): ("<", 1, "< 1 ms (after the save)"),
    ("BM_ClientFolderList/10000", "shown_ms"): ("<", 100, "< 100 ms"),
    ("BM_ClientFolderList/10000", "shown_cpu_ms"): ("<", 100, "< 100 ms (CPU)"),
}


def load(paths):
    runs = OrderedDict()  # name -> {stat: {figure: value}}
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError) as error:
            print(f"(no results in {path}: {error})", file=sys.stderr)
            continue
        for b in data.get("benchmarks", []):
            name = re.sub(r"/(iterations|repeats|manual_time|real_time).*$", "",
                          b.get("run_name", b["name"]))
            entry = runs.setdefault(name, {})
            if b.get("error_occurred"):
                entry["error"] = b.get("error_message", "error")
                continue
            figures = {k: v for k, v in b.items() if isinstance(v, (int, float))
                       and k not in ("family_index", "per_family_instance_index",
                                     "repetitions", "repetition_index", "threads",
                                     "iterations", "real_time", "cpu_time")}
            if b.get("run_type") == "aggregate":
                entry[b["aggregate_name"]] = figures
            else:
                # A single repetition has no aggregates: it is its own median, min and max.
                entry.setdefault("runs", []).append(figures)
    for entry in runs.values():
        if "median" not in entry and entry.get("runs"):
            rows = entry["runs"]
            for stat, pick in (("median", lambda v: sorted(v)[len(v) // 2]), ("min", min),
                               ("max", max)):
                entry[stat] = {k: pick([r[k] for r in rows]) for k in rows[0]}
    return runs


def check(op, value, limit):
    return {"<=": value <= limit, "<": value < limit, ">=": value >= limit}[op]


def main(paths):
    runs = load(paths)
    rows = []
    verdicts = []
    for name, entry in runs.items():
        if "error" in entry and "median" not in entry:
            rows.append((name, "ERROR: " + entry["error"], "", "", "", "", ""))
            continue
        med, lo, hi = entry.get("median", {}), entry.get("min", {}), entry.get("max", {})
        reps = len(entry.get("runs", [])) or None
        for figure in med:
            goal = GOALS.get((name, figure))
            verdict = ""
            if goal:
                ok = check(goal[0], med[figure], goal[1])
                verdict = "met" if ok else "MISSED"
                verdicts.append((name, figure, verdict))
            rows.append((name, figure, f"{med[figure]:.3f}", f"{lo.get(figure, 0):.3f}",
                         f"{hi.get(figure, 0):.3f}", goal[2] if goal else "", verdict))
    # Figures that compare benchmarks with each other.
    conn = {n: runs[n]["median"].get("sequence_ms") for n in runs
            if n.startswith("BM_OnConnect/") and "median" in runs[n]}
    if conn.get("BM_OnConnect/10000") and conn.get("BM_OnConnect/100000"):
        growth = conn["BM_OnConnect/100000"] / conn["BM_OnConnect/10000"]
        ok = growth <= 15
        rows.append(("BM_OnConnect 10000->100000", "growth (x, 10 = linear)", f"{growth:.2f}",
                     "", "", "<= 15 (linear)", "met" if ok else "MISSED"))
    dec = runs.get("BM_Mp3Decoders", {}).get("median", {})
    play = runs.get("BM_PlayingFootprint", {}).get("median", {})
    if dec and play:
        cheaper = "mpg123" if dec["mpg123_ms_per_s"] <= dec["avdec_ms_per_s"] else "libav"
        used = "mpg123" if play.get("svc_uses_mpg123") else (
            "libav" if play.get("svc_uses_libav") else "?")
        rows.append(("BM_Mp3Decoders", "decoder the service uses", used, "", "",
                     f"the cheaper: {cheaper}", "met" if used == cheaper else "MISSED"))
    headers = ("benchmark", "figure", "median", "min", "max", "goal", "")
    widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(len(headers))]
    line = lambda r: "  ".join(str(c).ljust(w) if i < 2 or i > 4 else str(c).rjust(w)
                               for i, (c, w) in enumerate(zip(r, widths))).rstrip()
    print(line(headers))
    print(line(tuple("-" * w for w in widths)))
    for r in rows:
        print(line(r))


if __name__ == "__main__":
    main(sys.argv[1:])

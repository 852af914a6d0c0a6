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
    ("BM_PlayingFootprint", "cpu_over_mpd"): ("<=", 1.0, "<= 1 x MPD"),
    ("BM_LoudnessAnalysis", "cpu_s_per_hour"): ("<=", 60, "<= 60 s per hour of audio"),
    ("BM_LevellingPlayingCpu", "on_over_off"): ("<=", 1.1, "<= 1.1 x levelling off"),
    ("BM_CommandBesideMpd", "svc_vol_echo_median_ms"): ("<=", 3, "<= 3 ms"),
    ("BM_Fleet/1000", "group_cmd_answered"): (">=", 1000, "all 1000"),
    ("BM_Fleet/1000", "group_cmd_worst_ms"): ("<", 2000, "< 2 s"),
    ("BM_Fleet/1000", "all_online_again_s"): ("<", 30, "< 30 s after the broker's return"),
    ("BM_Fleet/1000", "played_lost"): ("<=", 0, "0 lost"),
    ("BM_Fleet/1000", "link_idle_cpu_worst_pct"): ("<", 0.05, "< 0.05 % of a core"),
    ("BM_Fleet/1000", "link_rss_mib"): ("<", 8, "< 8 MiB"),
}
for kind in ("wav", "mp3"):
    GOALS[("BM_TrackGapBesideMpd/" + kind, "svc_gap_median_ms")] = ("<=", 20, "<= 20 ms")
    GOALS[("BM_TrackGapBesideMpd/" + kind, "svc_gap_worst_ms")] = ("<=", 40, "<= 40 ms")


def load(paths, context=None):
    runs = OrderedDict()  # name -> {stat: {figure: value}}
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError) as error:
            print(f"(no results in {path}: {error})", file=sys.stderr)
            continue
        if context is not None:
            context.update(data.get("context", {}))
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


def beside_mpd(runs, version):
    """The service's figures and MPD's side by side, medians of the repetitions."""
    play = runs.get("BM_PlayingFootprint", {}).get("median", {})
    cmd = runs.get("BM_CommandBesideMpd", {}).get("median", {})
    gaps = {kind: runs.get("BM_TrackGapBesideMpd/" + kind, {}).get("median", {})
            for kind in ("wav", "mp3")}
    rows = []
    ratio = lambda a, b: f"x{a / b:.2f}" if b else ""
    if "mpd_cpu_ms_per_s" in play:
        rows.append(("playing: CPU ms per s of audio", f"{play['svc_cpu_ms_per_s']:.2f}",
                     f"{play['mpd_cpu_ms_per_s']:.2f}",
                     ratio(play["svc_cpu_ms_per_s"], play["mpd_cpu_ms_per_s"])))
        rows.append(("playing: resident MiB (anonymous)",
                     f"{play['svc_rss_mib']:.1f} ({play['svc_anon_mib']:.1f})",
                     f"{play['mpd_rss_mib']:.1f} ({play['mpd_anon_mib']:.1f})",
                     ratio(play["svc_rss_mib"], play["mpd_rss_mib"])))
        rows.append(("playing: threads", f"{play['svc_threads']:.0f}",
                     f"{play['mpd_threads']:.0f}", ""))
    if "svc_vol_echo_median_ms" in cmd:
        rows.append(("command round trip ms, median (vol echo / setvol OK)",
                     f"{cmd['svc_vol_echo_median_ms']:.2f}", f"{cmd['mpd_setvol_ok_median_ms']:.3f}",
                     ratio(cmd["svc_vol_echo_median_ms"], cmd["mpd_setvol_ok_median_ms"])))
        rows.append(("command round trip ms, worst", f"{cmd['svc_vol_echo_worst_ms']:.2f}",
                     f"{cmd['mpd_setvol_ok_worst_ms']:.3f}", ""))
        rows.append(("MPD: setvol to idle watcher / status, ms median", "",
                     f"{cmd['mpd_setvol_idle_median_ms']:.3f} / {cmd['mpd_status_median_ms']:.3f}",
                     ""))
    for kind, gap in gaps.items():
        if "svc_gap_median_ms" not in gap:
            continue
        both = lambda who: f"{gap[who + '_gap_median_ms']:.1f} / {gap[who + '_gap_worst_ms']:.1f}"
        rows.append((f"silence between {kind.upper()} tracks ms, median / worst", both("svc"),
                     both("mpd"), ""))
        if "separate_gap_median_ms" in gap:
            rows.append(("  the service with gapless=0", both("separate"), "", ""))
    if not rows:
        return
    headers = ("service beside " + (version or "MPD"), "service", "MPD", "service/MPD")
    widths = [max(len(r[i]) for r in rows + [headers]) for i in range(4)]
    line = lambda r: "  ".join(c.ljust(w) if i == 0 else c.rjust(w)
                               for i, (c, w) in enumerate(zip(r, widths))).rstrip()
    print()
    print(line(headers))
    print(line(tuple("-" * w for w in widths)))
    for r in rows:
        print(line(r))


def main(paths):
    context = {}
    runs = load(paths, context)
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
    beside_mpd(runs, context.get("mpd_version"))


if __name__ == "__main__":
    main(sys.argv[1:])

#!/usr/bin/python3
"""make bench's tables: each one a function of the result dict alone, so that --tables can render
them again from a bench.json."""
import statistics

from bench_baseline import table_baseline, table_variants
from bench_figures import CHECKPOINTS, time_to
from bench_format import ended_itself, median_or_none, pct, ratio, sec, spread, table
from bench_variants import table_variant_targets

# Row label and result key of each explorer the tables compare; "explorer" is rrt, the node's
# default strategy, under the key earlier bench.json files used.
EXPLORERS = (("rrt", "explorer"), ("gap", "gap"), ("frontier (baseline)", "frontier"),
             ("random walk", "random_walk"))


def per_seed(res, kind, m, key):
    """The figure `key` of every seed's run of `kind` ("explorer", "random_walk") on maze m."""
    runs = res[kind][m]
    return [runs[str(s)][key] for s in res["config"]["seeds"]]


def explorers(res):
    """The rows of EXPLORERS that the result holds runs of (an older bench.json has no gap)."""
    return [(name, kind) for name, kind in EXPLORERS if kind in res]


def first_run(res, kind, m):
    return next(iter(res[kind][m].values()))


def budgets_text(res):
    c = res["config"]
    extra = ", ".join(f"{v:g} s on {k}" for k, v in c.get("gap_budgets_s", {}).items()
                      if k in c["mazes"])
    return (f"{c['sim_budget_s']:g} s simulated" +
            (f" (gap: {extra})" if extra and "gap" in res else ""))


def table_coverage(res):
    c = res["config"]
    rows = []
    for m in c["mazes"]:
        for name, kind in explorers(res):
            r = [m, name]
            for what in ("seen", "swept"):
                for t in CHECKPOINTS:
                    # A checkpoint beyond the budget was not run: "-", not "not reached".
                    r.append(spread(per_seed(res, kind, m, f"{what}@{t}"), pct)
                             if t <= c["sim_budget_s"] else "-")
            rows.append(r)
        for name, kind in EXPLORERS:
            if kind == "random_walk" or kind not in res:
                continue
            r = [m, f"{name} / walk (ratio)"]
            for col in [f"seen@{t}" for t in CHECKPOINTS] + [f"swept@{t}" for t in CHECKPOINTS]:
                e = median_or_none(per_seed(res, kind, m, col))
                w = median_or_none(per_seed(res, "random_walk", m, col))
                r.append(ratio(e / w) if e is not None and w else "-")
            rows.append(r)
    return table(
        "1. Coverage (%) at simulated checkpoints: median (min-max) over seeds",
        ["maze", "explorer"] + [f"seen {t}s" for t in CHECKPOINTS] +
        [f"swept {t}s" for t in CHECKPOINTS], rows,
        "Ratio rows: median of the strategy / median random walk, measured in the same run.")


def table_time_to_level(res):
    c = res["config"]
    rows = []
    for m in c["mazes"]:
        for name, kind in explorers(res):
            rows.append([m, name] + [
                spread(per_seed(res, kind, m, col), sec) if col in first_run(res, kind, m)
                else "-"
                for col in ["t_seen_50", "t_seen_90", "t_seen_100", "t_swept_50", "t_swept_90"]])
        cov = res["tours"][m]["coverage"]
        rows.append([m, "best-case tour"] + [
            (sec(v) if v is not None else "n.r.") for v in (
                time_to(cov, 1, 0.5), time_to(cov, 1, 0.9), time_to(cov, 1, 1.0),
                time_to(cov, 2, 0.5), time_to(cov, 2, 0.9))])
    return table(
        "2. Simulated time (s) to reach 50% / 90% / 100% coverage: median (min-max) over seeds",
        ["maze", "explorer", "seen 50%", "seen 90%", "seen 100%", "swept 50%", "swept 90%"],
        rows, f"n.r.: not reached within the budget ([k/n n.r.]: in k of n seeds): "
              f"{budgets_text(res)}.")


def pooled_delays(runs, key):
    """The delay list `key` of every run pooled, or None when a run has none (an older
    bench.json, or a log whose lines carried no simulated time)."""
    lists = [r.get(key) for r in runs]
    return None if any(x is None for x in lists) else [d for x in lists for d in x]


def delay_text(delays, digits=2):
    if delays is None:
        return "n/a"
    if not delays:
        return "-"
    return f"{statistics.median(delays):.{digits}f} / {max(delays):.{digits}f}"


def table_goals(res):
    c = res["config"]
    rows = []
    pooled = {}
    for m in c["mazes"]:
        for name, kind in explorers(res):
            # The node's own goals and reaction; the baseline is another node.
            if kind in ("random_walk", "frontier"):
                continue

            def col(key, fmt=sec):
                return spread(per_seed(res, kind, m, key), fmt)
            runs = [res[kind][m][str(s)] for s in c["seeds"]]
            pooled.setdefault(name, []).extend(runs)
            rows.append([m, name, col("goals"), col("SUCCEEDED"), col("ABORTED"),
                         col("PREEMPTED"), col("timeouts"), col("rejected"),
                         col("reject_share", pct),
                         delay_text(pooled_delays(runs, "direct_delays")),
                         delay_text(pooled_delays(runs, "dispatch_delays")),
                         col("achieved_speed", lambda v: f"{v:.1f}")])
    def pooled_text(runs, key):
        text = delay_text(pooled_delays(runs, key), 3)
        return text + " s" if "/" in text else text
    summary = "; ".join(
        f"{name}'s, pooled over all mazes and seeds: direct "
        f"{pooled_text(runs, 'direct_delays')}, all cycles {pooled_text(runs, 'dispatch_delays')}"
        for name, runs in pooled.items())
    return table(
        f"3. Explorer goals per run (budget: {budgets_text(res)}): median (min-max) over seeds",
        ["maze", "explorer", "sent", "SUCCEEDED", "ABORTED", "PREEMPTED", "time-outs", "rejected",
         "rejected %", "outcome->next goal s, direct (median / max)",
         "outcome->next goal s, all cycles (median / max)", f"achieved speed (x{c['speed']:g})"],
        rows, "time-outs are PREEMPTED goals the node canceled; rejected % = rejections / "
              "(goals sent + rejections); outcome->next goal is simulated time from a goal's end "
              "to the next goal's dispatch, as the simulator records both, pooled over seeds "
              "(median / max). Direct: after a SUCCEEDED or ABORTED outcome, when the very next "
              "cycle sent the next goal; this is the node's reaction. All cycles: after every "
              "goal, including the cycles without a goal in between (a rejected candidate, no "
              "transform, gap without a placeable scan), each followed by its 0.5 s pause, and "
              "the time-outs (the next goal replaces the cancelled one: 0 s)"
              + (f". {summary}." if summary else "."))


def tour_comparison(res):
    """Per maze: the tour's figures and, per explorer, the runs' times over the tour's."""
    out = {}
    for m in res["config"]["mazes"]:
        tr = res["tours"][m]
        entry = {"tour_s": tr["tour_s"], "tour_m": tr["tour_m"], "cells": tr["reachable_cells"],
                 "tree_edges": tr["tree_edges"], "longest_branch": tr["longest_branch"],
                 "tour_steps": tr["tour_steps"], "tour_final_swept": tr["replay_swept"],
                 "tour_final_seen": tr["replay_seen"],
                 "tour_t_seen_90": time_to(tr["coverage"], 1, 0.9)}

        def over_tour(values):
            return [None if v is None else v / tr["tour_s"] for v in values]

        for name, kind in explorers(res):
            # Where 90% is out of reach: the time to the swept coverage the run did reach, over
            # the tour's time to that same coverage.
            reached = per_seed(res, kind, m, "final_swept")
            t_run = per_seed(res, kind, m, "t_final_swept")
            t_tour = [time_to(tr["coverage"], 2, v) for v in reached]
            entry[name] = {
                "t_swept_90_over_tour": over_tour(per_seed(res, kind, m, "t_swept_90")),
                "reached_swept": reached,
                "time_to_reached_over_tour_time_to_it": [
                    te / tt if te is not None and tt else None for te, tt in zip(t_run, t_tour)],
                "t_seen_90_over_tour": over_tour(per_seed(res, kind, m, "t_seen_90"))}
        out[m] = entry
    return out


def table_tour(res):
    rows = []
    for m, entry in tour_comparison(res).items():
        for name, _ in explorers(res):
            e = entry[name]
            rows.append([m, name, sec(entry["tour_s"]), pct(entry["tour_final_swept"]),
                         spread(e["t_swept_90_over_tour"], ratio),
                         spread(e["reached_swept"], pct),
                         spread(e["time_to_reached_over_tour_time_to_it"], ratio),
                         spread(e["t_seen_90_over_tour"], ratio)])
    return table(
        "4. Against the best-case tour (depth-first tour of the cell graph at 0.22 m/s)",
        ["maze", "explorer", "tour s", "tour sweeps %", "t(swept 90%) / tour",
         "swept % reached", "t(reached) / tour's t(reached)", "t(seen 90%) / tour"], rows,
        "Ratios per seed, median (min-max); n.r.: not reached in the budget. The tour through "
        "the cell centres sweeps only the share of each corridor under the robot's disc, so "
        "swept 90% is out of reach of the tour too: the column 't(reached) / tour's t(reached)' "
        "compares the time each run needed for the swept coverage it did reach with the time "
        "the tour needs for that same coverage; n.r. there: the tour never sweeps that much (a "
        "random walk scrapes along the walls, the tour keeps to the centre line).")


def table_realtime_factor(res):
    rows = []
    for m in res["config"]["mazes"]:
        r = res["rtf"][m]
        core, node = r["core"], r["node_alone_speed0"]
        rows.append([m, f"{core['rtf']:.0f}", f"{core['us_per_step'][0]:.2f} / "
                     f"{core['us_per_step'][1]:.2f}", f"{node['rtf']:.0f}",
                     spread(r["explore_achieved"], lambda v: f"{v:.1f}")])
    return table(
        "5. Simulator real-time factor (simulated s per wall s)",
        ["maze", "core, 1 core (maze_sim_bench)", "core us/step 1st/2nd half",
         "maze_sim_node alone, speed 0",
         f"achieved in explorer runs (target x{res['config']['speed']:g})"],
        rows, "600 s simulated each; the core includes the laser and a goal picker.")


def flatness(got, fn):
    """Cost at 10^5 nodes over cost at 10^3 (per disc for the marker array); 1 is flat."""
    if 1000 not in got or 100000 not in got:
        return None
    f3, f5 = got[1000]["cpu_us"], got[100000]["cpu_us"]
    if fn == "pub_marker_nodes":
        f3, f5 = f3 / 1000, f5 / 100000
    return f5 / f3


def table_per_cycle_cost(res):
    micro = res["cost"]["micro"]
    rows = []
    for fn in ["compare_nodes", "append_nodes", "pub_marker_nodes"]:
        # JSON turns the node counts into strings.
        got = {int(n): v for n, v in micro["results"].get(fn, {}).items()}
        r = [fn]
        for n in (100, 1000, 10000, 100000):
            r.append(f"{got[n]['cpu_us']:.2f}" if n in got else "-")
        if 100 in got and 100000 in got:
            r.append(f"{got[100000]['cpu_us'] / got[100]['cpu_us']:.0f}")
        else:
            r.append("-")
        flat = flatness(got, fn)
        r.append(f"{flat:.2f}" if flat is not None else "-")
        rows.append(r)
    lib_build = micro["context"].get("library_build_type", "?")
    return table(
        "6. Explorer per-cycle cost: CPU us per call at n visited nodes (Google Benchmark)",
        ["member", "n=100", "n=1000", "n=10^4", "n=10^5", "10^5 / 10^2 (ratio)",
         "flatness 10^5 / 10^3"], rows,
        "Ratios measured in the same run. compare_nodes with no close node (it publishes the "
        "red goal marker); append_nodes with Debug off; pub_marker_nodes with a remote "
        "subscriber, so every array is sent. Flatness: the cost at 10^5 nodes over the cost at "
        "10^3, per call (per disc for pub_marker_nodes); 1 is flat. "
        f"(libbenchmark build type: {lib_build})")


def table_gap_cost(res):
    got = res["cost"]["micro"]["results"]
    rows = []
    for fn, what in (("gap_cycle", "one cycle: openings of a 360-beam scan, novelty, stack, choice"),
                     ("gap_cycle_seen", "the same after exploring a 25 m x 25 m maze: the whole "
                      "seen record, the trail's points, a door to unknown space"),
                     ("gap_route", "route back along the trail (once per backtrack)")):
        per_n = {int(n): v for n, v in got.get(fn, {}).items()}
        if not per_n:
            continue
        r = [fn, what]
        for n in (100, 1000, 10000, 100000):
            r.append(f"{per_n[n]['cpu_us']:.2f}" if n in per_n else "-")
        lo, hi = min(per_n), max(per_n)
        r.append(f"{per_n[hi]['cpu_us'] / per_n[lo]['cpu_us']:.1f} ({hi} / {lo})"
                 if hi > lo and per_n[lo]["cpu_us"] > 0 else "-")
        rows.append(r)
    note = "Measured in the same run as table 6 (explorer_bench)."
    seen = got.get("gap_cycle_seen", {})
    for n, v in sorted(seen.items()):
        if "bytes_per_m2" in v:
            note += (f" The seen record after that maze (n={n}): {v['record_bytes'] / 1024:.0f} KiB "
                     f"for {v['seen_m2']:.0f} m^2 seen, {v['bytes_per_m2']:.0f} bytes per m^2.")
    return table(
        "10. gap's own cost: CPU us per call at n trail points (Google Benchmark, no ROS)",
        ["member", "what", "n=100", "n=1000", "n=10^4", "n=10^5", "largest / smallest n (ratio)"],
        rows, note)


def table_node_run_cost(res):
    c = res["config"]
    runs = res["cost"].get("runs") or [res["cost"]["run"]]
    rows = []
    for run in runs:
        cpu = run.get("node_cpu_s")
        med, mx = run["delay_median_s"], run["delay_max_s"]
        dmed, dmx = run.get("direct_delay_median_s"), run.get("direct_delay_max_s")
        rows.append([f"{run.get('clock_rate', 100):g}", c["cost_maze"], f"{run['goals']}",
                     f"{run['sim_time']:.0f}",
                     f"{run['node_wall_s']:.1f}" if cpu is not None else "-",
                     f"{cpu:.2f}" if cpu is not None else "-",
                     f"{1000 * cpu / run['sim_time']:.2f}" if cpu is not None else "-",
                     f"{100 * cpu / run['node_wall_s']:.1f}" if cpu is not None else "-",
                     f"{run['node_peak_rss_kib'] / 1024:.1f}" if cpu is not None else "-",
                     f"{run['nodes_published']}",
                     f"{dmed:.3f} / {dmx:.3f}" if dmed is not None else "-",
                     f"{med:.3f} / {mx:.3f}" if med is not None else "-"])
    per_s = [r.get("node_cpu_s") and 1000 * r["node_cpu_s"] / r["sim_time"] for r in runs]
    compare = ""
    if len(runs) > 1 and per_s[0] and per_s[1]:
        compare = (f"CPU per simulated s at {runs[0]['clock_rate']:g} Hz over "
                   f"{runs[1]['clock_rate']:g} Hz: {per_s[0] / per_s[1]:.2f} (same run). ")
    return table(
        f"7. tavo_explorer_node over a {c['cost_goals']}-goal run (speed x{c['cost_speed']:g}, "
        f"seed {c['seeds'][0]}) per simulator clock rate",
        ["clock Hz", "maze", "goals", "sim s", "node wall s", "node CPU s", "CPU ms / sim s",
         "CPU % of wall", "peak RSS MiB", "visited nodes", "outcome->next goal s, direct "
         "(med/max)", "outcome->next goal s, all cycles (med/max)"],
        rows, "CPU (user+system) and peak RSS (VmHWM) from GNU time around the node; "
              "outcome->next goal in simulated s from the run record, direct and over all "
              "cycles as in table 3. CPU per simulated second, not per "
              "goal: most of it is roscpp serving the simulator's traffic, which flows whether "
              "or not a goal is under way. " + compare +
              f"At this speed one wall ms of reaction is {c['cost_speed'] / 1000:.2f} s "
              "simulated.")


RUN_ON_NOTE = (
    "Run on: gap's runs go on past their budget (to the time after \"by\"), so that a run that "
    "ends by itself later is seen doing so; every other figure of the row is the run's at its "
    "budget. End s after last new area: from the last time the run saw anything new to its end, "
    "what confirming that nothing is left cost.")


def frontier_note(res):
    """What tables 8 and 9 say of the frontier baseline's rows, where it ran."""
    if "frontier" not in res:
        return ""
    return (" frontier (baseline): a node of tavo_maze_sim, not a strategy of the explorer, "
            "exploring an occupancy grid from the same laser and pose; it ended by itself when "
            "it logged that no reachable frontier was left, and has gap's budget and run-on.")


def strategy_rows(label, figs, tour_t90s):
    """One row of tables 8 and 9: figs per seed, and the tour's time to 90 % seen per seed
    (None where the tour does not apply)."""
    t90 = [f["t_seen_90"] for f in figs]
    over = [None if t is None or not tt else t / tt for t, tt in zip(t90, tour_t90s)]
    budgets = sorted({f.get("budget_s") for f in figs if f.get("budget_s") is not None})
    return [label, " / ".join(sec(b) for b in budgets) or "-", spread(t90, sec),
            spread(over, ratio) if any(tt for tt in tour_t90s) else "n/a",
            spread([f.get("t_seen_100") for f in figs], sec),
            spread([f["final_seen"] for f in figs], pct),
            spread([f["ABORTED"] for f in figs], sec),
            ended_itself([f.get("ended_itself") for f in figs]),
            spread([f["goals"] for f in figs], sec)] + run_on_cells(figs)


def run_on_cells(figs):
    """The cells of a run that went on past its budget: ended by itself (k/n), when, and how
    long after it had seen the last new area; "-" for runs that stopped at their budget."""
    on = [f for f in figs if f.get("run_on_s", 0) > f.get("budget_s", 0)]
    if not on:
        return ["-", "-", "-"]
    ends = [f.get("end_time") for f in on]
    after = [None if f.get("end_time") is None or f.get("t_last_seen") is None
             else f["end_time"] - f["t_last_seen"] for f in on]
    return [ended_itself([f.get("end_time") is not None for f in on]) + " by " +
            " / ".join(sec(v) for v in sorted({f["run_on_s"] for f in on})),
            spread(ends, sec), spread(after, sec)]


HEAD_8 = ["explorer", "budget s", "seen 90% s", "seen 90% / tour's", "seen 100% s",
          "seen % at end", "ABORTED", "ended by itself", "goals", "run on: ended by itself",
          "run on: end s", "end s after last new area"]


def table_strategies(res):
    c = res["config"]
    rows = []
    for m in c["mazes"]:
        tr = res["tours"][m]
        t90 = time_to(tr["coverage"], 1, 0.9)
        for name, kind in explorers(res):
            figs = [res[kind][m][str(s)] for s in c["seeds"]]
            r = strategy_rows(name, figs, [t90] * len(figs))
            if kind == "random_walk":
                r[1] = sec(c["sim_budget_s"])
                r[6] = r[7] = r[8] = "-"
            rows.append([m] + r)
        rows.append([m, "best-case tour", "-", sec(t90) if t90 is not None else "n.r.", "1.00",
                     sec(time_to(tr["coverage"], 1, 1.0)) if time_to(tr["coverage"], 1, 1.0)
                     is not None else "n.r.", pct(tr["replay_seen"])] + ["-"] * 6)
    return table(
        "8. The strategies side by side (speed x{:g}): median (min-max) over seeds".format(
            c["speed"]),
        ["maze"] + HEAD_8, rows,
        "seen 90% / tour's: each run's time to 90 % seen over the depth-first tour's, per seed; "
        "ended by itself: runs whose explorer logged that no opening was left (k of n), the "
        "others were stopped by the budget or max_iter; ABORTED: goals move_base aborted. "
        f"{RUN_ON_NOTE}{frontier_note(res)}")


def table_layouts(res):
    c = res["config"]
    rows = []
    for name, lay in res.get("layouts", {}).items():
        seeds = list(lay["maps"].keys())
        tours = [lay["tours"][k] for k in seeds]
        t90 = [time_to(t["coverage"], 1, 0.9) if t.get("applies") else None for t in tours]
        for label, kind in explorers(res):
            if kind not in lay.get("runs", {}):
                continue
            figs = [lay["runs"][kind][k] for k in seeds]
            rows.append([name] + strategy_rows(label, figs, t90))
        if all(t.get("applies") for t in tours):
            kind = "shortest" if all(t["tour_is_shortest"] for t in tours) else "a walk (loops)"
            rows.append([name, f"tour, {kind}", "-", spread(t90, sec), "1.00",
                         spread([time_to(t["coverage"], 1, 1.0) for t in tours], sec),
                         spread([t["replay_seen"] for t in tours], pct)] + ["-"] * 6)
        else:
            rows.append([name, "tour: n/a"] + ["-"] * 11)
    gen = "; ".join(f"{n}: maze_gen {' '.join(lay['maze_gen'])}"
                    for n, lay in res.get("layouts", {}).items())
    return table(
        f"9. Generated layouts (speed x{c['speed']:g}, one map per seed "
        f"{' '.join(map(str, c.get('layout_seeds', [])))}): median (min-max) over seeds",
        ["layout"] + HEAD_8, rows,
        f"Each seed is another map of the layout ({gen}). Tour: the depth-first tour of the cell "
        "graph; with loops or rooms it is one walk through every cell, not the shortest (its "
        "lower bound, (cells - 1) pitches, is in bench.json); n/a: a cave has no cell graph. "
        f"{RUN_ON_NOTE}{frontier_note(res)}")


def tables(res):
    """Every table the result holds figures for, as Markdown."""
    parts = [table_coverage(res), table_time_to_level(res), table_goals(res), table_tour(res),
             table_realtime_factor(res)]
    if res["cost"]:
        parts += [table_per_cycle_cost(res), table_node_run_cost(res)]
    if "gap" in res:
        parts.append(table_strategies(res))
    if res.get("layouts"):
        parts.append(table_layouts(res))
    if res["cost"] and "gap_cycle" in res["cost"]["micro"]["results"]:
        parts.append(table_gap_cost(res))
    if "frontier" in res:
        parts.append(table_baseline(res))
    if res.get("variants"):
        parts.append(table_variants(res))
        parts.append(table_variant_targets(res))
    return "\n".join(parts) + "\n"

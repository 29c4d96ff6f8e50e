#!/usr/bin/python3
"""make bench's tables 11 and 12: gap against the frontier baseline on the same seeds and maps,
for the ideal robot and for each robot variant, from the whole runs."""
from bench_figures import seen_at
from bench_format import ended_itself, ratio, sec, spread, table


BASELINE_HEAD = ["explorer", "seen 90% s", "seen 99% s", "t90 / baseline's", "t99 / baseline's",
                 "seen % at 2 x baseline's t99", "ended by itself", "end s after last +0.1%",
                 "distance m", "distance / baseline's", "ABORTED", "goals in a wall"]


def per_seed_ratio(figs, base, key):
    return [None if f.get(key) is None or not b.get(key) else f[key] / b[key]
            for f, b in zip(figs, base)]


def baseline_rows(place, runs):
    """Rows of tables 11 and 12 for one maze or layout: runs holds, per result key, the figures
    per seed (string keys); gap's and the baseline's figures of the same seed are compared."""
    base_runs = runs.get("frontier")
    if not base_runs:
        return []
    seeds = sorted(base_runs, key=int)
    base = [base_runs[k] for k in seeds]
    rows = []
    for label, kind in (("gap", "gap"), ("frontier (baseline)", "frontier")):
        if kind not in runs or any(k not in runs[kind] for k in seeds):
            continue
        figs = [runs[kind][k] for k in seeds]
        budgets = [None if b.get("t_seen_99_run") is None else 2 * b["t_seen_99_run"]
                   for b in base]
        seen = [None if t is None else seen_at(f.get("seen_curve", []), t,
                                               f.get("end_time") is not None)
                for f, t in zip(figs, budgets)]
        after = [None if f.get("end_time") is None or f.get("t_last_growth") is None
                 else f["end_time"] - f["t_last_growth"] for f in figs]
        rows.append([place, label, spread([f.get("t_seen_90_run") for f in figs], sec),
                     spread([f.get("t_seen_99_run") for f in figs], sec),
                     spread(per_seed_ratio(figs, base, "t_seen_90_run"), ratio),
                     spread(per_seed_ratio(figs, base, "t_seen_99_run"), ratio),
                     spread(seen, lambda v: f"{100 * v:.2f}"),
                     ended_itself([f.get("end_time") is not None for f in figs]),
                     spread(after, sec),
                     spread([f.get("distance_m") for f in figs], sec),
                     spread(per_seed_ratio(figs, base, "distance_m"), ratio),
                     spread([f.get("aborted_run") for f in figs], sec),
                     spread([f.get("goals_in_wall") for f in figs], sec)])
    return rows


BASELINE_NOTE = (
    "Each figure from the whole run (gap's go on past their budget, to the time of tables 8 and "
    "9; the baseline has the same limit), seen as the simulator's coverage of the true world. "
    "Ratios per seed against the baseline's run of the same seed and map in this same bench, "
    "then median (min-max). seen % at 2 x baseline's t99: the seen share at twice the time the "
    "baseline of that seed needed for 99 % (n.r.: the baseline never reached 99 %, or the run "
    "stopped before without ending by itself). ended by itself: k of n runs; end s after last "
    "+0.1%: from the time after which the seen share grew by less than 0.1 % to the end the "
    "run declared itself. distance: along the simulator's path of the whole run. goals in a "
    "wall: goals whose point lies in a wall cell of the true map.")


def table_baseline(res):
    c = res["config"]
    rows = []
    for m in c["mazes"]:
        rows += baseline_rows(m, {k: res[k][m] for k in ("gap", "frontier")
                                  if k in res and m in res[k]})
    for name, lay in res.get("layouts", {}).items():
        rows += baseline_rows(name, lay.get("runs", {}))
    return table(
        f"11. gap against the frontier baseline (speed x{c['speed']:g}): median (min-max) over "
        "seeds", ["maze"] + BASELINE_HEAD, rows, BASELINE_NOTE)


def table_variants(res):
    c = res["config"]
    rows = []
    for variant, runs in res["variants"].items():
        params = ", ".join(f"{k}={v}" for k, v in runs.get("params", {}).items())
        for m in c["mazes"]:
            rows += [[f"{variant} ({params})"] + r for r in baseline_rows(
                m, {k: runs[k][m] for k in ("gap", "frontier") if k in runs and m in runs[k]})]
    return table(
        f"12. Robot variants (speed x{c['speed']:g}): gap and the frontier baseline with the "
        "simulator's parameters of each variant, median (min-max) over seeds",
        ["variant", "maze"] + BASELINE_HEAD, rows, BASELINE_NOTE)

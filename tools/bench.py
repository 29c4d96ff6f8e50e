#!/usr/bin/python3
"""make bench: tavo_explorer_node's strategies (rrt, gap) against the random-walk baseline and
the best-case tour, in the shipped mazes and in generated layouts (loops, rooms, caves, wide
corridors, a start facing a wall), the node's own cost, and the simulator's real-time factor.
Run through tools/bench.sh WORKSPACE.

Every ROS run gets a master of its own on a free loopback port and ends with everything it
started. Figures go to bench-results/bench.json, a coverage plot to bench-results/coverage.png.
"""
import argparse
import json
import os
import sys

from bench_collect import collect, config_from_env
from bench_plot import plot
from bench_runs import Bench, end_group
from bench_tables import tables, tour_comparison


def write(res, out, records, walk_records):
    png = os.path.join(out, "coverage.png")
    c = res["config"]
    horizon = max([c["sim_budget_s"]] + [v for k, v in c["gap_budgets_s"].items()
                                         if k in c["mazes"]])
    try:
        plot(png, c["mazes"], c["seeds"], records, walk_records, res["tours"], horizon)
        print(f"\nbench: coverage plot: {png}")
    except Exception as e:  # the figures stand without the picture
        print(f"bench: no plot: {e}", file=sys.stderr)
        png = None
    res["plot"] = png
    res["tour_bound"] = tour_comparison(res)
    text = tables(res)
    print(text, flush=True)
    with open(os.path.join(out, "bench.json"), "w") as f:
        json.dump(res, f, indent=1)
    with open(os.path.join(out, "tables.md"), "w") as f:
        f.write(text)
    print(f"\nbench: ratios (explorer / walk, t / tour, 10^5 / 10^2) are all measured in this "
          f"same run. Figures: {os.path.join(out, 'bench.json')}, tables: "
          f"{os.path.join(out, 'tables.md')}. Total {res['wall_seconds']:.0f} s wall.")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ws", help="built catkin workspace (for a run)")
    ap.add_argument("--root", help="the repository (for a run)")
    ap.add_argument("--out", help="output folder (for a run)")
    ap.add_argument("--tables", metavar="BENCH_JSON",
                    help="run nothing: print the tables of an earlier run's bench.json")
    a = ap.parse_args()
    if a.tables:
        try:
            with open(a.tables) as f:
                res = json.load(f)
            text = tables(res)
        except (OSError, ValueError, KeyError, TypeError) as e:
            print(f"bench: cannot render tables from {a.tables}: {e!r}", file=sys.stderr)
            return 2
        sys.stdout.write(text)
        return 0
    if not (a.ws and a.root and a.out):
        ap.error("a run needs --ws, --root and --out (or give --tables BENCH_JSON)")
    if end_group is None:
        ap.error("a run needs tavo_maze_testing: source the workspace's devel/setup.bash "
                 "(tools/bench.sh does)")
    cfg = config_from_env(a.out)
    res, records, walk_records = collect(Bench(a.ws, a.root, a.out), cfg)
    write(res, a.out, records, walk_records)
    return 0


if __name__ == "__main__":
    sys.exit(main())

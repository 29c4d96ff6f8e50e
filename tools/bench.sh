#!/usr/bin/env bash
# make bench: tavo_explorer_node's strategies (rrt, gap) against the frontier-exploration baseline
# (where its node is built), a random-walk baseline and the best-case tour of each maze, also in
# generated layouts (loops, rooms, caves, wide corridors, an office, a hall, 0.7 m corridors, a
# 24 x 24 maze); the node's own per-cycle cost and resource use, and the simulator's real-time
# factor.
# Usage: tools/bench.sh WORKSPACE   (a built catkin workspace holding both packages)
# Knobs (environment): BENCH_MAZES, BENCH_SEEDS, BENCH_SPEED, BENCH_SIM_BUDGET (s), BENCH_JOBS,
# BENCH_MAX_ITER, BENCH_COST_GOALS, BENCH_COST_SPEED, BENCH_COST_MAZE, BENCH_MIN_TIME (s),
# BENCH_CLOCK_RATES (Hz), BENCH_SKIP_COST=1, BENCH_GAP_BUDGETS, BENCH_LAYOUTS, BENCH_LAYOUT_SEEDS,
# BENCH_LAYOUT_BUDGET (s), BENCH_LAYOUT_BUDGETS, BENCH_GAP_RUN_ON, BENCH_FRONTIER (auto, 1, 0),
# BENCH_GAP_MAX_ITER, BENCH_VARIANTS.
# Output: bench-results/ (tables.md, bench.json, coverage.png, runs/, layouts/).
# The tables of an earlier run again: /usr/bin/python3 tools/bench.py --tables bench-results/bench.json
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=tools/workspace.sh
source "$root/tools/workspace.sh"
ws="$(workspace_dir bench "${1:?usage: tools/bench.sh WORKSPACE}")"
use_workspace bench "$ws" tavo_maze_sim/maze_sim_node tavo_maze_sim/maze_sim_bench \
  tavo_maze_sim/maze_tour_bound tavo_maze_sim/maze_random_walk tavo_maze_sim/maze_gen \
  tavo_maze_explorer/tavo_explorer_node tavo_maze_explorer/explorer_bench
out="$root/bench-results"
run_logged bench "$out" bench.log /usr/bin/python3 "$root/tools/bench.py" \
  --ws "$ws" --root "$root" --out "$out"

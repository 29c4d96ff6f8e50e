#!/usr/bin/env bash
# make bench: tavo_explorer_node against a random-walk baseline and the best-case tour of each
# maze, the node's own per-cycle cost and resource use, and the simulator's real-time factor.
# Usage: tools/bench.sh WORKSPACE   (a built catkin workspace holding both packages)
# Knobs (environment): BENCH_MAZES, BENCH_SEEDS, BENCH_SPEED, BENCH_SIM_BUDGET (s), BENCH_JOBS,
# BENCH_MAX_ITER, BENCH_COST_GOALS, BENCH_COST_SPEED, BENCH_COST_MAZE, BENCH_MIN_TIME (s),
# BENCH_CLOCK_RATES (Hz), BENCH_SKIP_COST=1.
# Output: bench-results/ (tables.md, bench.json, coverage.png, runs/).
# The tables of an earlier run again: /usr/bin/python3 tools/bench.py --tables bench-results/bench.json
set -euo pipefail
ws="${1:?usage: tools/bench.sh WORKSPACE}"
ws="$(cd "$ws" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=tools/workspace.sh
source "$root/tools/workspace.sh"
use_workspace bench "$ws" tavo_maze_sim/maze_sim_node tavo_maze_sim/maze_sim_bench \
  tavo_maze_sim/maze_tour_bound tavo_maze_sim/maze_random_walk \
  tavo_maze_explorer/tavo_explorer_node tavo_maze_explorer/explorer_bench
out="$root/bench-results"
mkdir -p "$out"
rm -rf "$out/runs"
start=$(date +%s)
/usr/bin/python3 "$root/tools/bench.py" --ws "$ws" --root "$root" --out "$out" 2>&1 |
  tee "$out/bench.log"
rc=${PIPESTATUS[0]}
echo "bench: done in $(( $(date +%s) - start )) s wall (exit $rc); log in $out/bench.log"
exit "$rc"

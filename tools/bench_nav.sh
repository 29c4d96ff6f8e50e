#!/usr/bin/env bash
# make bench-nav: the explorer against the real move_base (map-less) and the simulator's stand-in.
# Usage: tools/bench_nav.sh WORKSPACE   (built on the navigation underlay: make nav; make build)
# Knobs: see tools/bench_nav.py. Output: bench-nav-results/ (tables.md, bench_nav.json, runs/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=tools/workspace.sh
source "$root/tools/workspace.sh"
ws="$(workspace_dir bench-nav "${1:?usage: tools/bench_nav.sh WORKSPACE}")"
use_workspace bench-nav "$ws" tavo_maze_sim/maze_sim_node tavo_maze_explorer/tavo_explorer_node
if ! roslaunch --files tavo_maze_sim nav_demo.launch >/dev/null 2>&1 ||
  [ -z "$(catkin_find --first-only move_base move_base 2>/dev/null)" ]; then
  echo "bench-nav: move_base is not found from $ws: build the underlay first (make nav, then make build)" >&2
  exit 1
fi
out="$root/bench-nav-results"
run_logged bench-nav "$out" bench_nav.log /usr/bin/python3 "$root/tools/bench_nav.py" \
  --ws "$ws" --root "$root" --out "$out"

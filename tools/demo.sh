#!/usr/bin/env bash
# Both strategies of tavo_explorer_node, one after the other, on the same maze of tavo_maze_sim,
# headless at high speed: progress lines, their summaries side by side and a picture of each run
# in demo-results/.
# Usage: tools/demo.sh WORKSPACE   (a built catkin workspace holding both packages)
# Knobs (environment): DEMO_MAP, DEMO_TYPES (default "rrt gap"), DEMO_SPEED, DEMO_MAX_ITER,
# DEMO_SIM_BUDGET (s), DEMO_SEED, DEMO_ROBOT (perfect, the default: a 360-degree laser and exact
# odometry; real: a 270-degree laser with 0.02 m noise and 5 % dropouts, odometry drifting 1 %
# and 0.5 degrees per m, corrected by map -> odom; its files end in -real).
set -euo pipefail
ws="${1:?usage: tools/demo.sh WORKSPACE}"
root="$(cd "$(dirname "$0")/.." && pwd)"
map="${DEMO_MAP:-maze_8x8}"
# Checked before anything runs: the name also names the output files.
case "$map" in
  */* | *.yaml)
    echo "demo: DEMO_MAP names a map in tavo_maze_sim/maps without .yaml (maze_4x4, maze_8x8," \
      "maze_16x16, open_room), not a path: '$map'" >&2
    exit 1 ;;
esac
# shellcheck source=tools/workspace.sh
source "$root/tools/workspace.sh"
use_workspace demo "$ws" tavo_maze_sim/maze_sim_node tavo_maze_explorer/tavo_explorer_node

robot="${DEMO_ROBOT:-perfect}"
case "$robot" in
  perfect) robot_args=(); suffix="" ;;
  # 271 beams keep the perfect robot's 1 degree between beams; 0.0087 rad is 0.5 degrees.
  real) robot_args=(laser_fov:=270 laser_beams:=271 laser_noise:=0.02 laser_dropout:=0.05
      odom_drift:=0.01 odom_yaw_drift:=0.0087)
    suffix="-real" ;;
  *)
    echo "demo: DEMO_ROBOT is perfect or real, not '$robot'" >&2
    exit 1 ;;
esac

read -r -a types <<< "${DEMO_TYPES:-rrt gap}"
speed="${DEMO_SPEED:-30}"
max_iter="${DEMO_MAX_ITER:-500}"
budget="${DEMO_SIM_BUDGET:-600}"
seed="${DEMO_SEED:-0}"
map_yaml="$root/tavo_maze_sim/maps/$map.yaml"
if [ ! -f "$map_yaml" ]; then
  echo "demo: no map $map_yaml (DEMO_MAP names a file in tavo_maze_sim/maps without .yaml)" >&2
  exit 1
fi
if [ "${#types[@]}" -eq 0 ]; then
  echo "demo: DEMO_TYPES names no strategy" >&2
  exit 1
fi
out="$root/demo-results"
mkdir -p "$out"
export ROS_HOSTNAME=localhost
export ROS_LOG_DIR="$out/ros-log"

runs=()
failed=0
for type in "${types[@]}"; do
  record="$out/run-$map-$type$suffix.json"
  png="$out/run-$map-$type$suffix.png"
  log="$out/demo-$map-$type$suffix.log"
  rm -f "$record" "$png"
  # A master of our own on a free loopback port, one per run.
  port="$(/usr/bin/python3 -m tavo_maze_testing.proc free-port)" ||
    { echo "demo: no free port found" >&2; exit 1; }
  export ROS_MASTER_URI="http://localhost:$port"
  echo "demo: $type in $map with the $robot robot, speed x$speed, max_iter $max_iter, budget ${budget} s simulated (master on :$port)"
  echo "demo: full log in $log"
  # roslaunch ends everything when the explorer finishes or the budget is spent; the wall-clock
  # timeout is a last resort against a hang.
  set +e
  # stdbuf: the nodes' stdout goes to a pipe, which C stdio would otherwise buffer in blocks.
  timeout -k 20 --signal=INT 300 stdbuf -oL -eL \
    roslaunch -p "$port" tavo_maze_sim demo.launch \
      map:="$map_yaml" explorer_type:="$type" \
      speed:="$speed" max_iter:="$max_iter" max_sim_time:="$budget" seed:="$seed" \
      record_path:="$record" png_path:="$png" progress_period:=20 "${robot_args[@]}" 2>&1 |
    tee "$log" |
    /usr/bin/python3 -u -m tavo_maze_testing.proc strip-ansi |
    grep --line-buffered -E "maze_sim: t=|maze_sim: run ended|Maximum number of iterations|Exploration finished|Unknown explorer_type|canceled due to timeout|Reached current goal|Finished with state|ERROR|FATAL" |
    sed -u -e 's/^\[ *[A-Z]*\] \[[0-9.]*, *\([0-9]*\.[0-9]\)[0-9]*\]: /  [sim \1 s] /' -e "s/^/[$type] /"
  rc=${PIPESTATUS[0]}
  set -e
  if [ "$rc" -eq 124 ]; then echo "demo: the $type run hit the 300 s wall-clock limit" >&2; fi
  if [ ! -s "$record" ]; then
    echo "demo: the $type run wrote no run record (roslaunch exit $rc); see $log" >&2
    failed=1
    continue
  fi
  if [ ! -s "$png" ]; then
    echo "demo: the $type run wrote no picture; see $log" >&2
    failed=1
  fi
  runs+=("$type=$record,$log")
done
if [ "${#runs[@]}" -gt 0 ]; then
  /usr/bin/python3 "$root/tools/demo_summary.py" --side-by-side "$out/compare-$map$suffix.png" \
    "${runs[@]}"
fi
for type in "${types[@]}"; do
  png="$out/run-$map-$type$suffix.png"
  [ -s "$png" ] && echo "demo: picture of the $type run: $png"
done
exit "$failed"

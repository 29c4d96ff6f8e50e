#!/bin/bash
# Soak run of tavo_explorer_node: 500 goals in the 16 x 16 maze at high speed, with its memory,
# threads and descriptors sampled. Usage: tools/soak.sh WORKSPACE (a built catkin workspace with
# both packages). Knobs (environment): SOAK_GOALS (500), SOAK_SPEED (50), SOAK_WALL_LIMIT (900 s).
# Exit status 0 when every check holds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=tools/workspace.sh
source "$here/tools/workspace.sh"
ws="$(workspace_dir soak "${1:?usage: tools/soak.sh WORKSPACE}")"
use_workspace soak "$ws" tavo_maze_sim/maze_sim_node tavo_maze_explorer/tavo_explorer_node
# A ROS home of its own, so that logs of the run do not mix with anyone else's.
export ROS_HOME="${ROS_HOME:-$(mktemp -d /tmp/soak-ros.XXXXXX)}"
exec /usr/bin/python3 "$here/tools/soak_run.py"

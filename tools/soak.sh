#!/bin/bash
# Soak run of tavo_explorer_node: 500 goals in the 16 x 16 maze at high speed, with its memory,
# threads and descriptors sampled. Usage: tools/soak.sh WORKSPACE (a built catkin workspace with
# both packages). Knobs (environment): SOAK_GOALS (500), SOAK_SPEED (50), SOAK_WALL_LIMIT (900 s).
# Exit status 0 when every check holds.
set -euo pipefail
ws="${1:?usage: tools/soak.sh WORKSPACE}"
ws="$(cd "$ws" && pwd)"
[ -f "$ws/devel/setup.bash" ] || { echo "soak: $ws/devel/setup.bash not found (build first)" >&2; exit 2; }
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
set +u
# shellcheck disable=SC1091
source "$ws/devel/setup.bash"
set -u
# A ROS home of its own, so that logs of the run do not mix with anyone else's.
export ROS_HOME="${ROS_HOME:-$(mktemp -d /tmp/soak-ros.XXXXXX)}"
exec /usr/bin/python3 "$here/tavo_maze_explorer/test/soak_run.py"

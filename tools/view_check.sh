#!/usr/bin/env bash
# rviz for real: runs tavo_maze_sim's demo with rviz on a virtual X server (software OpenGL),
# waits for some goal outcomes, takes screenshots of the whole screen and checks by colour that
# rviz shows the maze, a green goal cube where the node's last goals lie and blue visited-node
# discs (tools/view_check.py).
# Usage: tools/view_check.sh WORKSPACE   (a built catkin workspace holding both packages)
# Writes demo-results/rviz.png (the last screenshot) and demo-results/view-check.log.
# Knobs (environment): VIEW_SPEED (real-time factor, default 3), VIEW_GOALS (outcomes to wait
# for, default 4), VIEW_WAIT (s of wall time for them, default 150).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=tools/workspace.sh
source "$root/tools/workspace.sh"
ws="$(workspace_dir view-check "${1:?usage: tools/view_check.sh WORKSPACE}")"
out="$root/demo-results"
shot="$out/rviz.png"
log="$out/view-check.log"

fail() { echo "view-check: $*" >&2; exit 1; }

if [ "${VIEW_CHECK_INNER:-}" != 1 ]; then
  check_workspace view-check "$ws" tavo_maze_sim/maze_sim_node tavo_maze_explorer/tavo_explorer_node
  for tool in rviz xvfb-run xauth import; do
    command -v "$tool" >/dev/null || fail "$tool is not installed: run make deps (tools/debian-packages.txt)"
  done
  /usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null ||
    fail "python3-pil and python3-numpy are needed: run make deps"
  mkdir -p "$out"
  rm -f "$shot"
  # -a: the first free display number; the server ends with the inner run.
  VIEW_CHECK_INNER=1 exec xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" \
    bash "$0" "$ws"
fi

# ---- Inside the virtual X server ----
source_workspace "$ws"
speed="${VIEW_SPEED:-3}"
goals="${VIEW_GOALS:-4}"
wait_s="${VIEW_WAIT:-150}"

export ROS_HOSTNAME=localhost
unset ROS_IP
port="$(/usr/bin/python3 -m tavo_maze_testing.proc free-port)" || fail "no free port found"
export ROS_MASTER_URI="http://localhost:$port"
export ROS_HOME="$out/view-ros"
export LIBGL_ALWAYS_SOFTWARE=1
# rviz and Mesa keep settings and caches under HOME; keep them out of the user's.
export HOME="$out/view-home"
mkdir -p "$HOME"

echo "view-check: demo with rviz on display $DISPLAY, speed x$speed, master on :$port"
echo "view-check: full log in $log"
# The map named here, so that the screenshot is read against the map that was shown.
map="$root/tavo_maze_sim/maps/maze_8x8.yaml"
# A session of its own, so that the whole launch can be ended by its process group.
setsid roslaunch -p "$port" tavo_maze_sim demo.launch rviz:=true speed:="$speed" \
  map:="$map" max_iter:=1000 >"$log" 2>&1 &
launch=$!
stop() {
  if kill -0 "$launch" 2>/dev/null; then
    kill -INT -- "-$launch" 2>/dev/null || true
    for _ in $(seq 1 40); do kill -0 "$launch" 2>/dev/null || break; sleep 0.5; done
    kill -KILL -- "-$launch" 2>/dev/null || true
  fi
  wait "$launch" 2>/dev/null || true
}
trap stop EXIT

outcomes() { grep -c -E 'Reached current goal|Finished with state' "$log" || true; }
n=0
for _ in $(seq 1 "$wait_s"); do
  kill -0 "$launch" 2>/dev/null || { tail -n 20 "$log" >&2; fail "the demo ended before $goals goal outcomes"; }
  n=$(outcomes)
  [ "$n" -ge "$goals" ] && break
  sleep 1
done
[ "$n" -ge "$goals" ] || { tail -n 20 "$log" >&2; fail "only $n of $goals goal outcomes within $wait_s s"; }
if grep -q 'process\[rviz-[0-9]*\]: started' "$log" && grep -q '\[rviz-[0-9]*\] process has died' "$log"; then
  tail -n 20 "$log" >&2
  fail "rviz died; see $log"
fi
echo "view-check: $n goal outcomes; taking screenshots"

# Between two goals the cube is red for a moment, and a goal of the widened draw (after many
# rejections) may lie beyond the view: up to five shots until one passes.
status=1
for try in 1 2 3 4 5; do
  sleep 1.5
  import -window root "$shot" || fail "screenshot failed (ImageMagick import)"
  if /usr/bin/python3 "$root/tools/view_check.py" "$shot" "$map" "$log"; then status=0; break; fi
  echo "view-check: shot $try did not pass"
done
if [ "$status" -ne 0 ]; then
  fail "rviz does not show the maze, the goal cube and the node discs; see $shot"
fi
echo "view-check: passed; screenshot in $shot"

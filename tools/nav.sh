#!/usr/bin/env bash
# Builds the ROS navigation stack (move_base and the eight packages it needs) once as an
# underlay workspace in .ws-nav/, Release, with its own tests off. `make build` then extends it,
# so that roslaunch finds move_base; the sanitizer workspaces never build it.
#
# Where the sources come from, first match wins:
#   NAV_SOURCE=PATH       a tarball (.tar.gz) or a checkout of the navigation repository
#   ../shared/deps/       navigation-noetic-*.tar.gz beside the repository, when present
#   upstream              git clone of NAV_REPO at branch NAV_BRANCH, commit NAV_COMMIT
#
#   tools/nav.sh            build (or do nothing when the same source is built already)
#   tools/nav.sh --if-reachable   the same, but a source that cannot be had (no local one and
#                           the clone fails) is one line and exit 0: `make test` then counts
#                           the real-move_base tests as skipped
#   tools/nav.sh --hint DIR  builds nothing: when DIR is a built catkin workspace that does not
#                           extend the underlay (the repository cloned as its src/), prints the
#                           commands that make it do so
set -eo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
ws="${NAV_WS:-$root/.ws-nav}"
repo="${NAV_REPO:-https://github.com/ros-planning/navigation.git}"
branch="${NAV_BRANCH:-noetic-devel}"
commit="${NAV_COMMIT:-9ad644198e132d0e950579a3bc72c29da46e60b0}"
# The packages move_base needs; the rest of the repository (amcl, map_server, ...) is not built.
packages=(move_base nav_core costmap_2d navfn base_local_planner dwa_local_planner
  clear_costmap_recovery rotate_recovery voxel_grid)
jobs="${JOBS:-$(nproc)}"

local_source() {
  if [ -n "${NAV_SOURCE:-}" ]; then
    if [ ! -e "$NAV_SOURCE" ]; then
      echo "nav: NAV_SOURCE=$NAV_SOURCE does not exist" >&2
      return 2
    fi
    (cd "$(dirname "$NAV_SOURCE")" && echo "$(pwd)/$(basename "$NAV_SOURCE")")
    return 0
  fi
  local t
  for t in "$root"/../shared/deps/navigation-noetic-*.tar.gz; do
    if [ -f "$t" ]; then
      (cd "$(dirname "$t")" && echo "$(pwd)/$(basename "$t")")
      return 0
    fi
  done
  return 3
}

if [ "${1:-}" = "--hint" ]; then
  cw="${2:?usage: nav.sh --hint CATKIN_WORKSPACE}"
  util="$cw/devel/_setup_util.py"
  [ -f "$cw/.catkin_workspace" ] && [ -f "$util" ] && [ -f "$ws/devel/setup.bash" ] || exit 0
  # catkin writes the parent workspaces of a devel space into its _setup_util.py.
  if ! grep -F "CMAKE_PREFIX_PATH = r'" "$util" | grep -F "$ws/devel" >/dev/null; then
    echo "nav: the catkin workspace $cw does not extend $ws yet; to run the real move_base from it:"
    echo "  source $ws/devel/setup.bash && catkin_make -C $cw --force-cmake -DPYTHON_EXECUTABLE=/usr/bin/python3"
  fi
  exit 0
fi

if_reachable=0
[ "${1:-}" = "--if-reachable" ] && if_reachable=1

rc=0
src="$(local_source)" || rc=$?
[ "$rc" -ne 2 ] || exit 2
if [ "$rc" -eq 0 ]; then
  if [ -f "$src" ]; then
    id="tarball $src $(sha256sum "$src" | cut -d' ' -f1)"
  else
    id="checkout $src $(git -C "$src" rev-parse HEAD 2>/dev/null || echo unversioned)"
  fi
else
  src=""
  id="git $repo $branch $commit"
fi

stamp="$ws/source.txt"
if [ -f "$ws/devel/setup.bash" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$id" ]; then
  echo "nav: $ws is built from $id"
  exit 0
fi

rm -rf "$ws/src" "$ws/build" "$ws/devel" "$stamp"
mkdir -p "$ws/src" "$ws/fetch"
tree=""
if [ -z "$src" ]; then
  echo "nav: no local source (NAV_SOURCE or ../shared/deps): cloning $repo ($branch, $commit)"
  rm -rf "$ws/fetch/navigation"
  # Bounded: a machine without network must not hang here.
  if ! GIT_TERMINAL_PROMPT=0 timeout 300 git clone --quiet --branch "$branch" "$repo" \
    "$ws/fetch/navigation" 2>"$ws/fetch/clone.log" ||
    ! git -C "$ws/fetch/navigation" checkout --quiet "$commit" 2>>"$ws/fetch/clone.log"; then
    why="$(grep -v '^$' "$ws/fetch/clone.log" | tail -1)"
    if [ "$if_reachable" -eq 1 ]; then
      echo "nav: no navigation stack source reachable (no NAV_SOURCE, no ../shared/deps, clone failed: ${why:-timed out}): the real move_base tests are skipped"
      exit 0
    fi
    echo "nav: cannot get the navigation stack: cloning $repo failed (${why:-timed out}); set NAV_SOURCE to a tarball or checkout" >&2
    exit 1
  fi
  tree="$ws/fetch/navigation"
elif [ -f "$src" ]; then
  rm -rf "$ws/fetch/tar"
  mkdir -p "$ws/fetch/tar"
  tar -xzf "$src" -C "$ws/fetch/tar"
  tree="$ws/fetch/tar"
else
  tree="$src"
fi
for p in "${packages[@]}"; do
  xml="$(find "$tree" -maxdepth 3 -path "*/$p/package.xml" -print -quit)"
  if [ -z "$xml" ]; then
    echo "nav: package $p not found in $src${src:+ }(${tree})" >&2
    exit 1
  fi
  ln -sfn "$(dirname "$xml")" "$ws/src/$p"
done

echo "nav: building ${#packages[@]} packages in $ws (log: $ws/build.log)"
# Debian's pluginlib pulls in ament_cmake, whose FindPython3 takes the first python3 on PATH:
# both variables point at Debian's interpreter, which has the ROS modules.
if ! catkin_make -C "$ws" -DPYTHON_EXECUTABLE=/usr/bin/python3 -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DCATKIN_ENABLE_TESTING=OFF -DCMAKE_BUILD_TYPE=Release -j"$jobs" >"$ws/build.log" 2>&1; then
  tail -30 "$ws/build.log"
  echo "nav: the navigation stack failed to build (log: $ws/build.log)" >&2
  exit 1
fi
echo "$id" >"$stamp"
echo "nav: built $ws from $id"

# Sourced by the tools that run a built workspace (demo, bench, soak, view-check).

# check_workspace LABEL WORKSPACE [PKG/EXECUTABLE...]: exits with a message naming what is
# missing unless WORKSPACE is built and its devel space holds the executables.
check_workspace() {
  local label="$1" ws="$2" exe
  shift 2
  if [ ! -f "$ws/devel/setup.bash" ]; then
    echo "$label: $ws/devel/setup.bash not found: build the workspace first (make build)" >&2
    exit 1
  fi
  for exe in "$@"; do
    if [ ! -x "$ws/devel/lib/$exe" ]; then
      echo "$label: $ws/devel/lib/$exe is missing: build the workspace first (make build)" >&2
      exit 1
    fi
  done
}

# source_workspace WORKSPACE: its devel space, also under `set -u` (setup.bash reads unset
# variables).
source_workspace() {
  local restore_u=0
  case $- in *u*) restore_u=1 ;; esac
  set +u
  # shellcheck disable=SC1091
  source "$1/devel/setup.bash"
  [ "$restore_u" -eq 0 ] || set -u
}

# use_workspace LABEL WORKSPACE [PKG/EXECUTABLE...]: both of the above.
use_workspace() {
  check_workspace "$@"
  source_workspace "$2"
}

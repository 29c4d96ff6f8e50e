# shellcheck shell=bash
# Sourced by the tools that run a built workspace (demo, bench, bench-nav, soak, view-check).

# workspace_dir LABEL DIR: prints DIR as an absolute path, or exits with a message naming it
# when it is not a directory. Call as ws="$(workspace_dir LABEL "$1")" under set -e.
workspace_dir() {
  if [ ! -d "$2" ]; then
    echo "$1: no workspace at $2: build one first (make build)" >&2
    exit 1
  fi
  (cd "$2" && pwd)
}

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

# run_logged LABEL OUT LOG COMMAND...: runs COMMAND with its output shown and kept in OUT/LOG
# (OUT is made; the runs/ of an earlier run in it removed), then a line with the wall time and
# exit status; returns COMMAND's status.
run_logged() {
  local label="$1" out="$2" log="$3" start rc=0
  shift 3
  mkdir -p "$out"
  rm -rf "$out/runs"
  start=$(date +%s)
  "$@" 2>&1 | tee "$out/$log" || rc=$?
  echo "$label: done in $(( $(date +%s) - start )) s wall (exit $rc); log in $out/$log"
  return "$rc"
}

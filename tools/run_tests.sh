#!/usr/bin/env bash
# Runs every test of the workspace one after another (each ROS test starts its own master on a
# free port), the static checks, and the sanitizer passes: the whole suite again on an
# ASan+UBSan build, the threaded tests on a TSan build. Then counts the test cases from the
# JUnit results of all passes. Fails when any case failed, when a test binary crashed, when a
# sanitizer wrote a report, or when no test ran at all.
#   SANITIZE=0 skips the sanitizer passes (quicker local runs).
set -o pipefail
ws="$(cd "${1:?usage: run_tests.sh WORKSPACE}" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"

# Threaded tests, also run under ThreadSanitizer.
tsan_tests=(
  run_tests_tavo_maze_explorer_rostest_test_explorer_loop.test
  run_tests_tavo_maze_explorer_rostest_test_node_process.test
)
tsan_targets=(explorer_loop_test tavo_explorer_node fake_move_base_node)

# The test targets of a workspace, one per test file: run_tests_<package>_<kind>_<name>.
leaf_targets() {  # build dir
  local pkgs p
  pkgs="$(for p in "$1"/../src/*/package.xml; do basename "$(dirname "$p")"; done | paste -sd'|')"
  make -C "$1" help | sed -n 's/^\.\.\. \(run_tests_.*\)$/\1/p' |
    grep -E "^run_tests_($pkgs)_(gtest|python|rostest|roslaunch-check)_." | sort
}

run_pass() {  # workspace, label, [make targets...]
  local w="$1" label="$2"
  shift 2
  local targets=("$@")
  [ "${#targets[@]}" -gt 0 ] || mapfile -t targets < <(leaf_targets "$w/build")
  (
    # shellcheck disable=SC1091
    source "$w/devel/setup.bash"
    # Keep ROS logs inside the workspace and never talk to a master started elsewhere.
    export ROS_HOME="$w/ros_home"
    unset ROS_MASTER_URI ROS_IP
    export ROS_HOSTNAME=localhost
    rm -rf "$w/build/test_results" "$w/sanitizer"
    mkdir -p "$w/sanitizer"
    # Every instrumented process writes its reports into files of its own there.
    export ASAN_OPTIONS="detect_leaks=1:log_path=$w/sanitizer/asan"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$w/sanitizer/ubsan"
    export TSAN_OPTIONS="suppressions=$root/tools/tsan.supp:halt_on_error=1:exitcode=66:log_path=$w/sanitizer/tsan"
    echo "tests ($label): ${#targets[@]} test files, one at a time (full log in $w/test.log)"
    : > "$w/test.log"
    mkdir -p "$w/build/test_results/runner"
    local t began rc files
    for t in "${targets[@]}"; do
      began=$(date +%s.%N)
      touch "$w/build/test_results/.began"
      # -j1: one test at a time, so masters, ports and result files never clash.
      make -C "$w/build" "$t" -j1 >> "$w/test.log" 2>&1
      rc=$?
      files=$(find "$w/build/test_results" -name '*.xml' -newer "$w/build/test_results/.began")
      # shellcheck disable=SC2086
      /usr/bin/python3 "$root/tools/test_summary.py" --line "${t#run_tests_}" "$rc" \
        "$began" "$w/build/test_results/runner" $files
    done
    reports=$(find "$w/sanitizer" -type f 2>/dev/null | sort)
    mkdir -p "$w/build/test_results/sanitizer"
    if [ -n "$reports" ]; then
      {
        echo '<?xml version="1.0" encoding="utf-8"?><testsuite name="sanitizer">'
        echo "<testcase classname=\"sanitizer\" name=\"$label\"><failure message=\"sanitizer reports: $(echo "$reports" | tr '\n' ' ')\">"
        head -n 60 $reports | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'
        echo '</failure></testcase></testsuite>'
      } > "$w/build/test_results/sanitizer/reports.xml"
      echo "tests ($label): sanitizer reports in $w/sanitizer"
    elif [ "$label" != "release" ]; then
      echo "<?xml version=\"1.0\" encoding=\"utf-8\"?><testsuite name=\"sanitizer\"><testcase classname=\"sanitizer\" name=\"$label-no-reports\"/></testsuite>" \
        > "$w/build/test_results/sanitizer/reports.xml"
    fi
  )
}

run_pass "$ws" release
# The real-move_base tests are registered only where .ws extends the navigation underlay
# (make nav); elsewhere each counts as skipped, never as passed.
# (grep reads the whole list: with pipefail an early exit of grep -q would fail the pipe.)
if ! make -C "$ws/build" help 2>/dev/null | grep 'run_tests_tavo_maze_sim_rostest_test_nav_' >/dev/null; then
  mkdir -p "$ws/build/test_results/nav_skipped"
  for t in "$root"/tavo_maze_sim/test/nav_*.test; do
    name="$(basename "$t" .test)"
    echo "<?xml version=\"1.0\" encoding=\"utf-8\"?><testsuite name=\"real_move_base\"><testcase classname=\"real_move_base\" name=\"$name\"><skipped message=\"move_base not built\"/></testcase></testsuite>" \
      > "$ws/build/test_results/nav_skipped/$name.xml"
  done
  echo "tests: move_base is not built (no navigation source reachable, see make nav): the real move_base tests count as skipped"
fi
bash "$root/tools/lint.sh" "$ws" || true
dirs=("$ws/build/test_results")

if [ "${SANITIZE:-1}" != 0 ]; then
  if bash "$root/tools/variant.sh" asan; then
    run_pass "$root/.ws-asan" asan
  else
    echo "tests: the ASan+UBSan build failed" >&2
    exit 1
  fi
  if bash "$root/tools/variant.sh" tsan "${tsan_targets[@]}"; then
    run_pass "$root/.ws-tsan" tsan "${tsan_tests[@]}"
  else
    echo "tests: the TSan build failed" >&2
    exit 1
  fi
  dirs+=("$root/.ws-asan/build/test_results" "$root/.ws-tsan/build/test_results")
fi

/usr/bin/python3 "$root/tools/test_summary.py" "${dirs[@]}"

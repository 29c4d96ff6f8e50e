#!/usr/bin/env bash
# Runs every test of the workspace one after another (each ROS test starts its own master on a
# free port), then counts the test cases from the JUnit results. Fails when any case failed,
# when a test binary crashed or when no test ran at all.
set -o pipefail
ws="$(cd "${1:?usage: run_tests.sh WORKSPACE}" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
results="$ws/build/test_results"
log="$ws/test.log"

# shellcheck disable=SC1091
source "$ws/devel/setup.bash"
# Keep ROS logs inside the workspace and never talk to a master started elsewhere.
export ROS_HOME="$ws/ros_home"
unset ROS_MASTER_URI ROS_IP ROS_HOSTNAME
export ROS_HOSTNAME=localhost

rm -rf "$results"
echo "tests: running (full log in $log)"
# -j1: one test at a time, so masters, ports and result files never clash.
make -C "$ws/build" run_tests -j1 2>&1 | tee "$log" | grep --line-buffered -E \
  '^-- run_tests.py: execute|^\[ *(OK|FAILED|PASSED) *\]|^\[ROSUNIT\]|FAILURE|^SUMMARY|^ \* RESULT' || true

/usr/bin/python3 "$root/tools/test_summary.py" "$results"

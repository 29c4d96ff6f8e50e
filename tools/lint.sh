#!/usr/bin/env bash
# Static checks: clang-format, clang-tidy (.clang-tidy), cppcheck, catkin_lint, and the Debian
# package list against the programs the repository calls. Each check is written as one JUnit
# test case into WORKSPACE/build/test_results/lint/, so that the test summary counts it; the
# exit status is non-zero when any check fails.
set -o pipefail
ws="$(cd "${1:?usage: lint.sh WORKSPACE}" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root" || exit 2
out="$ws/build/test_results/lint"
mkdir -p "$out"
jobs="${JOBS:-$(nproc)}"
failed=0
cases=""

xml_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }

record() {  # name, status, log file, [failure message]
  local name="$1" status="$2" log="$3" what="${4:-$1 found problems}"
  if [ "$status" -eq 0 ]; then
    echo "lint: $name ok"
    cases="$cases<testcase classname=\"lint\" name=\"$name\"/>"
  else
    failed=1
    echo "lint: $name FAILED"
    head -n 40 "$log" | sed 's/^/  /'
    local msg
    msg="$(head -n 200 "$log" | xml_escape)"
    cases="$cases<testcase classname=\"lint\" name=\"$name\"><failure message=\"$(echo "$what" | xml_escape)\">$msg</failure></testcase>"
  fi
}

# missing NAME TOOL PACKAGE: true (and NAME recorded as failed) when TOOL is not installed, so
# that a missing tool reads as missing, not as problems the tool found.
missing() {
  local name="$1" tool="$2" pkg="$3"
  command -v "$tool" > /dev/null 2>&1 && return 1
  echo "$tool is not installed: it comes from the Debian package $pkg (tools/debian-packages.txt; run make deps)" > "$log"
  record "$name" 1 "$log" "$tool is not installed (Debian package $pkg)"
  return 0
}

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
mapfile -t units < <(git ls-files 'tavo_maze_explorer/src/*.cpp' 'tavo_maze_sim/src/*.cpp')

log="$(mktemp)"
if ! missing clang-format clang-format clang-format; then
  clang-format --dry-run --Werror "${sources[@]}" > "$log" 2>&1
  record clang-format $? "$log"
fi

if missing clang-tidy clang-tidy clang-tidy; then
  :
elif [ -f "$ws/build/compile_commands.json" ]; then
  printf '%s\n' "${units[@]}" | xargs -P "$jobs" -n 1 clang-tidy -p "$ws/build" --quiet \
    > "$log" 2>&1
  status=$?
  # clang-tidy prints a count of suppressed warnings in system headers even when clean.
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^$' \
    "$log" > "$log.f" || true
  [ "$status" -eq 0 ] && [ -s "$log.f" ] && status=1
  record clang-tidy "$status" "$log.f"
else
  echo "no compile_commands.json in $ws/build: run make build first" > "$log"
  record clang-tidy 1 "$log"
fi

if ! missing cppcheck cppcheck cppcheck; then
  cppcheck --library=googletest --enable=warning,performance,portability --std=c++17 \
    --inline-suppr --error-exitcode=1 --quiet -j "$jobs" \
    -I tavo_maze_explorer/include -I tavo_maze_sim/include \
    tavo_maze_explorer/src tavo_maze_sim/src tavo_maze_explorer/test tavo_maze_sim/test > "$log" 2>&1
  record cppcheck $? "$log"
fi

if ! missing catkin_lint catkin_lint catkin-lint; then
  # rosdep's database is not needed: every dependency is a Debian package or one of ours.
  catkin_lint -W1 tavo_maze_explorer tavo_maze_sim > "$log" 2>&1
  status=$?
  grep -v -E 'rosdep|unknown dependencies will be ignored' "$log" > "$log.f" || true
  record catkin_lint "$status" "$log.f"
fi

# Every program the Makefile, tools, launch files and tests call comes from the package list,
# and the check that says so works on a fixture.
/usr/bin/python3 tools/check_deps.py > "$log" 2>&1
record deps_list $? "$log" "a called program is missing or not in tools/debian-packages.txt"
/usr/bin/python3 tools/check_deps_test.py > "$log" 2>&1
record deps_check_selftest $? "$log"

# The summary that ends `make test` loses no failure that a result file holds.
/usr/bin/python3 tools/test_summary_test.py > "$log" 2>&1
record summary_selftest $? "$log"

# make bench's outcome-to-next-goal figures tell a direct next goal from one after a pause.
/usr/bin/python3 tools/bench_test.py > "$log" 2>&1
record bench_delays_selftest $? "$log"

echo "<?xml version=\"1.0\" encoding=\"utf-8\"?><testsuite name=\"lint\">$cases</testsuite>" \
  > "$out/lint.xml"
rm -f "$log" "$log.f"
exit "$failed"

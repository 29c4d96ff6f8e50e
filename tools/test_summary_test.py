#!/usr/bin/python3
"""Self-test of tools/test_summary.py on hand-written result files: every way a failure can
reach a JUnit file must end in the failed count, and nothing may count twice."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SUMMARY = os.path.join(HERE, 'test_summary.py')

ROSUNIT_SUBTEST = (  # as rosunit writes a passing case whose subTest failed
    '<?xml version="1.0" encoding="utf-8"?><testsuite errors="0" failures="1" name="s" tests="2">'
    '<testcase classname="T" name="test_ok"/><testcase classname="T" name="test_sub"/>'
    '</testsuite>')
ROSUNIT_SETUP_ERROR = (  # a setUpClass error: counted in the totals, no case at all
    '<?xml version="1.0" encoding="utf-8"?><testsuite errors="1" failures="0" name="s" tests="0">'
    '</testsuite>')
GTEST = (
    '<?xml version="1.0" encoding="UTF-8"?><testsuites tests="3" failures="1" errors="0">'
    '<testsuite name="A" tests="3" failures="1" errors="0">'
    '<testcase name="one" classname="A"/>'
    '<testcase name="two" classname="A"><failure message="boom"/></testcase>'
    '<testcase name="three" classname="A"><skipped/></testcase>'
    '</testsuite></testsuites>')
ROSTEST_CRASH = (  # the test node died: only the launch file's own case failed
    '<?xml version="1.0" encoding="utf-8"?><testsuite errors="1" failures="0" name="r" tests="1">'
    '<testcase classname="rostest.runner.RosTest" name="testcrash"><error message="died"/>'
    '</testcase></testsuite>')
ROSTEST_REPEAT = (  # repeats a failure its node's own file already holds
    '<?xml version="1.0" encoding="utf-8"?><testsuite errors="0" failures="1" name="r" tests="1">'
    '<testcase classname="rostest.runner.RosTest" name="testsub"><failure message="x"/>'
    '</testcase></testsuite>')


def run(files):
    with tempfile.TemporaryDirectory() as top:
        for name, text in files.items():
            with open(os.path.join(top, name), 'w') as f:
                f.write(text)
        p = subprocess.run([sys.executable, SUMMARY, top], capture_output=True, text=True)
        return p.returncode, p.stdout.strip().splitlines()[-1]


CASES = [
    # files, expected status, expected last line
    ({'rosunit-sub.xml': ROSUNIT_SUBTEST}, 1, '2 passed, 1 failed'),
    ({'rosunit-setup.xml': ROSUNIT_SETUP_ERROR}, 1, '0 passed, 1 failed'),
    ({'gtest-a.xml': GTEST}, 1, '1 passed, 1 failed, 1 skipped'),
    ({'rostest-crash.xml': ROSTEST_CRASH}, 1, '0 passed, 1 failed'),
    ({'rosunit-sub.xml': ROSUNIT_SUBTEST, 'rostest-sub.xml': ROSTEST_REPEAT}, 1,
     '2 passed, 1 failed'),
    ({'gtest-b.xml': GTEST.replace(' failures="1"', ' failures="0"').replace(
        '<failure message="boom"/>', '')}, 0, '2 passed, 0 failed, 1 skipped'),
    ({'broken.xml': '<testsuite'}, 1, '0 passed, 1 failed'),
    ({}, 1, '0 passed, 0 failed'),
]


def main():
    bad = 0
    for files, status, line in CASES:
        got_status, got_line = run(files)
        if (got_status, got_line) != (status, line):
            bad += 1
            print('FAIL %s: got (%d, %r), want (%d, %r)' % (sorted(files), got_status, got_line,
                                                           status, line))
    print('%d of %d summary cases right' % (len(CASES) - bad, len(CASES)))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())

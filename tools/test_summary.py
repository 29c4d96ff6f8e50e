#!/usr/bin/env python3
"""Counts test cases in trees of JUnit XML files and prints 'N passed, N failed'.

gtest-*.xml and rosunit-*.xml hold the test cases themselves. rostest also writes a
rostest-*.xml per launch file with one case per test node, which repeats their outcome; it is
counted only when it failed while the node's own file shows no failure (the node crashed, hung
past its time limit or wrote no results), so that no outcome counts twice and none is lost.
Exit status 1 when a case failed or nothing ran.
"""
import os
import sys
import xml.etree.ElementTree as ET


def case_problem(case):
    problem = None
    for tag in ('failure', 'error'):
        node = case.find(tag)
        if node is not None:
            problem = (node.get('message') or node.text or tag).strip() or tag
    if problem is None and case.find('skipped') is not None:
        problem = 'SKIPPED'
    return problem


def suite_count(suite, attr):
    try:
        return int(suite.get(attr, '0'))
    except ValueError:
        return 0


def read_cases(path):
    try:
        root = ET.parse(path).getroot()
    except (ET.ParseError, OSError) as err:
        return [('(%s)' % os.path.basename(path), 'unreadable result file: %s' % err)]
    out = []
    suites = [root] if root.tag == 'testsuite' else list(root.iter('testsuite'))
    for suite in suites:
        failed_here = 0
        for case in suite.iter('testcase'):
            name = '%s.%s' % (case.get('classname', ''), case.get('name', ''))
            problem = case_problem(case)
            failed_here += problem not in (None, 'SKIPPED')
            out.append((name, problem))
        # rosunit's XML writer counts failures of subTest blocks and of class set-up in the
        # suite's totals but writes no failed case for them: such a suite passes case by case.
        # The difference is counted as failed cases, so no failure is lost.
        missing = suite_count(suite, 'failures') + suite_count(suite, 'errors') - failed_here
        for i in range(missing):
            out.append(('%s.(unattached failure %d)' % (suite.get('name', ''), i + 1),
                        'the suite reports %d failure(s) or error(s) without a failed test case '
                        '(a subTest or a class set-up failed)' % missing))
    return out


def main():
    if len(sys.argv) < 2:
        print('usage: test_summary.py RESULTS_DIR [RESULTS_DIR...]', file=sys.stderr)
        return 2
    tops = sys.argv[1:]
    files = []
    for top in tops:
        for dirpath, _, names in os.walk(top):
            files += [os.path.join(dirpath, n) for n in names if n.endswith('.xml')]
    counted = []
    for f in sorted(files):
        base = os.path.basename(f)
        if not base.startswith('rostest-'):
            counted += [(f, name, problem) for name, problem in read_cases(f)]
            continue
        for name, problem in read_cases(f):
            if problem is None or problem == 'SKIPPED':
                continue
            test_name = name.rsplit('.', 1)[-1]
            if test_name.startswith('test'):
                test_name = test_name[len('test'):]
            own = os.path.join(os.path.dirname(f), 'rosunit-%s.xml' % test_name)
            own_failed = os.path.exists(own) and any(
                p not in (None, 'SKIPPED') for _, p in read_cases(own))
            if not own_failed:
                counted.append((f, name, problem))
    passed = failed = skipped = 0
    for f, name, problem in counted:
        if problem is None:
            passed += 1
        elif problem == 'SKIPPED':
            skipped += 1
        else:
            failed += 1
            first = problem.splitlines()[0] if problem else ''
            print('FAILED: %s (%s): %s' % (name, f, first[:300]))
    line = '%d passed, %d failed' % (passed, failed)
    if skipped:
        line += ', %d skipped' % skipped
    print(line)
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == '__main__':
    sys.exit(main())

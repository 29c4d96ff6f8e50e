#!/usr/bin/python3
"""Tests of tools/check_deps.py on a small repository fixture: which words it takes for commands
(wrappers, substitutions, case patterns, arrays, functions, heredocs, make variables, Python
argument lists, launch prefixes) and that it fails for a missing tool and for a tool whose
package the list lacks."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_deps  # noqa: E402

SCRIPT = r'''#!/usr/bin/env bash
# comment naming notacommand
helper() { echo "in helper; still echo"; }
root="$(cd "$(dirname "$0")/.." && pwd)"
mapfile -t files < <(git ls-files '*.cpp')
timeout -k 5 --signal=INT 300 stdbuf -oL -eL cppcheck --quiet 2>&1 | grep -v x || true
printf '%s\n' a | xargs -P "$jobs" -n 1 clang-tidy -p build
case "$1" in
  asan) flags=1 ;;
  *) helper ;;
esac
targets=(
  make_target_word
  other_word
)
port=$((20000 + RANDOM % 20000))
cat <<END
heredoc_word --flag
END
VAR=1 no-such-tool-check-deps-fixture --help
exec 3<>/dev/null
'''
MAKEFILE = 'CMD := catkin_make -C $(CURDIR)/ws \\\n\t-DX=1\nP := $(patsubst %/a,%,$(wildcard */a))\n' \
           'define body\n\tgzip -k $(1)\nendef\n' \
           'all:\n\t@$(CMD) -j2\n\t@for p in $(P); do ln -sfn $$p x; done\n' \
           '\t@$(call body,x)\n\t@$(MAKE) --no-print-directory sub\n'
PYTHON = 'import subprocess\nsubprocess.run(["roslaunch", "-p", "1", "pkg", "x.launch"])\n' \
         'cmd = ["stdbuf", "-oL", "cmake", "--install"]\nKEYS = ["/max_dist", "map"]\n'
# move_base is one of the packages tools/nav.sh builds into the underlay, not a Debian one.
LAUNCH = '<launch><node pkg="p" type="n" launch-prefix="nice -n 5 sort"/>' \
         '<node pkg="move_base" type="move_base" name="move_base"/></launch>'
NAV = 'packages=(move_base nav_core)\n'


class CheckDeps(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.root = self.tmp.name
        for d in ('tools', 'p/test', 'p/launch', '.ci'):
            os.makedirs(os.path.join(root, d))
        files = {'tools/a.sh': SCRIPT, 'Makefile': MAKEFILE, 'p/test/t.py': PYTHON,
                 'p/launch/l.launch': LAUNCH, 'p/package.xml': '<package/>',
                 '.ci/run': '#!/bin/bash\nmake test\n', 'tools/nav.sh': NAV}
        for name, text in files.items():
            with open(os.path.join(root, name), 'w') as f:
                f.write(text)
        os.chmod(os.path.join(root, 'tools/a.sh'), 0o755)

    def tearDown(self):
        self.tmp.cleanup()

    def run_check(self, listed):
        path = os.path.join(self.root, 'list.txt')
        with open(path, 'w') as f:
            f.write('# comment\n' + '\n'.join(listed) + '\n')
        r = subprocess.run([sys.executable, os.path.join(HERE, 'check_deps.py'), '--root',
                            self.root, '--list', path], capture_output=True, text=True)
        return r.returncode, r.stdout

    def test_command_words_of_the_fixture(self):
        calls, problems = check_deps.collect(self.root)
        self.assertEqual(problems, [])
        # The shebangs count as written (/usr/bin/env) and as run (bash).
        self.assertEqual(sorted(calls), sorted([
            '/bin/bash', '/usr/bin/env', 'bash', 'dirname', 'git', 'timeout', 'stdbuf', 'cppcheck', 'grep',
            'xargs', 'clang-tidy', 'cat', 'no-such-tool-check-deps-fixture',
            'catkin_make', 'ln', 'make', 'gzip', 'roslaunch', 'cmake', 'nice', 'sort']))
        self.assertEqual(calls['git'], {'tools/a.sh'})
        self.assertEqual(calls['make'], {'.ci/run', 'Makefile'})

    def test_missing_and_unlisted_tools_fail(self):
        rc, out = self.run_check([])
        self.assertEqual(rc, 1, out)
        self.assertIn('no-such-tool-check-deps-fixture (called in tools/a.sh) is not installed', out)
        for cmd, pkg in [('cppcheck', 'cppcheck'), ('git', 'git'), ('roslaunch', 'python3-roslaunch'),
                         ('catkin_make', 'catkin'), ('clang-tidy', 'clang-tidy')]:
            self.assertIn('%s (' % cmd, out)
            self.assertRegex(out, r'(?m)^%s \(.*\) comes from %s, which list.txt does not list$'
                             % (cmd, pkg))
        # Essential packages (coreutils, grep, findutils) are never asked for.
        for cmd in ('timeout', 'stdbuf', 'grep', 'xargs', 'sort', 'ln', 'cat'):
            self.assertNotRegex(out, r'(?m)^%s \(' % cmd)

    def test_a_complete_list_leaves_only_the_missing_tool(self):
        rc, out = self.run_check(['cppcheck', 'git', 'python3-roslaunch', 'catkin', 'clang-tidy',
                                  'cmake', 'make'])
        self.assertEqual(rc, 1, out)
        self.assertEqual([l for l in out.splitlines() if not l.startswith('check_deps:')],
                         ['no-such-tool-check-deps-fixture (called in tools/a.sh) is not installed'])
        os.remove(os.path.join(self.root, 'tools/a.sh'))
        rc, out = self.run_check(['python3-roslaunch', 'catkin', 'cmake', 'make'])
        self.assertEqual(rc, 0, out)

    def test_an_empty_scan_fails(self):
        empty = tempfile.TemporaryDirectory()
        try:
            with open(os.path.join(empty.name, 'Makefile'), 'w') as f:
                f.write('all:\n')
            r = subprocess.run([sys.executable, os.path.join(HERE, 'check_deps.py'), '--root',
                                empty.name, '--list', os.devnull], capture_output=True, text=True)
            self.assertEqual(r.returncode, 1)
            self.assertIn('no command found', r.stdout)
        finally:
            empty.cleanup()


if __name__ == '__main__':
    unittest.main()

#!/usr/bin/python3
"""Installs the already built workspace into a temporary DESTDIR (no rebuild, the caller's
devel and install spaces untouched) and runs the INSTALLED node, with only the install space's
setup.bash sourced, against this test's master. Every launch file of both packages must be
installed and load from the install space: each file it includes or loads, and each file of
ours it names."""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import rospkg
import rostest

from tavo_maze_testing.launch_run import run

PKG = 'tavo_maze_explorer'
NODE = '/tavo_explorer_node'
PACKAGES = ('tavo_maze_explorer', 'tavo_maze_sim')
# Launch files whose defaults leave a branch unread, with the arguments that read it: each row
# is one more `roslaunch --dump-params` in the install space.
VARIANTS = [
    ('tavo_maze_sim', 'move_base.launch', ['nav_config:=static']),
    ('tavo_maze_sim', 'move_base.launch', ['fix_get_loggers:=false']),
    ('tavo_maze_sim', 'demo.launch', ['rviz:=true']),
    ('tavo_maze_sim', 'nav_demo.launch', ['rviz:=true', 'nav_config:=static']),
]
# $(find PKG)/PATH without further substitutions in it: files the launch files name directly
# (rviz views, maps, move_base's YAML files).
FIND = re.compile(r'\$\(find (tavo_maze_\w+)\)/([^"\'\s$]+)')
# Libraries a launch file preloads into a node by name, for the dynamic linker to find.
PRELOAD = re.compile(r'LD_PRELOAD=([^"\'\s$/]+)')

# Runs in a bare environment: whatever it finds comes from the install space or from /usr.
PROBE = r'''
source "$1/setup.bash" || exit 90
echo "package path: $ROS_PACKAGE_PATH"
echo "package dir: $(/usr/bin/python3 -c 'import rospkg; print(rospkg.RosPack().get_path("tavo_maze_explorer"))')"
echo "linked: $(ldd "$1/lib/tavo_maze_explorer/tavo_explorer_node" | grep -o '/[^ ]*libtavo_explorer\.so')"
roslaunch --dump-params tavo_maze_explorer explorer.launch | sed 's/^/dump: /'
exec "$1/lib/tavo_maze_explorer/tavo_explorer_node" _max_iter:=0
'''

# PKG FILE ARGS...: what roslaunch reads of an installed launch file, or why it cannot.
LOAD = r'''
source "$1/setup.bash" || exit 90
shift
roslaunch --files "$@" && roslaunch --dump-params "$@" >/dev/null
'''

# NAME: where the dynamic linker finds a preloaded library, and whether it loads.
PRELOADED = r'''
source "$1/setup.bash" || exit 90
found=""
for d in ${LD_LIBRARY_PATH//:/ }; do
  if [ -f "$d/$2" ]; then found="$d/$2"; echo "found: $found"; break; fi
done
# A sanitizer build of it cannot go into an uninstrumented program (its runtime must come first).
if [ -n "$found" ] && ! ldd "$found" | grep -q -E 'lib[a-z]+san\.so'; then
  LD_PRELOAD="$2" /bin/true 2>&1
fi
'''


class InstallSpace(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        # rostest appends remappings (__name:=) and its own --options after ours.
        build_dir, prefix = [a for a in sys.argv[1:] if not a.startswith(('__', '--'))][:2]
        cls.destdir = tempfile.mkdtemp(prefix='tavo-install-')
        cls.root = cls.destdir + prefix
        env = dict(os.environ, DESTDIR=cls.destdir)
        cls.install = subprocess.run(['cmake', '--install', build_dir], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     timeout=120)
        bare = {k: os.environ[k] for k in ('HOME', 'ROS_MASTER_URI', 'ROS_HOSTNAME', 'ROS_IP',
                                           'ROS_HOME', 'ROS_LOG_DIR') if k in os.environ}
        # A sanitizer build's options (suppressions, leak checks) still apply to its node.
        bare.update({k: v for k, v in os.environ.items() if k.endswith('SAN_OPTIONS')})
        bare['PATH'] = '/usr/bin:/bin'
        cls.rc, cls.lines = (None, [])
        cls.bare = bare
        if cls.install.returncode == 0:
            cls.rc, cls.lines = run(['/bin/bash', '-c', PROBE, 'probe', cls.root], timeout=60,
                                    env=bare)
        # The launch files as the source trees have them (this test runs from the devel space).
        rospack = rospkg.RosPack()
        cls.sources = {p: sorted(glob.glob(os.path.join(rospack.get_path(p), 'launch', '*.launch')))
                       for p in PACKAGES}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.destdir, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.install.returncode, 0, self.install.stdout.decode('utf-8', 'replace'))

    def value(self, label):
        found = [l[len(label):] for l in self.lines if l.startswith(label)]
        self.assertTrue(found, '%s missing in\n%s' % (label, '\n'.join(self.lines)))
        return found[0]

    def test_files_installed(self):
        for rel in ('lib/%s/tavo_explorer_node' % PKG, 'share/%s/package.xml' % PKG,
                    'share/%s/launch/explorer.launch' % PKG, 'share/%s/config/explorer.yaml' % PKG,
                    'include/%s/Explorer_cfg_Config.h' % PKG, 'include/%s/tavo_explorer.h' % PKG,
                    'setup.bash'):
            self.assertTrue(os.path.isfile(os.path.join(self.root, rel)), rel)

    def test_environment_points_at_the_install_space(self):
        share = os.path.join(self.root, 'share')
        self.assertIn(share, self.value('package path: ').split(':'))
        self.assertNotIn('/devel', self.value('package path: '))
        self.assertEqual(self.value('package dir: '), os.path.join(share, PKG))
        self.assertEqual(self.value('linked: '), os.path.join(self.root, 'lib', 'libtavo_explorer.so'))
        # The installed launch file finds the installed YAML.
        self.assertIn('dump: %s/timeout: 15' % NODE, self.lines)

    def load(self, pkg, name, args):
        return run(['/bin/bash', '-c', LOAD, 'load', self.root, pkg, name] + args, timeout=60,
                   env=self.bare)

    def test_every_launch_file_installed(self):
        for pkg, files in self.sources.items():
            self.assertTrue(files, pkg)
            for f in files:
                rel = os.path.join('share', pkg, 'launch', os.path.basename(f))
                self.assertTrue(os.path.isfile(os.path.join(self.root, rel)), rel)

    def test_every_launch_file_loads_from_the_install_space(self):
        cases = [(p, os.path.basename(f), []) for p, fs in self.sources.items() for f in fs]
        for pkg, name, args in cases + VARIANTS:
            with self.subTest(launch=name, args=args):
                rc, lines = self.load(pkg, name, args)
                text = '\n'.join(lines)
                if rc != 0 and 'package was not found' in text and ': move_base' in text:
                    # Without a navigation underlay the nav demo ends at once, naming move_base.
                    self.assertEqual(name, 'nav_demo.launch', text)
                    continue
                self.assertEqual(rc, 0, text)
                # --files lists the file itself and everything it includes.
                read = [l for l in lines if l.endswith('.launch')]
                self.assertIn(os.path.join(self.root, 'share', pkg, 'launch', name), read, text)
                self.assertEqual([l for l in read if not l.startswith(self.root)], [], text)

    def test_every_named_file_installed(self):
        for pkg, files in self.sources.items():
            for f in files:
                with open(f) as launch:
                    named = FIND.findall(launch.read())
                for other, rel in named:
                    with self.subTest(launch=os.path.basename(f), file=rel):
                        found = [os.path.join(self.root, d, other, rel) for d in ('share', 'lib')]
                        self.assertTrue(any(os.path.exists(p) for p in found), found)

    def test_every_preloaded_library_loads_from_the_install_space(self):
        names = set()
        for files in self.sources.values():
            for f in files:
                with open(f) as launch:
                    names.update(PRELOAD.findall(launch.read()))
        self.assertTrue(names, 'no launch file preloads a library')
        for name in sorted(names):
            with self.subTest(library=name):
                rc, lines = run(['/bin/bash', '-c', PRELOADED, 'preload', self.root, name],
                                timeout=30, env=self.bare)
                text = '\n'.join(lines)
                self.assertEqual(rc, 0, text)
                found = [l[len('found: '):] for l in lines if l.startswith('found: ')]
                self.assertEqual(found, [os.path.join(self.root, 'lib', name)], text)
                self.assertFalse([l for l in lines if 'cannot be preloaded' in l], text)

    def test_installed_node_runs_and_exits_cleanly(self):
        text = '\n'.join(self.lines)
        self.assertEqual(self.rc, 0, text)
        node = [l.split(']: ', 1)[1] for l in self.lines if l.startswith('[ ') and ']: ' in l]
        self.assertEqual(node, ['Started init of ' + NODE, 'Init of %s finished' % NODE,
                                'Config of explorer: ',
                                'Maximum number of iterations reached: 0',
                                'Derived Destructor is called',
                                'Shutting down %s of Type ' % NODE], text)
        self.assertIn('Explorer will be closed now!', self.lines)


if __name__ == '__main__':
    rostest.rosrun(PKG, 'install_space_test', InstallSpace)

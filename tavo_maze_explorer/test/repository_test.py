#!/usr/bin/python3
"""What a ROS user reads and runs, checked without a master: every launch argument is documented
and none looks required; demo.launch and bench.launch pass their arguments through
explorer.launch; the README's apt-get list is the one derived from the package.xml files and
tools/debian-packages.txt; the demo refuses a map path before it starts anything."""
import os
import subprocess
import sys
import unittest

import rosunit

from tavo_maze_testing.launch_run import run

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LAUNCH_FILES = [('tavo_maze_explorer', 'explorer.launch'), ('tavo_maze_sim', 'sim.launch'),
                ('tavo_maze_sim', 'demo.launch'), ('tavo_maze_sim', 'bench.launch'),
                ('tavo_maze_sim', 'nav_demo.launch'), ('tavo_maze_sim', 'move_base.launch')]


def roslaunch(*args):
    rc, lines = run(['roslaunch'] + list(args), timeout=60)
    return rc, lines


class Repository(unittest.TestCase):

    def test_launch_arguments_are_documented_and_optional(self):
        have_move_base = subprocess.run(['rospack', 'find', 'move_base'], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE).returncode == 0
        for pkg, name in LAUNCH_FILES:
            with self.subTest(launch=name):
                rc, lines = roslaunch('--ros-args', pkg, name)
                text = '\n'.join(lines)
                if name == 'nav_demo.launch' and not have_move_base:
                    # Without the navigation underlay the nav demo must refuse at once, naming
                    # what is missing, rather than start an explorer that waits for ever.
                    self.assertNotEqual(rc, 0, text)
                    self.assertIn('Resource not found', text)
                    self.assertIn('move_base', text)
                    continue
                self.assertEqual(rc, 0, text)
                self.assertEqual(lines[0], 'Optional Arguments:', text)
                self.assertNotIn('Required Arguments', text)
                self.assertNotIn('undocumented', text)
                self.assertGreater(len(lines), 3, text)

    def test_demo_and_bench_run_the_explorer_through_explorer_launch(self):
        config = os.path.join(HERE, 'launch_override.yaml')
        for name in ('demo.launch', 'bench.launch'):
            with self.subTest(launch=name):
                rc, lines = roslaunch('--dump-params', 'tavo_maze_sim', name, 'config:=' + config,
                                      'map_frame:=arg_map', 'max_iter:=7')
                text = '\n'.join(lines)
                self.assertEqual(rc, 0, text)
                for want in ('/tavo_explorer_node/robot_frame: yaml_base',    # the config file
                             '/tavo_explorer_node/range_visited_node: 3.5',
                             '/tavo_explorer_node/map_frame: arg_map',         # the argument
                             '/tavo_explorer_node/max_iter: 7'):
                    self.assertIn(want, lines, text)
        # Defaults: the shipped YAML, with the demo's own goal count.
        rc, lines = roslaunch('--dump-params', 'tavo_maze_sim', 'demo.launch')
        self.assertIn('/tavo_explorer_node/max_iter: 40', lines)
        self.assertIn('/tavo_explorer_node/timeout: 15', lines)
        self.assertIn('/tavo_explorer_node/map_frame: map', lines)
        self.assertFalse(any(l.startswith('/maze_sim/record_path') for l in lines), lines)
        # roslaunch --args puts environment assignments (ROS_MASTER_URI=...) first when the
        # environment has no master URI; the command starts at the first word with a slash.
        rc, lines = roslaunch('--args', '/tavo_explorer_node', 'tavo_maze_sim', 'bench.launch',
                              'prefix:=/usr/bin/time -o /tmp/x')
        self.assertRegex(lines[-1], r'^(\S+=\S+ )*/usr/bin/time -o /tmp/x /\S+/tavo_explorer_node ')
        rc, lines = roslaunch('--args', '/tavo_explorer_node', 'tavo_maze_explorer',
                              'explorer.launch')
        self.assertRegex(lines[-1], r'^(\S+=\S+ )*/\S+/tavo_explorer_node __name:=')

    def test_readme_apt_list_is_derived(self):
        p = subprocess.run([sys.executable, os.path.join(ROOT, 'tools', 'apt_packages.py'),
                            '--check'], capture_output=True, text=True, timeout=30)
        self.assertEqual(p.returncode, 0, p.stderr)

    def test_demo_refuses_a_map_path_at_once(self):
        ws = '/nonexistent-workspace'  # refused before the workspace is even looked at
        for bad in ('../maps/maze_8x8', 'maze_8x8.yaml', '/tmp/x'):
            with self.subTest(map=bad):
                p = subprocess.run(['bash', os.path.join(ROOT, 'tools', 'demo.sh'), ws],
                                   env=dict(os.environ, DEMO_MAP=bad), capture_output=True,
                                   text=True, timeout=30)
                self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
                self.assertIn("not a path: '%s'" % bad, p.stderr)
                self.assertEqual(p.stdout, '')


if __name__ == '__main__':
    rosunit.unitrun('tavo_maze_explorer', 'repository', Repository)

#!/usr/bin/python3
"""explorer.launch with a test YAML and a frame argument: the node must come up with the file's
values clamped to the reconfigure bounds, take the frame from the argument, leave the global
override keys alone (but /explorer_type, which it sets to its argument) and end cleanly."""
import os
import tempfile
import unittest

import rosgraph
import rostest

from tavo_maze_testing.launch_run import run

HERE = os.path.dirname(os.path.abspath(__file__))
NODE = '/tavo_explorer_node'
GLOBAL_KEYS = ['/map_frame', '/robot_frame', '/timeout', '/max_dist',
               '/range_visited_node', '/rand_angle', '/max_iter', '/max_reject', '/show_marker',
               '/show_nodes', '/dist_wall', '/dist_watchout']


class ExplorerLaunch(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.rc, cls.lines = run(
            ['roslaunch', 'tavo_maze_explorer', 'explorer.launch',
             'config:=' + os.path.join(HERE, 'launch_override.yaml'), 'map_frame:=test_map'],
            timeout=60)
        cls.master = rosgraph.Master('/launch_explorer_test')
        cls.params = cls.master.getParam(NODE)
        # A second run on the same master, after a run (or a hand) left private parameters
        # that its own file does not set: the launch must clear the node's namespace first.
        cls.master.setParam(NODE + '/map_frame', 'leftover_map')
        cls.master.setParam(NODE + '/robot_frame', 'leftover_base')
        cls.master.setParam(NODE + '/leftover_key', 1)
        cls.type_first = cls.master.getParam('/explorer_type')
        # A strategy an earlier launch chose must not choose for a launch that names none.
        cls.master.setParam('/explorer_type', 'gap')
        with tempfile.NamedTemporaryFile('w', suffix='.yaml') as f:
            f.write('max_iter: 0\n')
            f.flush()
            cls.rc_again, cls.lines_again = run(
                ['roslaunch', 'tavo_maze_explorer', 'explorer.launch', 'config:=' + f.name],
                timeout=60)

    def output(self):
        return '\n'.join(self.lines)

    def test_node_ran_with_clamped_values_and_ended_cleanly(self):
        self.assertEqual(self.rc, 0, self.output())
        text = self.output()
        # The dump shows what the node itself took: the clamped max_dist, the argument's frame.
        self.assertIn('Config of explorer: \n\t map_frame: test_map\n\t robot_frame: yaml_base'
                      '\n\t max_dist: 2\n\t rand_angle: 90', text)
        # The launch names the strategy (rrt by default), and the shutdown line repeats it.
        for line in ('Maximum number of iterations reached: 0', 'Derived Destructor is called',
                     'Shutting down %s of Type rrt' % NODE, 'process has finished cleanly'):
            self.assertTrue(any(l.endswith(line) for l in self.lines), line + '\n' + text)
        self.assertNotIn('process has died', text)

    def test_private_parameters_after_start(self):
        params = self.params
        self.assertEqual(
            {k: params.get(k) for k in ('timeout', 'max_dist', 'range_visited_node', 'max_iter',
                                       'map_frame', 'robot_frame', 'max_reject')},
            {'timeout': 60, 'max_dist': 2.0, 'range_visited_node': 3.5, 'max_iter': 0,
             'map_frame': 'test_map', 'robot_frame': 'yaml_base', 'max_reject': 5})

    def test_leftover_private_parameters_do_not_apply(self):
        text = '\n'.join(self.lines_again)
        self.assertEqual(self.rc_again, 0, text)
        self.assertIn('Config of explorer: \n\t map_frame: map\n\t robot_frame: base_link', text)
        self.assertFalse(self.master.hasParam(NODE + '/leftover_key'))
        self.assertEqual(self.master.getParam(NODE + '/robot_frame'), 'base_link')

    def test_global_keys_are_not_set(self):
        self.assertEqual([k for k in GLOBAL_KEYS if self.master.hasParam(k)], [])

    def test_plain_launch_runs_rrt(self):
        self.assertEqual((self.type_first, self.master.getParam('/explorer_type')),
                         ('rrt', 'rrt'))


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'launch_explorer_test', ExplorerLaunch)

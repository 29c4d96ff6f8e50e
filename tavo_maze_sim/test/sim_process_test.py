#!/usr/bin/python3
"""maze_sim_node as a child process: a parameter of the wrong type or out of range ends it at
start with a Fatal line naming the parameter and exit status 1; its Info lines reach a pipe while
it runs, not only at exit."""
import os
import unittest

import rospkg
import rostest

from tavo_maze_testing.node_harness import Process, find_binary

MAPS = os.path.join(rospkg.RosPack().get_path('tavo_maze_sim'), 'maps')


class SimProcess(unittest.TestCase):

    def setUp(self):
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            p.stop()

    def start(self, name, *args):
        p = Process(find_binary('maze_sim_node', 'tavo_maze_sim'),
                    ['__name:=' + name, '_map_yaml:=' + os.path.join(MAPS, 'maze_4x4.yaml')] +
                    list(args))
        self.procs.append(p)
        return p

    def test_bad_parameters_are_fatal(self):
        cases = [
            ('_speed:=abc', "~speed must be a number, not a string ('abc')"),
            ('_seed:=1.5', '~seed must be an integer, not a number'),
            ('_record_path:=3', '~record_path must be a string, not an integer'),
            ('_speed:=-2', '~speed must be >= 0 (0: as fast as possible)'),
        ]
        for k, (arg, text) in enumerate(cases):
            with self.subTest(arg=arg):
                p = self.start('sim_bad_%d' % k, arg)
                self.assertEqual(p.wait(20), 1)
                self.assertEqual(p.texts('FATAL'), ['maze_sim: ' + text])

    def test_progress_lines_arrive_while_it_runs(self):
        # About 130 bytes a second: block buffering would hold them back for half a minute.
        p = self.start('sim_progress', '_speed:=1', '_progress_period:=1')
        self.assertTrue(p.wait_for(
            lambda rs: sum(1 for lv, t in rs if lv == 'INFO' and t.startswith('maze_sim: t=')) >= 2,
            8), p.raw)
        self.assertIsNone(p.proc.poll())


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_sim', 'sim_process_test', SimProcess)

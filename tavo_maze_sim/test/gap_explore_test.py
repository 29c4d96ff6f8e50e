#!/usr/bin/python3
"""tavo_explorer_node with /explorer_type gap explores the 4 x 4 maze of tavo_maze_sim end to
end: every cell seen, no goal aborted, every goal finite and in the map frame, and the run ends
by itself with its end line and the shutdown lines, exit status 0. Speed 20."""
import math
import os
import time
import unittest

import rospkg
import rospy
import rostest
from move_base_msgs.msg import MoveBaseActionGoal, MoveBaseActionResult
from std_msgs.msg import Float32

from tavo_maze_testing.explorer_world import GLOBAL_KEYS, NAME, delete_params, shutdown_tail
from tavo_maze_testing.node_harness import Process, find_binary

END = 'Exploration finished: no opening left after '


class GapExplore(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        rospy.init_node('gap_explore_test')
        cls.goals = []
        cls.results = []
        cls.seen = []
        rospy.Subscriber('/move_base/goal', MoveBaseActionGoal, cls.goals.append)
        rospy.Subscriber('/move_base/result', MoveBaseActionResult, cls.results.append)
        rospy.Subscriber('/coverage/seen', Float32, lambda m: cls.seen.append(m.data))

    def setUp(self):
        delete_params(GLOBAL_KEYS + ['/maze_sim_node', NAME])
        self.procs = []

    def tearDown(self):
        for p in reversed(self.procs):
            p.stop()

    def test_explores_maze_4x4_to_every_cell_and_ends_by_itself(self):
        # A laser mounted upside down publishes its frame rolled 180 degrees: gap places its
        # beams through that rotation and sees the maze as a level laser does.
        for mounting, laser in [('level', []), ('upside down', ['_laser_upside_down:=true'])]:
            with self.subTest(laser=mounting):
                self.tearDown()
                self.setUp()
                for seen in (self.goals, self.results, self.seen):
                    del seen[:]
                try:
                    self.explore(laser)
                finally:
                    self.tearDown()

    def explore(self, laser):
        rospy.set_param('/explorer_type', 'gap')
        maze = os.path.join(rospkg.RosPack().get_path('tavo_maze_sim'), 'maps', 'maze_4x4.yaml')
        sim = Process(find_binary('maze_sim_node', 'tavo_maze_sim'),
                      ['_map_yaml:=' + maze, '_speed:=20', '_progress_period:=0',
                       '_max_sim_time:=900'] + laser)
        self.procs.append(sim)
        node = Process(find_binary('tavo_explorer_node'))
        self.procs.append(node)
        self.assertEqual(node.wait(120), 0, node.raw[-30:])
        ends = [t for t in node.texts('INFO') if t.startswith(END)]
        self.assertEqual(len(ends), 1, node.raw[-30:])
        n = int(ends[0][len(END):].split()[0])
        self.assertEqual(ends[0], '%s%d goals' % (END, n))
        self.assertEqual(shutdown_tail(node), [
            ('INFO', 'Derived Destructor is called'),
            ('INFO', 'Shutting down %s of Type gap' % NAME)])
        # The simulator publishes the seen share once a simulated second.
        deadline = time.time() + 5
        while (not self.seen or self.seen[-1] < 1.0) and time.time() < deadline:
            time.sleep(0.1)
        self.assertTrue(self.seen, 'no coverage published')
        self.assertGreaterEqual(self.seen[-1], 1.0, 'seen share at the end: %s' % self.seen[-1])
        self.assertIsNone(sim.proc.poll(), 'the simulator ended first: ' + str(sim.raw[-10:]))
        self.assertEqual(len(self.goals), n)
        for g in self.goals:
            p = g.goal.target_pose
            self.assertEqual(p.header.frame_id, 'map')
            q = p.pose.orientation
            vals = [p.pose.position.x, p.pose.position.y, q.x, q.y, q.z, q.w]
            self.assertTrue(all(math.isfinite(v) for v in vals), p)
            self.assertAlmostEqual(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, places=6)
        aborted = [r.status.text for r in self.results if r.status.status == 4]
        self.assertEqual(aborted, [])
        self.assertEqual(node.texts('ERROR'), [])


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_sim', 'gap_explore_test', GapExplore)

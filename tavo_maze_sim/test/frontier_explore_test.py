#!/usr/bin/python3
"""frontier_baseline_node explores the 4 x 4 maze of tavo_maze_sim end to end: every reachable
cell seen, no goal aborted, every goal finite, in the map frame and on a free cell of the maze,
its grid published on ~map, and the run ends by itself with its end line, exit status 0. A second
run is interrupted with SIGINT while it drives, a third while it waits for its inputs, and both
end cleanly; bad parameters stop the node at start with a Fatal line and exit status 1. Speed
20."""
import math
import os
import re
import time
import unittest

import rospkg
import rospy
import rostest
from move_base_msgs.msg import MoveBaseActionGoal, MoveBaseActionResult
from nav_msgs.msg import OccupancyGrid
from std_msgs.msg import Float32

from tavo_maze_testing.node_harness import Process, find_binary

END = 'frontier baseline: no reachable frontier left after '


def maze_path(name):
    return os.path.join(rospkg.RosPack().get_path('tavo_maze_sim'), 'maps', name + '.yaml')


def read_pgm(path):
    """(width, height, rows top first) of a binary PGM (P5)."""
    with open(path, 'rb') as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b'P5', fields
    w, h = int(fields[1]), int(fields[2])
    pix = data[pos + 1:pos + 1 + w * h]
    return w, h, [pix[r * w:(r + 1) * w] for r in range(h)]


class FrontierExplore(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        rospy.init_node('frontier_explore_test')
        cls.goals, cls.results, cls.seen, cls.maps = [], [], [], []
        rospy.Subscriber('/move_base/goal', MoveBaseActionGoal, cls.goals.append)
        rospy.Subscriber('/move_base/result', MoveBaseActionResult, cls.results.append)
        rospy.Subscriber('/coverage/seen', Float32, lambda m: cls.seen.append(m.data))
        rospy.Subscriber('/frontier_baseline/map', OccupancyGrid, cls.maps.append)

    def setUp(self):
        for lst in (self.goals, self.results, self.seen, self.maps):
            del lst[:]
        self.procs = []

    def tearDown(self):
        for p in reversed(self.procs):
            p.stop()

    def start(self, maze):
        sim = Process(find_binary('maze_sim_node', 'tavo_maze_sim'),
                      ['_map_yaml:=' + maze_path(maze), '_speed:=20', '_progress_period:=0',
                       '_max_sim_time:=900'])
        self.procs.append(sim)
        node = Process(find_binary('frontier_baseline_node', 'tavo_maze_sim'))
        self.procs.append(node)
        return sim, node

    def test_explores_maze_4x4_to_every_cell_and_ends_by_itself(self):
        sim, node = self.start('maze_4x4')
        self.assertEqual(node.wait(120), 0, node.raw[-30:])
        ends = [t for t in node.texts('INFO') if t.startswith(END)]
        self.assertEqual(len(ends), 1, node.raw[-30:])
        n = int(ends[0][len(END):].split()[0])
        self.assertEqual(ends[0], '%s%d goals' % (END, n))
        self.assertGreater(n, 0)
        # The simulator publishes the seen share once a simulated second.
        deadline = time.time() + 5
        while (not self.seen or self.seen[-1] < 1.0) and time.time() < deadline:
            time.sleep(0.1)
        self.assertTrue(self.seen, 'no coverage published')
        self.assertGreaterEqual(self.seen[-1], 1.0, 'seen share at the end: %s' % self.seen[-1])
        self.assertIsNone(sim.proc.poll(), 'the simulator ended first: ' + str(sim.raw[-10:]))
        self.assertEqual(len(self.goals), n)

        with open(maze_path('maze_4x4')) as f:
            meta = f.read()
        image = re.search(r'^image:\s*(\S+)', meta, re.M).group(1)
        res = float(re.search(r'^resolution:\s*(\S+)', meta, re.M).group(1))
        ox, oy = (float(v) for v in re.search(
            r'^origin:\s*\[\s*([^,\s]+)\s*,\s*([^,\s]+)', meta, re.M).groups())
        w, h, rows = read_pgm(os.path.join(os.path.dirname(maze_path('maze_4x4')), image))
        for g in self.goals:
            p = g.goal.target_pose
            self.assertEqual(p.header.frame_id, 'map')
            q = p.pose.orientation
            vals = [p.pose.position.x, p.pose.position.y, q.x, q.y, q.z, q.w]
            self.assertTrue(all(math.isfinite(v) for v in vals), p)
            self.assertAlmostEqual(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, places=6)
            i = int(math.floor((p.pose.position.x - ox) / res))
            j = int(math.floor((p.pose.position.y - oy) / res))
            self.assertTrue(0 <= i < w and 0 <= j < h, p.pose.position)
            # Light pixels are free; rows of the image run top down.
            self.assertGreater(rows[h - 1 - j][i], 200, 'goal in a wall: %s' % p.pose.position)
        aborted = [r.status.text for r in self.results if r.status.status == 4]
        self.assertEqual(aborted, [])
        self.assertEqual(node.texts('ERROR') + node.texts('FATAL'), [])

        # The latched grid: unknown, free and occupied cells, occupied ones along the walls.
        deadline = time.time() + 5
        while not self.maps and time.time() < deadline:
            time.sleep(0.1)
        self.assertTrue(self.maps, 'no grid on ~map')
        m = self.maps[-1]
        self.assertEqual(m.header.frame_id, 'map')
        self.assertAlmostEqual(m.info.resolution, 0.05, places=6)
        self.assertEqual(len(m.data), m.info.width * m.info.height)
        self.assertEqual(set(m.data), {-1, 0, 100})

    def test_bad_parameters_stop_it_at_start_with_a_fatal_line(self):
        cases = [
            ('_gain:=abc', '~gain must be a number'),
            ('_goal_timeout:=0', '~goal_timeout must be a number of seconds in (0, 1e6], got 0'),
            ('_clearance:=-0.1', '~clearance must be a number of metres in [0, 2], got -0.1'),
            ('_max_goals:=-3', '~max_goals must be an integer >= 0 (0: no limit), got -3'),
            ('_robot_frame:=map', '~map_frame and ~robot_frame must differ'),
        ]
        for arg, text in cases:
            with self.subTest(arg=arg):
                node = Process(find_binary('frontier_baseline_node', 'tavo_maze_sim'), [arg])
                self.procs.append(node)
                self.assertEqual(node.wait(20), 1, node.raw[-10:])
                self.assertEqual(node.texts('FATAL'), ['frontier baseline: ' + text])
                self.assertFalse(any(t.startswith('frontier baseline: goal ')
                                     for t in node.texts('INFO')))
                # The command line leaves the value on the parameter server.
                if rospy.has_param('/frontier_baseline'):
                    rospy.delete_param('/frontier_baseline')

    def test_sigint_while_it_waits_for_its_inputs_ends_it_cleanly(self):
        # No simulator: no clock, no scan, no move_base.
        node = Process(find_binary('frontier_baseline_node', 'tavo_maze_sim'))
        self.procs.append(node)
        self.assertTrue(node.wait_for_text('frontier baseline: waiting for the clock, move_base, '
                                           'a first /scan, tf map <- base_link', 20),
                        node.raw[-10:])
        node.interrupt()
        self.assertEqual(node.wait(20), 0, node.raw[-10:])
        self.assertEqual(node.texts('INFO')[-1], 'frontier baseline: stopped before the first goal')
        self.assertEqual(node.texts('ERROR') + node.texts('FATAL'), [])

    def test_sigint_while_driving_ends_it_cleanly(self):
        sim, node = self.start('maze_4x4')
        self.assertTrue(node.wait_for(
            lambda rs: any(t.startswith('frontier baseline: goal 2 at') for _, t in rs), 60),
            node.raw[-20:])
        node.interrupt()
        self.assertEqual(node.wait(20), 0, node.raw[-20:])
        self.assertTrue(any(t.startswith('frontier baseline: interrupted after ')
                            for t in node.texts('INFO')), node.raw[-20:])
        self.assertEqual(node.texts('ERROR') + node.texts('FATAL'), [])


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_sim', 'frontier_explore_test', FrontierExplore)

#!/usr/bin/python3
"""tavo_explorer_node in the 4 x 4 maze of tavo_maze_sim while the simulator injects a fault: the
robot's transform stops for longer than the node's 10 s tf buffer and comes back, or the clock
jumps back 25 s (a simulation reset). The node must go on sending goals once the fault is over,
count every goal and keep every visited node. Speed 20."""
import time

import rospy
import rostest
from move_base_msgs.msg import MoveBaseActionGoal
from visualization_msgs.msg import MarkerArray

from tavo_maze_testing.explorer_world import NAME, NodeProcesses

GOALS = 16


class FaultSim(NodeProcesses):
    # Private parameters of an earlier run's simulator and node stay on the server too.
    CLEAR = ['/maze_sim_node', NAME]

    @classmethod
    def setUpClass(cls):
        rospy.init_node('fault_sim_test')
        cls.goals = []   # (send time, stamp of the transform the goal was computed from)
        cls.nodes = []   # visited nodes (x, y) of every array, as published
        rospy.Subscriber('/move_base/goal', MoveBaseActionGoal, lambda m: cls.goals.append(
            (m.header.stamp.to_sec(), m.goal.target_pose.header.stamp.to_sec())))
        rospy.Subscriber('/visualization_marker_array', MarkerArray, lambda m: cls.nodes.append(
            [(k.pose.position.x, k.pose.position.y) for k in m.markers]))

    def setUp(self):
        super().setUp()
        rospy.set_param('/max_iter', GOALS)
        rospy.set_param('/timeout', 5)
        del self.goals[:]
        del self.nodes[:]

    def run_with(self, **fault):
        sim = self.spawn_sim('maze_4x4', 20, ['_%s:=%s' % kv for kv in fault.items()])
        node = self.spawn_explorer()
        self.assert_ends_by_itself(node, GOALS, 90)
        time.sleep(0.3)
        self.assertEqual(len(self.goals), GOALS)
        self.assertIsNone(sim.proc.poll(), sim.raw[-20:])
        sizes = [len(n) for n in self.nodes]
        self.assertEqual(sizes, sorted(sizes), 'the visited-node list shrank')
        # Every array starts with the previous one: no node is lost or moved.
        for before, after in zip(self.nodes, self.nodes[1:]):
            self.assertEqual(after[:len(before)], before)
        return sim, node

    def test_transform_gap_longer_than_the_buffer(self):
        start, length = 8.0, 13.0  # longer than the 10 s the buffer keeps
        sim, node = self.run_with(fault_tf_gap_start=start, fault_tf_gap_length=length)
        self.assertTrue(any(t.startswith('maze_sim: fault: no odom') for t in sim.texts()))
        during = [g for g in self.goals if start + 1 <= g[0] < start + length]
        after = [g for g in self.goals if g[0] >= start + length + 1]
        # During the gap the lookup of the latest transform still succeeds with the last one
        # before the gap: goals go on, computed from where the robot was.
        for sent, used in during:
            self.assertLess(used, start + 0.1)
        self.assertGreater(len(after), 0, 'no goal after the transform came back')
        for sent, used in after:
            self.assertGreater(used, start + length)
        print('tf gap: %d goals during the gap from a pose up to %.1f s old, %d after it; '
              '%d visited nodes' % (len(during), max([s - u for s, u in during] or [0]),
                                    len(after), len(self.nodes[-1])))

    def test_clock_jumps_back_as_after_a_reset(self):
        at, back = 30.0, 25.0
        sim, node = self.run_with(fault_clock_jump_at=at, fault_clock_jump_back=back)
        self.assertTrue(any(t.startswith('maze_sim: fault: clock jumps back') for t in sim.texts()))
        sends = [s for s, _ in self.goals]
        jumps = [i for i in range(1, len(sends)) if sends[i] < sends[i - 1]]
        self.assertEqual(len(jumps), 1, sends)
        self.assertGreaterEqual(len(sends) - jumps[0], 2, 'too few goals after the reset')
        print('clock reset: %d goals before, %d after; warnings %s' % (
            jumps[0], len(sends) - jumps[0], sorted(set(w[:60] for w in node.texts('WARN')[:-1]))))


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'fault_sim_test', FaultSim)

#!/usr/bin/python3
"""tavo_explorer_node as a process beside the real move_base (map-less configuration) and the
simulator driven by /cmd_vel, on maze_4x4 at speed 2:
- rrt runs 10 goals: every goal's end is logged (outcome line or time-out cancel), the run ends
  by itself, shutdown lines last;
- gap explores the maze to at least 95 % seen and ends by itself;
- the yaw tolerance the explorer writes reaches DWA when the explorer starts first, and stays on
  the parameter server only when move_base was up before it.
"""
import time

import rospy
import rostest
from dynamic_reconfigure.msg import Config
from std_msgs.msg import Float32

from tavo_maze_testing.explorer_world import (DESTRUCTOR, NAME, STARTED, NodeProcesses,
                                              shutdown_tail)

YAW_KEY = '/move_base/DWAPlannerROS/yaw_goal_tolerance'
EXPLORER_YAW = 1.57079632679
CONFIG_YAW = 0.1  # config/move_base.yaml
OUTCOME = ('Reached current goal', 'Finished with state (')


def outcome_state(text):
    if text.startswith(OUTCOME[0]):
        return 'SUCCEEDED'
    return text.rsplit('): ', 1)[-1]


class NavExplorer(NodeProcesses):
    CLEAR = ['/maze_sim', NAME, '/move_base']

    @classmethod
    def setUpClass(cls):
        rospy.init_node('nav_explorer_test')
        cls.dwa = []
        rospy.Subscriber('/move_base/DWAPlannerROS/parameter_updates', Config, cls.dwa.append)
        cls.seen = []
        rospy.Subscriber('/coverage/seen', Float32, lambda m: cls.seen.append(m.data))

    def setUp(self):
        super().setUp()
        del self.dwa[:]
        del self.seen[:]

    def start(self, what, delay=0, **params):
        if what == 'sim':
            return self.spawn_sim('maze_4x4', 2, ['_external_move_base:=true', '__name:=maze_sim'])
        if what == 'move_base':
            # roslaunch sets the configuration at once; `delay` holds the process back.
            return self.spawn('/usr/bin/roslaunch', ['tavo_maze_sim', 'move_base.launch',
                                                     'delay:=%g' % delay])
        return self.spawn_explorer(['_%s:=%s' % kv for kv in params.items()])

    def dwa_yaw(self, timeout=60):
        """yaw_goal_tolerance as DWA's own reconfigure server reports it."""
        end = time.time() + timeout
        while time.time() < end:
            for cfg in reversed(self.dwa):
                for d in cfg.doubles:
                    if d.name == 'yaw_goal_tolerance':
                        return d.value
            time.sleep(0.1)
        self.fail('DWA published no configuration within %d s' % timeout)

    def test_rrt_runs_ten_goals_with_every_outcome_logged(self):
        self.start('sim')
        mb = self.start('move_base')
        self.assertAlmostEqual(self.dwa_yaw(), CONFIG_YAW)
        node = self.start('explorer', max_iter=10)
        self.assert_ends_by_itself(node, 10, 300)
        texts = node.texts()
        started = [t for t in texts if t.startswith(STARTED)]
        outcomes = [outcome_state(t) for t in texts if t.startswith(OUTCOME)]
        cancels = node.texts('WARN').count('Current goal will be canceled due to timeout')
        self.assertEqual(len(started), 10, texts)
        # Every goal's end is logged: its outcome line, or the time-out Warn. move_base answers
        # a cancel at its next control cycle, by which time the explorer has sent the next goal;
        # the simple action client no longer tracks the cancelled one and drops its PREEMPTED.
        self.assertTrue(set(outcomes) <= {'SUCCEEDED', 'ABORTED', 'PREEMPTED'}, outcomes)
        ended = [s for s in outcomes if s != 'PREEMPTED']
        self.assertEqual(len(ended) + cancels, 10, texts)
        self.assertLessEqual(outcomes.count('PREEMPTED'), cancels, texts)
        self.assertIsNone(mb.proc.poll(), 'move_base ended during the run')
        print('rrt, 10 goals: %s; %d cancelled on time-out' % (
            ', '.join('%s %d' % (s, outcomes.count(s)) for s in sorted(set(outcomes))), cancels))

    def gap_run(self):
        """One gap exploration from a fresh simulator and move_base; returns the last seen
        fraction and the number of goals."""
        self.tearDown()
        self.setUp()
        self.start('sim')
        mb = self.start('move_base')
        self.assertAlmostEqual(self.dwa_yaw(), CONFIG_YAW)
        rospy.set_param('/explorer_type', 'gap')
        node = self.start('explorer')
        # About 120-180 s simulated (60-90 s wall at speed 2) when measured; the node ends by
        # itself when no opening is left.
        self.assertEqual(node.wait(240), 0, node.raw[-30:])
        self.assertEqual(shutdown_tail(node), [
            DESTRUCTOR[0], ('INFO', 'Shutting down /tavo_explorer_node of Type gap')])
        self.assertIsNone(mb.proc.poll(), 'move_base ended during the run')
        time.sleep(1.0)
        self.assertTrue(self.seen, 'no coverage published')
        return self.seen[-1], sum(1 for t in node.texts() if t.startswith(STARTED))

    def test_gap_explores_the_maze_to_95_percent_seen(self):
        # Measured on this maze: 95-100 % in most runs, 78 % in one of six on a loaded machine,
        # where move_base missed its control rate and goals ran into the explorer's time-out.
        # A second run is allowed for that; both are reported.
        runs = []
        for _ in range(2):
            runs.append(self.gap_run())
            print('gap: %.1f %% seen after %d goals' % (100 * runs[-1][0], runs[-1][1]))
            if runs[-1][0] >= 0.95:
                break
        self.assertGreaterEqual(max(r[0] for r in runs), 0.95,
                                'seen %s' % ['%.1f %%' % (100 * r[0]) for r in runs])

    def test_yaw_tolerance_reaches_dwa_when_the_explorer_starts_first(self):
        # As in nav_demo.launch: move_base's configuration is on the server, its process starts
        # a few seconds later, the explorer in between.
        self.start('sim')
        self.start('move_base', delay=6)
        # roslaunch sets the parameters one by one: wait for the one that matters.
        end = time.time() + 20
        while not rospy.has_param(YAW_KEY) and time.time() < end:
            time.sleep(0.05)
        self.assertAlmostEqual(rospy.get_param(YAW_KEY), CONFIG_YAW)
        node = self.start('explorer')
        self.assertTrue(node.wait_for_text('Init of /tavo_explorer_node finished', 5), node.raw)
        self.assertEqual(self.dwa, [], 'move_base started before the explorer')
        self.assertAlmostEqual(rospy.get_param(YAW_KEY), EXPLORER_YAW)
        self.assertAlmostEqual(self.dwa_yaw(), EXPLORER_YAW, places=6)

    def test_yaw_tolerance_only_on_the_server_when_move_base_was_first(self):
        self.start('sim')
        self.start('move_base')
        self.assertAlmostEqual(self.dwa_yaw(), CONFIG_YAW)
        node = self.start('explorer')
        self.assertTrue(node.wait_for_text('Init of /tavo_explorer_node finished', 30), node.raw)
        self.assertAlmostEqual(rospy.get_param(YAW_KEY), EXPLORER_YAW)
        time.sleep(2.0)
        self.assertAlmostEqual(self.dwa_yaw(), CONFIG_YAW)


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_sim', 'nav_explorer_test', NavExplorer)

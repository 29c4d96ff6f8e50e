#!/usr/bin/python3
"""tavo_explorer_node as a process: its exact start-up and shutdown output, the wait for an
absent move_base, interrupts while waiting and while a goal is pending, Debug lines once the
level is lowered from outside, and the feedback throttle. Runs on a simulated clock at 10x."""

import rospy
import rostest
from roscpp.srv import SetLoggerLevel

from tavo_maze_testing.explorer_world import DESTRUCTOR, NAME, WAITING, ExplorerWorld


class NodeProcess(ExplorerWorld):

    def records(self, p):
        return [tuple(r) for r in p.records]

    def test_iteration_limit_zero_prints_exactly_the_life_cycle(self):
        rospy.set_param('/max_iter', 0)
        p = self.start_node()
        self.assertEqual(p.wait(30), 0)
        self.assertEqual(self.records(p), [
            ('INFO', 'Started init of %s' % NAME),
            ('INFO', 'Init of %s finished' % NAME),
            ('INFO', 'Config of explorer: \n\t map_frame: map\n\t robot_frame: base_link'
                     '\n\t max_dist: 2.5\n\t rand_angle: 90'),
            ('WARN', 'Maximum number of iterations reached: 0\nExplorer will be closed now!'),
        ] + DESTRUCTOR)
        self.assertEqual(self.goals, [])

    def test_interrupt_while_waiting_for_an_absent_server(self):
        p = self.start_node()
        # One attempt lasts 5 s of simulated time: half a second here.
        self.assertTrue(p.wait_for_text(WAITING, 20, count=2), p.raw)
        p.interrupt()
        self.assertEqual(p.wait(10), 0)
        self.assertEqual(self.records(p)[-2:], DESTRUCTOR)

    def test_run_starts_when_the_server_appears_and_sends_max_iter_goals(self):
        rospy.set_param('/max_iter', 3)
        p = self.start_node()
        self.assertTrue(p.wait_for_text(WAITING, 20), p.raw)
        self.assertEqual(self.goals, [])
        self.start_server('succeed:1.0')
        self.assertEqual(p.wait(60), 0, p.raw[-20:])
        infos = p.texts('INFO')
        self.assertEqual(infos.count('Reached current goal\nState is now: SUCCEEDED'), 3)
        self.assertEqual(sum(1 for t in infos if t.startswith('Started driving to goal: ')), 3)
        self.assertEqual(p.texts('WARN')[-1],
                         'Maximum number of iterations reached: 3\nExplorer will be closed now!')
        rospy.sleep(0.5)
        self.assertEqual(len(self.goals), 3)
        for g in self.goals:
            self.assertEqual(g.goal.target_pose.header.frame_id, 'map')
        self.assertEqual(self.records(p)[-2:], DESTRUCTOR)

    def test_interrupt_while_a_goal_is_pending(self):
        rospy.set_param('/timeout', 1000)
        self.start_server('never')
        p = self.start_node()
        self.assertTrue(p.wait_for(
            lambda rs: any(t.startswith('Started driving to goal: ') for _, t in rs), 30), p.raw)
        p.interrupt()
        self.assertEqual(p.wait(10), 0)
        self.assertEqual(self.records(p)[-2:], DESTRUCTOR)
        self.assertEqual(len(self.goals), 1)
        self.assertEqual(self.cancels, [], 'an interrupt ends the wait without cancelling')

    def test_debug_after_the_level_is_lowered_and_the_feedback_throttle(self):
        rospy.set_param('/max_iter', 2)
        rospy.set_param('/timeout', 6)
        p = self.start_node()
        self.assertTrue(p.wait_for_text('Init of %s finished' % NAME, 20))
        self.assertEqual(p.texts('DEBUG'), [])
        rospy.wait_for_service(NAME + '/set_logger_level', 10)
        set_level = rospy.ServiceProxy(NAME + '/set_logger_level', SetLoggerLevel)
        set_level('ros.tavo_maze_explorer', 'debug')
        # Feedback at 10 Hz for 6 s of simulated time, then a time-out.
        self.start_server('never::::10')
        self.assertEqual(p.wait(60), 0, p.raw[-20:])
        debug = p.texts('DEBUG')
        for expected in ['Dervied sample is called', 'Started sampling', 'Started comparing nodes',
                         'Publishing goal marker!', 'Publishing goal for move_base']:
            self.assertIn(expected, debug)
        feedback = [t for t in debug if t.startswith('Got Feedback: ')]
        # Two goals of about 6 simulated seconds each: one line a second, the first at once.
        self.assertGreaterEqual(len(feedback), 10, feedback)
        self.assertLessEqual(len(feedback), 16, feedback)
        self.assertIn('frame_id: map', feedback[0])
        self.assertIn('\npose: \n  position: \n', feedback[0])
        self.assertEqual(p.texts('WARN').count('Current goal will be canceled due to timeout'), 2)


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'node_process_test', NodeProcess)

#!/usr/bin/python3
"""tavo_explorer_node started under /use_sim_time before any /clock message: it must say that it
waits for the clock (once a wall second), end on Ctrl-C with its shutdown lines and status 0,
and go on to wait for move_base as soon as the clock runs."""
import time

import rospy
import rostest

from tavo_maze_testing.explorer_world import DESTRUCTOR, WAITING, NodeProcesses
from tavo_maze_testing.node_harness import SimClock

CLOCK = 'Waiting for the clock: /use_sim_time is true and no /clock has arrived'


class ClockWait(NodeProcesses):

    @classmethod
    def setUpClass(cls):
        # rospy itself waits for no clock: this node only reads and writes parameters.
        rospy.init_node('clock_wait_test')

    def test_interrupt_before_the_first_clock_message(self):
        p = self.spawn_explorer()
        self.assertTrue(p.wait_for_text(CLOCK, 20), p.raw)
        waited = time.time()
        self.assertTrue(p.wait_for_text(CLOCK, 5, count=2), p.raw)
        time.sleep(1.5)
        # Throttled on wall time: about one line a second, not one per poll.
        lines = p.texts('INFO').count(CLOCK)
        self.assertLessEqual(lines, int(time.time() - waited) + 2, p.raw)
        sent = time.time()
        p.interrupt()
        self.assertEqual(p.wait(5), 0, p.raw[-10:])
        self.assertLess(time.time() - sent, 3.0)
        self.assertEqual([tuple(r) for r in p.records][-2:], DESTRUCTOR)
        self.assertNotIn(WAITING, p.texts())

    def test_the_loop_goes_on_once_the_clock_runs_and_a_stopped_clock_holds_nothing(self):
        p = self.spawn_explorer()
        self.assertTrue(p.wait_for_text(CLOCK, 20), p.raw)
        clock = SimClock(rate=10.0)
        try:
            # No move_base here: the next wait is the server's, on the running clock.
            self.assertTrue(p.wait_for_text(WAITING, 20), p.raw[-10:])
        finally:
            clock.close()
        # The clock stops while the node waits for the server: Ctrl-C still ends it at once.
        time.sleep(0.5)
        sent = time.time()
        p.interrupt()
        self.assertEqual(p.wait(5), 0, p.raw[-10:])
        self.assertLess(time.time() - sent, 3.0)
        self.assertEqual([tuple(r) for r in p.records][-2:], DESTRUCTOR)


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'clock_wait_test', ClockWait)

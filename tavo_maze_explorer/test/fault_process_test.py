#!/usr/bin/python3
"""tavo_explorer_node against a misbehaving world, as a process: every terminal state of a goal,
the move_base server killed mid-goal (and restarted), a feedback flood, malformed laser scans
and a clock that jumps backwards. After each fault the node must go on sending goals, count
every goal it sent and keep every visited node. Simulated clock at 10x."""
import math
import os
import threading
import time

import rospy
import rostest
from sensor_msgs.msg import LaserScan

from tavo_maze_testing.explorer_world import STARTED, WAITING, ExplorerWorld

NAN = float('nan')
INF = float('inf')


def scan(ranges, intensities=(), angle_min=-math.pi, angle_max=math.pi, increment=None,
         range_min=0.12, range_max=3.5):
    m = LaserScan()
    m.header.frame_id = 'base_scan'
    m.angle_min = angle_min
    m.angle_max = angle_max
    m.angle_increment = (2 * math.pi / 359) if increment is None else increment
    m.range_min = range_min
    m.range_max = range_max
    m.ranges = list(ranges)
    m.intensities = list(intensities)
    return m


# Malformed scans, each with the Debug line it must produce (None: an empty scan prints nothing).
BAD_SCANS = [
    ('all NaN', scan([NAN] * 360), 'Min LIDAR range= nan'),
    ('NaN first, then numbers', scan([NAN, 1.0, 2.0]), 'Max LIDAR range= nan'),
    ('infinities', scan([1.0, -INF, INF, 2.0]), 'Min LIDAR range= -inf'),
    ('only +inf', scan([INF] * 360), 'Max LIDAR range= inf'),
    ('empty ranges, intensities present', scan([], [1.0] * 360), None),
    ('ranges and intensities differ in length', scan([0.5] * 360, [1.0] * 7),
     'Min LIDAR range= 0.500000'),
    ('fewer ranges than angles', scan([0.25] * 10), 'Min LIDAR range= 0.250000'),
    ('zero and NaN angle fields, range_min > range_max',
     scan([0.75] * 360, angle_min=NAN, angle_max=NAN, increment=0.0, range_min=9.0,
          range_max=-1.0), 'Min LIDAR range= 0.750000'),
    ('two hundred thousand ranges', scan([3.25] * 200000), 'Max LIDAR range= 3.250000'),
]


class FaultProcess(ExplorerWorld):

    def test_every_terminal_state_ends_the_wait_and_counts(self):
        # One goal per terminal state; the last never ends and is cancelled after /timeout.
        cases = [('succeed:0.3', 'Reached current goal\nState is now: SUCCEEDED'),
                 ('abort:0.3:no plan', 'Finished with state (no plan): ABORTED'),
                 ('reject::not now', 'Finished with state (not now): REJECTED'),
                 ('recall::recalled', 'Finished with state (recalled): RECALLED'),
                 ('preempt:0.3:server preempted', 'Finished with state (server preempted): '
                                                  'PREEMPTED'),
                 ('never', None)]
        self.set_globals(max_iter=len(cases), timeout=2)
        self.start_server(';'.join(s for s, _ in cases))
        p = self.start_node()
        self.assert_clean_end(p, len(cases))
        texts = p.texts()
        for script, line in cases:
            if line:
                self.assertEqual(texts.count(line), 1, (script, p.raw[-40:]))
        self.assertEqual(p.texts('WARN').count('Current goal will be canceled due to timeout'), 1)
        self.assertEqual(len(self.cancels), 1)
        self.assert_nodes_grow(len(cases))

    def test_server_killed_mid_goal_then_restarted(self):
        # at once: the new server's status list lacks the pending goal, which actionlib turns
        # into LOST; after the time-out: the node cancels into the void and waits for a server.
        for restart, timeout in [('at once', 30), ('after the time-out', 2)]:
            with self.case(restart=restart):
                self.set_globals(max_iter=4, timeout=timeout)
                server = self.start_server('never')
                p = self.start_node()
                self.wait_started(p, 1)
                os.killpg(server.proc.pid, 9)
                server.wait(5)
                if restart == 'at once':
                    self.start_server('succeed:0.3')
                    self.assertTrue(p.wait_for_text('Finished with state (): LOST', 20),
                                    p.raw[-30:])
                else:
                    self.assertTrue(p.wait_for_text(WAITING, 20), p.raw[-30:])
                    self.assertEqual(self.count(p, 'Current goal will be canceled'), 1)
                    self.start_server('succeed:0.3')
                self.assert_clean_end(p, 4)
                self.assertEqual(
                    p.texts('INFO').count('Reached current goal\nState is now: SUCCEEDED'), 3)
                self.assert_nodes_grow(4)

    def test_feedback_flood_does_not_disturb_the_outcome(self):
        # As fast as the scripted server can send: one feedback per 2 ms of wall time.
        self.set_globals(max_iter=3, timeout=60)
        server = self.start_server('succeed:15::honour:100000')
        p = self.start_node(debug=True)
        began = time.time()
        self.assert_clean_end(p, 3)
        # Three goals of 15 simulated seconds: 4.5 s of wall time at 10x, plus start-up.
        self.assertLess(time.time() - began, 15)
        self.assertEqual(p.texts('INFO').count('Reached current goal\nState is now: SUCCEEDED'),
                         3)
        feedback = [t for t in p.texts('DEBUG') if t.startswith('Got Feedback: ')]
        # The throttle holds: about one line per simulated second, however many arrive.
        self.assertGreaterEqual(len(feedback), 30)
        self.assertLessEqual(len(feedback), 50)
        self.assertIsNone(server.proc.poll())

    def test_malformed_scans_are_kept_without_harm(self):
        goals = 2 * len(BAD_SCANS)
        self.set_globals(max_iter=goals, timeout=10)
        pub = rospy.Publisher('/scan', LaserScan, queue_size=5)
        # 18 goals of 3 simulated seconds outlast the 4.5 s of wall time the flood takes.
        self.start_server('succeed:3.0')
        p = self.start_node(debug=True)
        stop = threading.Event()
        current = [None]

        def flood():
            # Each case for half a second of wall time at 100 Hz (the huge one at 10 Hz).
            for name, msg, _ in BAD_SCANS:
                current[0] = name
                end = time.time() + 0.5
                while time.time() < end and not stop.is_set():
                    pub.publish(msg)
                    time.sleep(0.1 if len(msg.ranges) > 1000 else 0.01)

        t = threading.Thread(target=flood, daemon=True)
        self.wait_started(p, 1)
        t.start()
        t.join(30)
        stop.set()
        self.assertIsNone(p.proc.poll(), 'the node died on scan %s' % current[0])
        self.assert_clean_end(p, goals)
        debug = p.texts('DEBUG')
        for name, _, line in BAD_SCANS:
            if line:
                self.assertIn(line, debug, name)
        self.assert_nodes_grow(goals)

    def test_clock_jumping_back_restarts_the_pending_time_out(self):
        # The first goal never ends. Without the restart of its time-out the node would wait
        # for the clock to catch up 50 to 200 s: 5 to 20 s of wall time.
        self.set_globals(max_iter=3, timeout=4)
        self.start_server('never;succeed:0.3')
        p = self.start_node()
        self.wait_started(p, 1)
        time.sleep(0.1)
        back = min(200.0, self.clock.now - 5.0)
        self.assertGreater(back, 50.0)
        self.clock.jump_to(self.clock.now - back)
        jumped = time.time()
        self.assertTrue(p.wait_for_text('Current goal will be canceled due to timeout', 10),
                        p.raw[-20:])
        # 4 simulated seconds from the jump are 0.4 s here; allow for the polling.
        self.assertLess(time.time() - jumped, 3.0)
        self.assert_clean_end(p, 3)
        self.assertEqual(self.count(p, 'Reached current goal'), 2)
        self.assert_nodes_grow(3)


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'fault_process_test', FaultProcess)

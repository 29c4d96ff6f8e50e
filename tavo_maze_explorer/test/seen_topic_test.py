#!/usr/bin/python3
"""gap's record of what its laser has seen, as rviz gets it: a latched nav_msgs/OccupancyGrid on
~gap/seen in map_frame, at most once a second, free inside the room the laser sees, occupied at
its walls, unknown beyond; rrt publishes none. A scripted move_base that never answers (the node
keeps polling), a fixed transform, a square room 2.04 m across with a doorway east; simulated
clock at 10x."""
import math
import threading
import time

import rospy
import rostest
from nav_msgs.msg import OccupancyGrid
from sensor_msgs.msg import LaserScan

from tavo_maze_testing.explorer_world import NAME, ExplorerWorld

TOPIC = NAME + '/gap/seen'
WALL = 1.02  # m from the robot to each wall: mid-cell, so the returns fall in one cell


def room_ranges():
    out = []
    for k in range(360):
        a = -math.pi + 2 * math.pi * k / 360
        if abs(a) < 0.25:
            out.append(float('inf'))  # the doorway east
        else:
            out.append(WALL / max(abs(math.cos(a)), abs(math.sin(a))))
    return out


def cell(m, x, y):
    """The message's value at (x, y) in map_frame, None outside the grid."""
    i = int(math.floor((x - m.info.origin.position.x) / m.info.resolution))
    j = int(math.floor((y - m.info.origin.position.y) / m.info.resolution))
    if not (0 <= i < m.info.width and 0 <= j < m.info.height):
        return None
    return m.data[j * m.info.width + i]


class SeenTopic(ExplorerWorld):

    @classmethod
    def setUpClass(cls):
        super(SeenTopic, cls).setUpClass()
        cls.scan_pub = rospy.Publisher('/scan', LaserScan, queue_size=1)
        cls.scanning = True
        cls.scanner = threading.Thread(target=cls.scan_loop, daemon=True)
        cls.scanner.start()

    @classmethod
    def tearDownClass(cls):
        cls.scanning = False
        cls.scanner.join(2)
        super(SeenTopic, cls).tearDownClass()

    @classmethod
    def scan_loop(cls):
        ranges = room_ranges()
        while cls.scanning and not rospy.is_shutdown():
            s = LaserScan()
            s.header.stamp = rospy.Time.now()
            s.header.frame_id = 'base_link'
            s.angle_min = -math.pi
            s.angle_increment = 2 * math.pi / 360
            s.angle_max = s.angle_min + 359 * s.angle_increment
            s.range_min = 0.12
            s.range_max = 3.5
            s.ranges = ranges
            cls.scan_pub.publish(s)
            rospy.sleep(rospy.Duration(0.2))

    def wait_until(self, check, timeout):
        end = time.time() + timeout
        while time.time() < end and not check():
            time.sleep(0.05)
        return check()

    def test_gap_publishes_the_room_latched_at_most_once_a_second(self):
        got = []
        sub = rospy.Subscriber(TOPIC, OccupancyGrid, got.append)
        try:
            self.set_globals(explorer_type='gap', timeout=1000)
            self.start_server('never')
            p = self.start_node()
            self.assertTrue(self.wait_until(lambda: len(got) >= 3, 40), p.raw[-30:])
            m = got[-1]
            self.assertEqual(m.header.frame_id, 'map')
            self.assertAlmostEqual(m.info.resolution, 0.05, 6)
            self.assertEqual(len(m.data), m.info.width * m.info.height)
            cases = [
                ('inside the room', (0.5, 0.5), 0),
                ('the north wall', (0.3, WALL), 100),
                ('the west wall', (-WALL, -0.4), 100),
                ('out through the doorway', (2.0, 0.0), 0),
                ('behind the north wall', (0.3, WALL + 0.3), -1),
            ]
            for what, (x, y), want in cases:
                with self.subTest(what=what):
                    self.assertEqual(cell(m, x, y), want)
            self.assertNotIn(cell(m, 0.3, WALL + 0.6), (0, 100))  # unknown, or off the grid
            stamps = [g.header.stamp.to_sec() for g in got]
            for a, b in zip(stamps, stamps[1:]):
                self.assertGreaterEqual(b - a, 1.0 - 1e-6, stamps)
            # Latched: a subscriber that comes late gets the last one at once.
            late = []
            sub2 = rospy.Subscriber(TOPIC, OccupancyGrid, late.append)
            try:
                self.assertTrue(self.wait_until(lambda: late, 5))
            finally:
                sub2.unregister()
        finally:
            sub.unregister()

    def test_rrt_publishes_no_record(self):
        self.set_globals(explorer_type='rrt', timeout=1000)
        self.start_server('never')
        p = self.start_node()
        self.wait_started(p, 1)
        topics = [t for t, _ in rospy.get_published_topics()]
        self.assertNotIn(TOPIC, topics)


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'seen_topic_test', SeenTopic)

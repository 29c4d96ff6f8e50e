"""A laser for the explorer's process tests: a thread of its own publishes a LaserScan on /scan
every 0.2 s of ROS time (the test's simulated clock where it runs one), as set() last described
it."""
import threading

import rospy
from sensor_msgs.msg import LaserScan

PERIOD = 0.2  # s of ROS time between two scans


class ScanLoop(object):
    """set() may be called from any thread; close() ends the thread (waiting 2 s of wall time at
    the most, as a stopped clock may hold its sleep)."""

    def __init__(self, topic='/scan', **laser):
        self._pub = rospy.Publisher(topic, LaserScan, queue_size=1)
        self._lock = threading.Lock()
        self.set(**laser)
        self._running = True
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def set(self, frame, ranges, range_min, range_max, angle_min, increment):
        """The scans from now on. angle_max is always that of 360 beams, whatever the length of
        `ranges`: a test may give fewer or more on purpose. Angles in rad, ranges in m."""
        with self._lock:
            self._laser = dict(frame=frame, ranges=ranges, range_min=range_min,
                               range_max=range_max, angle_min=angle_min, increment=increment)

    def close(self):
        self._running = False
        self._thread.join(2)

    def _loop(self):
        while self._running and not rospy.is_shutdown():
            with self._lock:
                laser = dict(self._laser)
            s = LaserScan()
            s.header.stamp = rospy.Time.now()
            s.header.frame_id = laser['frame']
            s.angle_min = laser['angle_min']
            s.angle_increment = laser['increment']
            s.angle_max = s.angle_min + 359 * s.angle_increment
            s.range_min = laser['range_min']
            s.range_max = laser['range_max']
            s.ranges = laser['ranges']
            self._pub.publish(s)
            rospy.sleep(rospy.Duration(PERIOD))

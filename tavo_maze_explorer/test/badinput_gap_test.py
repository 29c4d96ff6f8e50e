#!/usr/bin/python3
"""/explorer_type gap under bad input, as a process: a laser mounted upside down or tilted, a
dead laser, a move_base that fails every goal, NaN through ~gap/ reconfigure, bad ~gap/ values
at start, a /max_dist of 0 or less and one changed while the node runs. None of these may end the
run as an explored maze, and a fault gets a Warn that says what is wrong.

Every scan here is one gap places: stamped on the simulated clock, in a frame that tf knows (the
robot's base_link, or a laser frame on it with the mounting of the case). The robot stands at
the origin of map, facing +x, in a round room with walls 1.5 m away and one sector open, from
-80 to -40 degrees of map heading. Simulated clock at 10x."""
import math

import rospy
import rostest
import tf2_ros
from dynamic_reconfigure.msg import Config, ConfigDescription, DoubleParameter
from dynamic_reconfigure.srv import Reconfigure
from geometry_msgs.msg import TransformStamped

from tavo_maze_testing.explorer_world import NAME, STARTED, ExplorerWorld
from tavo_maze_testing.scan_loop import ScanLoop

INF = float('inf')
NAN = float('nan')
END = 'Exploration finished: '
STUCK_END = 'robot stuck, no opening left to try after %d goals'
OPEN = (-80.0, -40.0)  # degrees of map heading


def quat_rpy(roll, pitch, yaw):
    cr, sr = math.cos(roll / 2), math.sin(roll / 2)
    cp, sp = math.cos(pitch / 2), math.sin(pitch / 2)
    cy, sy = math.cos(yaw / 2), math.sin(yaw / 2)
    return (sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy,
            cr * cp * sy - sr * sp * cy, cr * cp * cy + sr * sp * sy)


def rotate(q, v):
    x, y, z, w = q
    t = (2 * (y * v[2] - z * v[1]), 2 * (z * v[0] - x * v[2]), 2 * (x * v[1] - y * v[0]))
    return (v[0] + w * t[0] + (y * t[2] - z * t[1]),
            v[1] + w * t[1] + (z * t[0] - x * t[2]),
            v[2] + w * t[2] + (x * t[1] - y * t[0]))


# Laser frames on base_link, by how the laser is mounted.
MOUNTINGS = {
    'laser_level': (0.0, 0.0, 0.0),
    'laser_rolled': (math.pi, 0.0, 0.0),           # upside down, as many drivers publish it
    'laser_pitched': (0.0, math.pi, 0.0),          # upside down, facing backwards
    'laser_turned': (math.pi, 0.0, 1.0),           # upside down, turned 1 rad
    'laser_tilted': (0.0, math.radians(30), 0.0),  # looks at the floor
}


def room_ranges(frame, open_sector=OPEN):
    """360 ranges, one a degree from -179.5, as the laser in `frame` sees the room."""
    q = quat_rpy(*MOUNTINGS.get(frame, (0.0, 0.0, 0.0)))
    out = []
    for k in range(360):
        a = math.radians(-179.5 + k)
        v = rotate(q, (math.cos(a), math.sin(a), 0.0))
        heading = math.degrees(math.atan2(v[1], v[0]))
        out.append(INF if open_sector[0] < heading < open_sector[1] else 1.5)
    return out


def transform(parent, child, rpy=(0.0, 0.0, 0.0)):
    t = TransformStamped()
    t.header.frame_id = parent
    t.child_frame_id = child
    t.transform.rotation.x, t.transform.rotation.y, t.transform.rotation.z, \
        t.transform.rotation.w = quat_rpy(*rpy)
    return t


def room_laser(frame='base_link', ranges=None, range_min=0.12, range_max=3.5,
               angle_min=math.radians(-179.5), increment=math.radians(1.0)):
    """A ScanLoop laser in `frame`; by default it sees the room as mounted there."""
    return dict(frame=frame, ranges=room_ranges(frame) if ranges is None else ranges,
                range_min=range_min, range_max=range_max, angle_min=angle_min,
                increment=increment)


def heading_of(goal):
    p = goal.goal.target_pose.pose.position
    return math.degrees(math.atan2(p.y, p.x)), math.hypot(p.x, p.y)


class BadInputGap(ExplorerWorld):

    @classmethod
    def setUpClass(cls):
        super(BadInputGap, cls).setUpClass()
        # One latched message holds every static transform: map -> base_link again, with it.
        cls.tf_lasers = tf2_ros.StaticTransformBroadcaster()
        cls.tf_lasers.sendTransform([transform('map', 'base_link')] + [
            transform('base_link', f, rpy) for f, rpy in MOUNTINGS.items()])
        cls.scans = ScanLoop(**room_laser())

    @classmethod
    def tearDownClass(cls):
        cls.scans.close()
        super(BadInputGap, cls).tearDownClass()

    def set_laser(self, frame='base_link', **laser):
        self.scans.set(**room_laser(frame, **laser))

    def setUp(self):
        super(BadInputGap, self).setUp()
        self.set_laser()

    def start_gap(self, script='succeed:0.5', **keys):
        self.set_globals(explorer_type='gap', **keys)
        self.start_server(script)
        return self.start_node()

    def warned(self, p, predicate, count=1, timeout=30):
        return p.wait_for(lambda rs: sum(1 for lv, t in rs if lv == 'WARN' and predicate(t))
                          >= count, timeout)

    def first_goal(self, p):
        """Map heading (degrees) and distance of the first goal, once it is on /move_base/goal."""
        self.wait_started(p, 1)
        self.assertTrue(p.wait_for(lambda rs: self.goals, 10), 'no goal on /move_base/goal')
        return heading_of(self.goals[0])

    def assert_alive_then_interrupted(self, p):
        self.assertIsNone(p.proc.poll(), 'the node ended by itself: %s' % p.raw[-20:])
        self.assertEqual([t for t in p.texts('INFO') if t.startswith(END)], [])
        p.interrupt()
        self.assertEqual(p.wait(10), 0, p.raw[-20:])
        self.assertEqual([tuple(r) for r in p.records][-1],
                         ('INFO', 'Shutting down %s of Type gap' % NAME))

    def test_first_goal_lies_in_the_open_sector_however_the_laser_is_mounted(self):
        for frame in ['base_link', 'laser_level', 'laser_rolled', 'laser_pitched',
                      'laser_turned']:
            with self.case(frame=frame):
                self.set_laser(frame)
                p = self.start_gap()
                heading, dist = self.first_goal(p)
                self.assertTrue(OPEN[0] < heading < OPEN[1],
                                'first goal at %.1f deg, %.2f m' % (heading, dist))
                self.assertEqual([t for t in p.texts('WARN') if 'tilted' in t], [])
                self.assert_alive_then_interrupted(p)

    def test_tilted_laser_gives_no_goal_and_says_so(self):
        self.set_laser('laser_tilted')
        p = self.start_gap()
        self.assertTrue(self.warned(p, lambda t: t.startswith(
            'gap: the scan plane of laser_tilted is tilted 30') and 'scan not used' in t,
            count=2), p.raw[-20:])
        self.assertEqual(self.count(p, STARTED), 0)
        self.assertEqual(self.goals, [])
        self.assert_alive_then_interrupted(p)

    def test_dead_laser_is_waited_for_not_taken_for_an_explored_maze(self):
        cases = [('all NaN', [NAN] * 360, 0.12, 3.5, 'every range is NaN'),
                 ('all below range_min', [0.05] * 360, 0.12, 3.5,
                  'every range is below range_min 0.12'),
                 ('range_max 0', [1.5] * 360, 0.0, 0.0, 'range_max is 0')]
        for what, ranges, range_min, range_max, problem in cases:
            with self.case(what=what):
                self.set_laser(ranges=ranges, range_min=range_min, range_max=range_max)
                p = self.start_gap()
                line = 'gap: the scan on /scan has no usable beam (%s): waiting for a usable ' \
                       'scan' % problem
                # Throttled to one line per 10 s of ROS time: 1 s here.
                self.assertTrue(self.warned(p, lambda t: t == line, count=3), p.raw[-20:])
                self.assertEqual(self.goals, [])
                self.assertIsNone(p.proc.poll(), p.raw[-20:])
                self.set_laser()
                heading, _ = self.first_goal(p)
                self.assertTrue(OPEN[0] < heading < OPEN[1], heading)
                self.assert_alive_then_interrupted(p)

    def test_malformed_scans_neither_end_the_run_nor_stop_it(self):
        # Each for 10 s of ROS time, in turn, while goals succeed; then the room again.
        malformed = [('all +inf', {'ranges': [INF] * 360}),
                     ('all 0', {'ranges': [0.0] * 360}),
                     ('one beam', {'ranges': [1.0]}),
                     ('4000 beams', {'ranges': [1.5] * 4000}),
                     ('fewer ranges than angles', {'ranges': [0.8] * 10}),
                     ('angle_increment 0', {'ranges': [1.5] * 360, 'increment': 0.0}),
                     ('NaN angles', {'ranges': [1.5] * 360, 'angle_min': NAN, 'increment': NAN}),
                     ('range_min above range_max', {'ranges': [1.5] * 360, 'range_min': 9.0}),
                     ('negative increment', {'ranges': [1.5] * 360,
                                             'angle_min': math.radians(179.5),
                                             'increment': math.radians(-1.0)})]
        p = self.start_gap(timeout=10)
        self.wait_started(p, 1)
        for what, fields in malformed:
            self.set_laser(**fields)
            rospy.sleep(rospy.Duration(10.0))
            self.assertIsNone(p.proc.poll(), 'the node died on %s: %s' % (what, p.raw[-20:]))
            self.assertEqual([t for t in p.texts('INFO') if t.startswith(END)], [], what)
        self.set_laser()
        self.wait_started(p, self.count(p, STARTED) + 2)
        self.assert_alive_then_interrupted(p)

    def test_every_goal_failing_does_not_read_as_an_explored_maze(self):
        # The end line of each case, for the number of goals sent. The local planner's aborts
        # while the robot stands still make it stuck: their failures do not use the openings
        # up, and the run goes on to max_iter.
        cases = [('no plan', 'abort:0.3:Failed to find a valid plan.',
                  'no goal reached, all %d goals failed', 'none of the %d goals sent was reached'),
                 ('rejected', 'reject::not now',
                  'no goal reached, all %d goals failed', 'none of the %d goals sent was reached'),
                 ('no control', 'abort:0.3:Failed to find a valid control.', None,
                  'it is stuck')]
        for what, script, end, warn in cases:
            with self.case(what=what):
                p = self.start_gap(script, timeout=10, max_iter=100 if end else 12)
                self.assertEqual(p.wait(90), 0, p.raw[-30:])
                rospy.sleep(rospy.Duration(0.5))
                n = len(self.goals)
                self.assertGreater(n, 0)
                ends = [t for t in p.texts('INFO') if t.startswith(END)]
                if end and any(t.endswith('): LOST') for t in p.texts('ERROR')):
                    # On a loaded machine the action client can lose track of a goal the
                    # server rejected at once; a lost goal counts as one that did not finish
                    # while the robot stood still, which reads as stuck: also a failed run.
                    self.assertIn(ends, [[END + end % n], [END + STUCK_END % n]], p.raw[-30:])
                    if ends == [END + STUCK_END % n]:
                        end, warn = STUCK_END, 'it is stuck'
                self.assertEqual(ends, [END + end % n] if end else [], p.raw[-30:])
                self.assertTrue(any((warn % n if '%d' in warn else warn) in t
                                    for t in p.texts('WARN')), p.texts('WARN'))
                self.assertEqual(self.count(p, 'Reached current goal'), 0)

    def test_reconfigure_refuses_nan_for_every_double(self):
        # Requests are served between goals: each goal ends soon.
        p = self.start_gap('succeed:0.5')
        self.wait_started(p, 1)
        described = rospy.wait_for_message(NAME + '/gap/parameter_descriptions',
                                           ConfigDescription, timeout=20)
        lows = {v.name: v.value for v in described.min.doubles}
        highs = {v.name: v.value for v in described.max.doubles}
        self.assertGreaterEqual(len(lows), 10)
        proxy = rospy.ServiceProxy(NAME + '/gap/set_parameters', Reconfigure)
        updates = []
        rospy.Subscriber(NAME + '/gap/parameter_updates', Config, updates.append)
        for name in sorted(lows):
            with self.subTest(name=name):
                # A value other than the default is in force when the NaN comes.
                in_force = lows[name] + 0.25 * (highs[name] - lows[name])
                proxy(Config(doubles=[DoubleParameter(name, in_force)]))
                rospy.sleep(rospy.Duration(0.5))
                del updates[:]
                answer = proxy(Config(doubles=[DoubleParameter(name, NAN)])).config
                self.assertEqual({v.name: v.value for v in answer.doubles}[name], in_force)
                line = 'Reconfigure request: gap/%s of nan refused, not a finite number; ' \
                       'keeping %g' % (name, in_force)
                self.assertTrue(self.warned(p, lambda t: t == line, timeout=10),
                                p.texts('WARN')[-3:])
                self.assertTrue(p.wait_for(lambda rs: updates, 10))
                self.assertEqual({v.name: v.value for v in updates[-1].doubles}[name], in_force)
                self.assertEqual(rospy.get_param(NAME + '/gap/' + name), in_force)
        self.assert_alive_then_interrupted(p)

    def test_bad_start_values_are_replaced_and_the_run_goes_on(self):
        key = NAME + '/gap/'
        bad = {'margin': (NAN, 'nan', 'is not a finite number: using the default 0.25', 0.25),
               'clearance': (5, '5', 'is above its maximum 0.6: using 0.6', 0.6),
               'min_depth': ('deep', '"deep"', 'is not a number: using the default 0.45', 0.45),
               'vantage': (NAN, 'nan', 'is not a finite number: using the default 2.5', 2.5),
               'fail_limit': (-4, '-4', 'is below its minimum 1: using 1', 1),
               'recheck_shift': (-1, '-1', 'is below its minimum 0: using 0', 0.0)}
        # Names of no parameter: a typo, and ones an older version had.
        unknown = {'clearence': 0.3, 'hop': 3.0, 'keep': 1.0}
        for name, (value, _, _, _) in bad.items():
            rospy.set_param(key + name, value)
        for name, value in unknown.items():
            rospy.set_param(key + name, value)
        self.set_laser(ranges=[INF] * 360)  # open all round: room for the clearance of 0.6 m
        p = self.start_gap()
        self.wait_started(p, 2)
        warns = p.texts('WARN')
        for name, (_, shown, why, used) in bad.items():
            with self.subTest(name=name):
                self.assertIn('gap: %s%s of %s %s' % (key, name, shown, why), warns)
                self.assertEqual(rospy.get_param(key + name), used)
        for name in unknown:
            with self.subTest(name=name):
                self.assertIn('gap: %s%s is no parameter of gap: ignored' % (key, name), warns)
        for name in bad:
            self.assertNotIn('gap: %s%s is no parameter of gap: ignored' % (key, name), warns)
        for name in unknown:
            rospy.delete_param(key + name)
        self.assert_alive_then_interrupted(p)

    def test_max_dist_not_positive_gives_no_goal_and_says_so(self):
        for value, shown in [(0.0, '0'), (-1.0, '-1'), (-1e-9, '-1e-09')]:
            with self.case(max_dist=value):
                p = self.start_gap(max_dist=value)
                line = 'max_dist is %s, not a usable distance: no goal sampled' % shown
                self.assertTrue(self.warned(p, lambda t: t == line, count=3), p.raw[-20:])
                self.assertEqual(self.goals, [])
                self.assert_alive_then_interrupted(p)

    def test_max_dist_changed_while_running_caps_the_next_looks(self):
        self.set_laser(ranges=[INF] * 360)
        p = self.start_gap(max_dist=2.5)
        self.wait_started(p, 2)
        rospy.sleep(rospy.Duration(0.3))
        before = [heading_of(g)[1] for g in self.goals]
        self.assertGreater(max(before), 2.0, before)
        rospy.set_param('/max_dist', 1.0)
        changed = len(self.goals)
        # The goal chosen while the key was being set may still take the old value.
        self.wait_started(p, self.count(p, STARTED) + 4)
        rospy.sleep(rospy.Duration(0.3))
        after = [heading_of(g)[1] for g in self.goals[changed + 1:]]
        self.assertGreaterEqual(len(after), 3)
        for d in after:
            self.assertLessEqual(d, 1.0 + 1e-6, after)
        self.assert_alive_then_interrupted(p)


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'badinput_gap_test', BadInputGap)

#!/usr/bin/python3
"""The contract every strategy of tavo_explorer_node keeps, run over each type the registry
knows (/explorer_type): the start-up and shutdown lines, goals in map_frame, a failing pose
lookup, a non-finite max_dist, and interrupts. A scripted move_base, a fixed transform and a
laser that sees open space all around; simulated clock at 10x."""
import math
import subprocess
import xml.etree.ElementTree as ET

import rospy
import rostest
import tf2_ros
from geometry_msgs.msg import TransformStamped

from tavo_maze_testing.explorer_world import NAME, STARTED, ExplorerWorld, limit_line
from tavo_maze_testing.scan_loop import ScanLoop


def registered_types():
    """The lookup names of the tavo_explorer plugins that this package exports, as pluginlib
    finds them (rospack's plugin index, then each description file), in the file's order."""
    found = subprocess.run(['rospack', 'plugins', '--attrib=plugin', 'tavo_maze_explorer'],
                           capture_output=True, text=True, check=True).stdout
    names = []
    for line in found.splitlines():
        package, path = line.split(' ', 1)
        if package != 'tavo_maze_explorer':
            continue
        for c in ET.parse(path.strip()).getroot().iter('class'):
            if c.get('base_class_type') == 'tavo_explorer':
                names.append(c.get('name'))
    return names


TYPES = registered_types()


def transform(parent, child, x=0.0):
    t = TransformStamped()
    t.header.frame_id = parent
    t.child_frame_id = child
    t.transform.translation.x = x
    t.transform.rotation.w = 1.0
    return t


def open_laser(frame):
    """A ScanLoop laser in `frame` that sees open space all round."""
    return dict(frame=frame, ranges=[float('inf')] * 360, range_min=0.12, range_max=3.5,
                angle_min=-math.pi, increment=2 * math.pi / 360)


class StrategyContract(ExplorerWorld):

    @classmethod
    def setUpClass(cls):
        super(StrategyContract, cls).setUpClass()
        # A second tree beside map -> base_link, for a map_frame other than map.
        cls.tf2 = tf2_ros.StaticTransformBroadcaster()
        cls.tf2.sendTransform([transform('map', 'base_link'),
                               transform('odom', 'base_footprint', 1.0)])
        cls.scans = ScanLoop(**open_laser('base_link'))

    @classmethod
    def tearDownClass(cls):
        cls.scans.close()
        super(StrategyContract, cls).tearDownClass()

    def setUp(self):
        super(StrategyContract, self).setUp()
        self.scans.set(**open_laser('base_link'))

    def shutdown_lines(self, kind):
        return [('INFO', 'Derived Destructor is called'),
                ('INFO', 'Shutting down %s of Type %s' % (NAME, kind))]

    def tail(self, p):
        return [tuple(r) for r in p.records][-2:]

    def test_life_cycle_lines(self):
        # A strategy other than rrt names itself and its settings once it is constructed: the
        # choice of /explorer_type outlives a run on a long-lived master.
        own = {'gap': [('INFO', 'gap: exploring with max_dist 2.5 m, margin 0.25 m, clearance '
                                '0.2 m, min_depth 0.45 m, novelty radius 0.4 m (0.4 x '
                                'range_visited_node), openings wider than 90 deg split, '
                                'fail_limit 3, handover 0.3 m')]}
        for kind in TYPES:
            with self.case(kind=kind):
                self.set_globals(explorer_type=kind, max_iter=0)
                p = self.start_node()
                self.assertEqual(p.wait(30), 0, p.raw[-20:])
                self.assertEqual([tuple(r) for r in p.records], [
                    ('INFO', 'Started init of %s' % NAME),
                    ('INFO', 'Init of %s finished' % NAME),
                ] + own.get(kind, []) + [
                    ('INFO', 'Config of explorer: \n\t map_frame: map\n\t robot_frame: base_link'
                             '\n\t max_dist: 2.5\n\t rand_angle: 90'),
                    ('WARN', limit_line(0)),
                ] + self.shutdown_lines(kind))

    def test_goals_are_finite_and_in_map_frame(self):
        for kind in TYPES:
            for frames in [('map', 'base_link'), ('odom', 'base_footprint')]:
                with self.case(kind=kind, frames=frames):
                    self.scans.set(**open_laser(frames[1]))  # the laser sits on the robot
                    self.set_globals(explorer_type=kind, max_iter=3, map_frame=frames[0],
                                     robot_frame=frames[1])
                    self.start_server('succeed:0.5')
                    p = self.start_node()
                    self.assertEqual(p.wait(60), 0, p.raw[-30:])
                    self.assertEqual(p.texts('WARN')[-1], limit_line(3), p.raw[-30:])
                    self.assertEqual(self.tail(p), self.shutdown_lines(kind))
                    rospy.sleep(rospy.Duration(1.0))
                    self.assertEqual(len(self.goals), 3)
                    for g in self.goals:
                        pose = g.goal.target_pose
                        self.assertEqual(pose.header.frame_id, frames[0])
                        q = pose.pose.orientation
                        vals = [pose.pose.position.x, pose.pose.position.y, pose.pose.position.z,
                                q.x, q.y, q.z, q.w]
                        self.assertTrue(all(math.isfinite(v) for v in vals), pose)
                        self.assertAlmostEqual(q.x ** 2 + q.y ** 2 + q.z ** 2 + q.w ** 2, 1.0, 5)
                        self.assertAlmostEqual(q.x, 0.0, 6)
                        self.assertAlmostEqual(q.y, 0.0, 6)

    def test_failing_pose_lookup_and_non_finite_max_dist_send_nothing(self):
        cases = [
            ('no transform', {'robot_frame': 'nowhere'},
             lambda t: 'nowhere' in t and 'frame' in t),
            ('max_dist NaN', {'max_dist': float('nan')},
             lambda t: t == 'max_dist is nan, not a usable distance: no goal sampled'),
            ('max_dist infinite', {'max_dist': float('inf')},
             lambda t: t == 'max_dist is inf, not a usable distance: no goal sampled'),
        ]
        for kind in TYPES:
            for what, keys, warn in cases:
                with self.case(kind=kind, what=what):
                    self.set_globals(explorer_type=kind, **keys)
                    self.start_server('succeed:0.5')
                    p = self.start_node()
                    self.assertTrue(p.wait_for(
                        lambda rs: sum(1 for lv, t in rs if lv == 'WARN' and warn(t)) >= 2, 30),
                        p.raw[-20:])
                    self.assertEqual(self.count(p, STARTED), 0)
                    self.assertIsNone(p.proc.poll(), 'the node ended by itself')
                    p.interrupt()
                    self.assertEqual(p.wait(10), 0)
                    self.assertEqual(self.tail(p), self.shutdown_lines(kind))
                    self.assertEqual(self.goals, [])

    def test_interrupt_while_a_goal_is_pending(self):
        for kind in TYPES:
            with self.case(kind=kind):
                self.set_globals(explorer_type=kind, timeout=1000)
                self.start_server('never')
                p = self.start_node()
                self.wait_started(p, 1)
                p.interrupt()
                self.assertEqual(p.wait(10), 0)
                self.assertEqual(self.tail(p), self.shutdown_lines(kind))
                self.assertEqual(len(self.goals), 1)
                self.assertEqual(self.cancels, [])

    def test_explorer_type_choice(self):
        cases = [
            ('absent', None, 'rrt', None),
            ('empty', '', 'rrt', None),
            ('not a string', 7, 'rrt', None),
            ('rrt', 'rrt', 'rrt', None),
            ('gap', 'gap', 'gap', None),
            ('unknown', 'frontier',  'rrt',
             "Unknown explorer_type 'frontier' (known types: %s): running rrt" % ', '.join(TYPES)),
        ]
        for what, value, runs, warn in cases:
            with self.case(what=what):
                self.set_globals(max_iter=0)
                if value is not None:
                    self.set_globals(explorer_type=value)
                p = self.start_node()
                self.assertEqual(p.wait(30), 0, p.raw[-20:])
                self.assertEqual(p.texts('WARN')[:-1], [warn] if warn else [])
                shown = '' if value in (None, 7) else value
                self.assertEqual(self.tail(p)[-1],
                                 ('INFO', 'Shutting down %s of Type %s' % (NAME, shown)))
                # Only gap serves the ~gap/ reconfigure namespace.
                self.assertEqual(rospy.has_param(NAME + '/gap/margin'), runs == 'gap')


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'strategy_contract_test', StrategyContract)

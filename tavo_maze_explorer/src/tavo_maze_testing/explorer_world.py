"""Shared ground of the process tests: tavo_explorer_node and a scripted move_base as child
processes, a simulated clock, a fixed map <- base_link transform, and the goals, cancels and
visited-node arrays the node publishes, as seen from outside (ExplorerWorld); and, for tests
whose world is tavo_maze_sim (or nothing), the processes and parameters alone (NodeProcesses).

Every process a test starts is ended in tearDown.
"""
import contextlib
import os
import time
import unittest

import rospkg
import rospy
import tf2_ros
from actionlib_msgs.msg import GoalID
from geometry_msgs.msg import TransformStamped
from move_base_msgs.msg import MoveBaseActionGoal
from roscpp.srv import SetLoggerLevel
from visualization_msgs.msg import MarkerArray

from tavo_maze_testing.node_harness import Process, SimClock, find_binary

GLOBAL_KEYS = ['/explorer_type', '/map_frame', '/robot_frame', '/timeout', '/max_dist',
               '/range_visited_node', '/rand_angle', '/max_iter', '/max_reject', '/show_marker',
               '/show_nodes', '/dist_wall', '/dist_watchout']
NAME = '/tavo_explorer_node'
DESTRUCTOR = [('INFO', 'Derived Destructor is called'),
              ('INFO', 'Shutting down %s of Type ' % NAME)]
STARTED = 'Started driving to goal: '
WAITING = 'Waiting for the move_base action server to come up'


def limit_line(n):
    return 'Maximum number of iterations reached: %d\nExplorer will be closed now!' % n


def delete_params(keys):
    """Removes parameters (and whole namespaces) that an earlier case left on the server."""
    for k in keys:
        if rospy.has_param(k):
            rospy.delete_param(k)


def shutdown_tail(p):
    """The node's last two records. The action client ends with the exploration, before the
    destructors log, so nothing of a goal may follow them."""
    return [tuple(r) for r in p.records][-2:]


class NodeProcesses(unittest.TestCase):
    """Child processes of a case, ended in tearDown in the reverse order of their start, and the
    parameters that earlier cases left, removed in setUp. No clock, no transforms."""
    # Removed before every case besides GLOBAL_KEYS: names, or namespaces with all below them
    # (a node's private parameters outlive its process).
    CLEAR = [NAME]

    def setUp(self):
        delete_params(GLOBAL_KEYS + self.CLEAR)
        self.procs = []

    def tearDown(self):
        for p in reversed(self.procs):
            p.stop()

    def spawn(self, binary, args=()):
        p = Process(binary, args)
        self.procs.append(p)
        return p

    def spawn_explorer(self, args=()):
        return self.spawn(find_binary('tavo_explorer_node'), args)

    def spawn_sim(self, maze, speed, args=()):
        """maze_sim_node on tavo_maze_sim's map `maze` (a name in maps/, without .yaml) at
        `speed` times real time, without progress lines; `args` follow."""
        path = os.path.join(rospkg.RosPack().get_path('tavo_maze_sim'), 'maps', maze + '.yaml')
        return self.spawn(find_binary('maze_sim_node', 'tavo_maze_sim'),
                          ['_map_yaml:=' + path, '_speed:=%s' % speed, '_progress_period:=0']
                          + list(args))

    def assert_ends_by_itself(self, p, goals, timeout):
        """The rrt node ends within `timeout` s with status 0, its last warning is the limit
        line for `goals`, and its two shutdown lines come last."""
        self.assertEqual(p.wait(timeout), 0, p.raw[-30:])
        self.assertEqual(p.texts('WARN')[-1], limit_line(goals), p.raw[-30:])
        self.assertEqual(shutdown_tail(p), DESTRUCTOR)


class ExplorerWorld(NodeProcesses):
    CLOCK_RATE = 10.0  # simulated seconds per wall second

    @classmethod
    def setUpClass(cls):
        rospy.init_node(cls.__name__.lower())
        cls.clock = SimClock(rate=cls.CLOCK_RATE)
        cls.tf = tf2_ros.StaticTransformBroadcaster()
        t = TransformStamped()
        t.header.frame_id = 'map'
        t.child_frame_id = 'base_link'
        t.transform.rotation.w = 1.0
        cls.tf.sendTransform(t)
        cls.goals = []
        cls.cancels = []
        cls.node_sizes = []
        rospy.Subscriber('/move_base/goal', MoveBaseActionGoal, cls.goals.append)
        rospy.Subscriber('/move_base/cancel', GoalID, cls.cancels.append)
        rospy.Subscriber('/visualization_marker_array', MarkerArray,
                         lambda m: cls.node_sizes.append(len(m.markers)))

    @classmethod
    def tearDownClass(cls):
        cls.clock.close()

    def setUp(self):
        super().setUp()
        del self.goals[:]
        del self.cancels[:]
        del self.node_sizes[:]

    @contextlib.contextmanager
    def case(self, **params):
        """A sub-test with its own clean parameters and processes, ended even when it fails."""
        with self.subTest(**params):
            self.tearDown()
            self.setUp()
            try:
                yield
            finally:
                self.tearDown()

    def set_globals(self, **keys):
        for k, v in keys.items():
            rospy.set_param('/' + k, v)

    def start_node(self, debug=False):
        p = self.spawn_explorer()
        if debug:
            self.assertTrue(p.wait_for_text('Init of %s finished' % NAME, 20), p.raw)
            rospy.wait_for_service(NAME + '/set_logger_level', 10)
            rospy.ServiceProxy(NAME + '/set_logger_level', SetLoggerLevel)(
                'ros.tavo_maze_explorer', 'debug')
        return p

    def start_server(self, script):
        return self.spawn(find_binary('fake_move_base_node'), ['_script:=' + script])

    def count(self, p, prefix):
        return sum(1 for t in p.texts() if t.startswith(prefix))

    def wait_started(self, p, n, timeout=30):
        self.assertTrue(p.wait_for(lambda rs: sum(1 for _, t in rs if t.startswith(STARTED)) >= n,
                                   timeout), p.raw[-30:])

    def assert_clean_end(self, p, goals, timeout=60):
        """The node ends by itself with status 0 and its two shutdown lines, its final count
        is `goals`, and exactly that many distinct goals went out on /move_base/goal."""
        self.assert_ends_by_itself(p, goals, timeout)
        end = time.time() + 3
        while len(self.goals) < goals and time.time() < end:
            time.sleep(0.05)
        time.sleep(0.2)
        self.assertEqual(len(self.goals), goals)
        self.assertEqual(len({g.goal_id.id for g in self.goals}), goals, 'a goal id repeats')

    def assert_nodes_grow(self, at_least):
        """The visited-node list as published: never shrinks, ends with at least `at_least`."""
        sizes = list(self.node_sizes)
        self.assertTrue(sizes, 'no visited-node array published')
        self.assertEqual(sizes, sorted(sizes), 'the visited-node list shrank: %s' % sizes)
        self.assertGreaterEqual(sizes[-1], at_least, sizes)

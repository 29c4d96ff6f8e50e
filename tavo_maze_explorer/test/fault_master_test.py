#!/usr/bin/python3
"""The ROS master goes away while tavo_explorer_node runs and comes back on the same port.

The test runs a master of its own (not rostest's), on wall time, with the node, a scripted
move_base and this test's subscriptions on it. roscpp does not register again with a new master,
so the expectation is: connections made before the outage carry on (goals keep flowing and are
counted), the node stays invisible to the new master and to peers that arrive after it, and it
still ends cleanly."""
import os
import shutil
import signal
import time
import unittest
import xmlrpc.client

import rospy
import rostest
import tf2_ros
from geometry_msgs.msg import TransformStamped
from move_base_msgs.msg import MoveBaseActionGoal
from visualization_msgs.msg import Marker, MarkerArray

from tavo_maze_testing.explorer_world import DESTRUCTOR, limit_line, shutdown_tail
from tavo_maze_testing.node_harness import Process, find_binary
from tavo_maze_testing.proc import free_port

GOALS = 16


class FaultMaster(unittest.TestCase):

    def setUp(self):
        self.procs = []
        self.port = free_port()
        self.uri = 'http://127.0.0.1:%d/' % self.port
        self.env = dict(os.environ, ROS_MASTER_URI=self.uri)
        self.env.pop('ROS_HOSTNAME', None)
        self.env['ROS_IP'] = '127.0.0.1'

    def tearDown(self):
        for p in reversed(self.procs):
            p.stop()

    def start_master(self):
        m = Process(shutil.which('rosmaster') or '/usr/bin/rosmaster',
                    ['--core', '-p', str(self.port)], env=self.env)
        self.procs.append(m)
        api = xmlrpc.client.ServerProxy(self.uri)
        end = time.time() + 20
        while time.time() < end:
            try:
                api.getPid('/fault_master_test')
                return m, api
            except OSError:
                time.sleep(0.05)
        self.fail('master on port %d did not come up: %s' % (self.port, m.raw))

    def publishers(self, api, topic):
        state = api.getSystemState('/fault_master_test')[2]
        return [nodes for t, nodes in state[0] if t == topic]

    def test_master_killed_and_restarted_while_the_node_runs(self):
        master, api = self.start_master()
        api.setParam('/fault_master_test', '/max_iter', GOALS)
        api.setParam('/fault_master_test', '/timeout', 2)
        os.environ.update(ROS_MASTER_URI=self.uri, ROS_IP='127.0.0.1')
        os.environ.pop('ROS_HOSTNAME', None)
        rospy.init_node('fault_master_test')
        tf = tf2_ros.StaticTransformBroadcaster()
        t = TransformStamped()
        t.header.frame_id = 'map'
        t.child_frame_id = 'base_link'
        t.transform.rotation.w = 1.0
        tf.sendTransform(t)
        goals, sizes, cubes = [], [], []
        rospy.Subscriber('/move_base/goal', MoveBaseActionGoal,
                         lambda m: goals.append(time.time()))
        rospy.Subscriber('/visualization_marker_array', MarkerArray,
                         lambda m: sizes.append(len(m.markers)))
        server = Process(find_binary('fake_move_base_node'), ['_script:=succeed:0.2'],
                         env=self.env)
        self.procs.append(server)
        node = Process(find_binary('tavo_explorer_node'), env=self.env)
        self.procs.append(node)
        end = time.time() + 30
        while len(goals) < 3 and time.time() < end:
            time.sleep(0.05)
        self.assertGreaterEqual(len(goals), 3, node.raw[-20:])

        os.killpg(master.proc.pid, signal.SIGKILL)
        master.wait(5)
        killed = time.time()
        time.sleep(2.0)
        master, api = self.start_master()
        back = time.time()
        # A peer that subscribes after the outage: the new master knows no publisher of it.
        rospy.Subscriber('/visualization_marker', Marker, lambda m: cubes.append(m))

        self.assertEqual(node.wait(60), 0, node.raw[-30:])
        self.assertEqual(node.texts('WARN')[-1], limit_line(GOALS))
        self.assertEqual(shutdown_tail(node), DESTRUCTOR)
        time.sleep(0.3)
        during = [t for t in goals if killed <= t < back]
        after = [t for t in goals if t >= back]
        self.assertEqual(len(goals), GOALS)
        self.assertGreater(len(during), 0, 'no goal while the master was away')
        self.assertGreater(len(after), 0, 'no goal after the master came back')
        self.assertEqual(sizes, sorted(sizes))
        self.assertEqual(sizes[-1], GOALS)
        # What does not come back: the node's registrations.
        self.assertEqual(self.publishers(api, '/visualization_marker'), [])
        self.assertEqual(cubes, [])
        self.assertIsNone(server.proc.poll())
        print('master outage: %d goals during the %.1f s outage, %d after; new subscribers '
              'got %d goal markers; %s' % (len(during), back - killed, len(after), len(cubes),
                                          'node not registered with the new master'))
        rospy.signal_shutdown('done')


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'fault_master_test', FaultMaster)

#!/usr/bin/python3
"""~get_loggers and ~set_logger_level, called alternately on the explorer and on the simulator
while they explore the 4 x 4 maze (as rqt_logger_level does): both nodes must answer every call,
report the level just set, stay alive and log on, and the explorer must go on sending goals."""
import time

import rospy
import rostest
from move_base_msgs.msg import MoveBaseActionGoal
from roscpp.srv import GetLoggers, SetLoggerLevel

from tavo_maze_testing.explorer_world import DESTRUCTOR, NAME, STARTED, NodeProcesses

ROUNDS = 15
NODES = {'/tavo_explorer_node': 'ros.tavo_maze_explorer', '/maze_sim_node': 'ros.tavo_maze_sim'}


class LoggersSim(NodeProcesses):
    CLEAR = ['/maze_sim_node', NAME]

    @classmethod
    def setUpClass(cls):
        rospy.init_node('loggers_sim_test')
        cls.goals = []
        rospy.Subscriber('/move_base/goal', MoveBaseActionGoal, cls.goals.append)

    def test_get_and_set_alternating_during_exploration(self):
        rospy.set_param('/timeout', 5)
        sim = self.spawn_sim('maze_4x4', 20)
        node = self.spawn_explorer()
        self.assertTrue(node.wait_for(
            lambda rs: any(t.startswith(STARTED) for _, t in rs), 30), node.raw[-20:])
        procs = {'/tavo_explorer_node': node, '/maze_sim_node': sim}
        for name in NODES:
            rospy.wait_for_service(name + '/get_loggers', 10)
        for i in range(ROUNDS):
            level = 'debug' if i % 2 == 0 else 'info'
            for name, logger in NODES.items():
                get = rospy.ServiceProxy(name + '/get_loggers', GetLoggers)
                before = get().loggers
                self.assertIn(logger, [l.name for l in before], name)
                rospy.ServiceProxy(name + '/set_logger_level', SetLoggerLevel)(logger, level)
                after = {l.name: l.level for l in get().loggers}
                self.assertEqual(after.get(logger), level, (name, i))
                self.assertIsNone(procs[name].proc.poll(), '%s died in round %d: %s' % (
                    name, i, procs[name].raw[-10:]))
        # Both log on (the crash came with the next log line) and the exploration goes on.
        sent = len(node.texts())
        goals_before = len(self.goals)
        started = sum(1 for t in node.texts() if t.startswith(STARTED))
        self.assertTrue(node.wait_for(
            lambda rs: sum(1 for _, t in rs if t.startswith(STARTED)) >= started + 3, 60),
            node.raw[-20:])
        self.assertGreater(len(node.texts()), sent)
        self.assertIsNone(sim.proc.poll(), sim.raw[-10:])
        # The goals as seen on /move_base/goal (they may reach this subscriber a little later).
        end = time.time() + 5
        while len(self.goals) < goals_before + 3 and time.time() < end:
            time.sleep(0.05)
        self.assertGreaterEqual(len(self.goals), goals_before + 3)
        node.interrupt()
        self.assertEqual(node.wait(10), 0, node.raw[-10:])
        self.assertEqual([tuple(r) for r in node.records][-2:], DESTRUCTOR)
        self.assertIsNone(sim.proc.poll(), sim.raw[-10:])


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_sim', 'loggers_sim_test', LoggersSim)

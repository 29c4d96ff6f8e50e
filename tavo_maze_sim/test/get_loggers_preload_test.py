#!/usr/bin/python3
"""libtavo_get_loggers_preload.so in a roscpp node we do not build. Debian's rosout binary stands
in for move_base (it needs no underlay): its roscpp ~get_loggers, on Debian's rosconsole with
log4cxx 1.x, ends the process at the next log line. With the preload the node must answer every
call, with the levels just set, and live on."""
import os
import subprocess
import time
import unittest

import roslib.packages
import rospy
import rostest
from roscpp.srv import GetLoggers, SetLoggerLevel

from tavo_maze_testing.proc import end_group, popen_session

PRELOAD = 'libtavo_get_loggers_preload.so'


def calls(name):
    """get_loggers, a level change that makes roscpp log on every connection, get_loggers
    again: the second call's connection is the log line that ends an unpatched node."""
    first = rospy.ServiceProxy(name + '/get_loggers', GetLoggers)().loggers
    rospy.ServiceProxy(name + '/set_logger_level', SetLoggerLevel)('ros.roscpp', 'debug')
    second = rospy.ServiceProxy(name + '/get_loggers', GetLoggers)().loggers
    return {l.name: l.level for l in first}, {l.name: l.level for l in second}


class GetLoggersPreload(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        rospy.init_node('get_loggers_preload_test')
        cls.rosout = roslib.packages.find_node('rosout', 'rosout')[0]

    def start(self, name, preload):
        env = dict(os.environ)
        env.pop('LD_PRELOAD', None)
        if preload:
            env['LD_PRELOAD'] = PRELOAD
        proc = popen_session([self.rosout, '__name:=' + name], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.addCleanup(end_group, proc, 10)
        rospy.wait_for_service('/%s/get_loggers' % name, 20)
        return proc

    def outcome(self, name, preload):
        proc = self.start(name, preload)
        try:
            answers = calls('/' + name)
        except rospy.ServiceException as e:
            answers = e
        # A crash comes with the log line of the second call's connection; give it that long.
        end = time.time() + 2
        while proc.poll() is None and time.time() < end:
            time.sleep(0.05)
        return answers, proc.poll()

    def test_unpatched_node_dies_and_preloaded_node_answers(self):
        answers, rc = self.outcome('probe_unpatched', False)
        if rc is None:
            self.skipTest("Debian's rosconsole no longer crashes on get_loggers: the preload "
                          "may be dropped")
        self.assertLess(rc, 0, answers)

        answers, rc = self.outcome('probe_preloaded', True)
        self.assertIsNone(rc, 'the preloaded node ended with %s' % rc)
        self.assertIsInstance(answers, tuple, answers)
        before, after = answers
        self.assertEqual(before.get('ros.roscpp'), 'info', before)
        self.assertEqual(after.get('ros.roscpp'), 'debug', after)
        self.assertIn('ros', after)


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_sim', 'get_loggers_preload_test', GetLoggersPreload)

#!/usr/bin/python3
"""The order a new user takes: `make build` (no underlay yet), then `make nav`, then the nav demo,
all in a scratch workspace of the Makefile. `make nav` must reuse the navigation underlay that
this workspace extends (no rebuild of it), leave the scratch workspace extending it, and the
nav demo must then run the real move_base to its end; a ~get_loggers call on that move_base
during the run must not end it."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import rospy
import rostest
from roscpp.srv import GetLoggers

from tavo_maze_testing.proc import end_group, popen_session, strip_ansi

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
GOALS = 3


def underlay():
    """The navigation workspace whose devel space this test's environment has move_base from."""
    for prefix in os.environ.get('CMAKE_PREFIX_PATH', '').split(':'):
        if prefix and os.path.isdir(os.path.join(prefix, 'share', 'move_base')):
            return os.path.dirname(prefix)
    return None


def source_env(nav_ws):
    """NAV_* variables that make tools/nav.sh describe the underlay's source exactly as its
    stamp does, so that it finds the underlay built and builds nothing."""
    with open(os.path.join(nav_ws, 'source.txt')) as f:
        kind, *fields = f.read().split()
    if kind in ('tarball', 'checkout'):
        return {'NAV_SOURCE': fields[0]}
    return {'NAV_REPO': fields[0], 'NAV_BRANCH': fields[1], 'NAV_COMMIT': fields[2]}


def bare_env(**extra):
    """Nothing of this test's workspaces: only what the steps themselves source counts."""
    env = {k: os.environ[k] for k in ('HOME', 'ROS_MASTER_URI', 'ROS_HOSTNAME', 'ROS_IP')
           if k in os.environ}
    env['PATH'] = '/usr/bin:/bin'
    env.update(extra)
    return env


def step(args, env, timeout):
    proc = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=timeout)
    return proc.returncode, strip_ansi(proc.stdout.decode('utf-8', 'replace'))


class NavOrder(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        rospy.init_node('nav_order_test')
        cls.nav_ws = underlay()
        cls.scratch = tempfile.mkdtemp(prefix='tavo-nav-order-')
        cls.ws = os.path.join(cls.scratch, 'ws')
        jobs = os.environ.get('JOBS', '4')
        make = ['make', '--no-print-directory', '-C', ROOT, 'WS=' + cls.ws, 'JOBS=' + jobs]
        cls.steps = {}
        cls.steps['build'] = step(
            make + ['build', 'NAV_WS=' + os.path.join(cls.scratch, 'no-underlay')],
            bare_env(), 900)
        cls.util_before = cls.read_util()
        cls.steps['nav'] = (None, 'skipped: no underlay in this environment or build failed')
        cls.demo = (None, [])
        cls.loggers = None
        if cls.nav_ws and cls.steps['build'][0] == 0:
            cls.stamp_before = os.stat(os.path.join(cls.nav_ws, 'source.txt')).st_mtime
            cls.steps['nav'] = step(make + ['nav', 'NAV_WS=' + cls.nav_ws],
                                    bare_env(**source_env(cls.nav_ws)), 900)
            if cls.steps['nav'][0] == 0:
                cls.run_demo()

    @classmethod
    def read_util(cls):
        path = os.path.join(cls.ws, 'devel', '_setup_util.py')
        if not os.path.isfile(path):
            return ''
        with open(path) as f:
            return f.read()

    @classmethod
    def run_demo(cls):
        # Exactly the README's command line, from the scratch workspace's environment only.
        command = ('source %s/devel/setup.bash && exec roslaunch tavo_maze_sim nav_demo.launch '
                   'explorer_type:=gap speed:=2 max_iter:=%d' % (cls.ws, GOALS))
        env = bare_env(ROS_HOME=os.path.join(cls.scratch, 'ros_home'))
        with tempfile.TemporaryFile() as out:
            proc = popen_session(['/bin/bash', '-c', command], stdout=out,
                                 stderr=subprocess.STDOUT, env=env)
            try:
                rospy.wait_for_service('/move_base/get_loggers', 120)
                cls.loggers = [l.name for l in
                               rospy.ServiceProxy('/move_base/get_loggers', GetLoggers)().loggers]
            except (rospy.ROSException, rospy.ServiceException) as e:
                cls.loggers = e
            end = time.time() + 300
            while proc.poll() is None and time.time() < end:
                time.sleep(0.5)
            rc = proc.poll()
            end_group(proc, 20)
            out.seek(0)
            cls.demo = (rc, strip_ansi(out.read().decode('utf-8', 'replace')).splitlines())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_build_before_the_underlay_does_not_extend_it(self):
        rc, text = self.steps['build']
        self.assertEqual(rc, 0, text[-3000:])
        self.assertTrue(self.util_before, 'no devel space after make build')
        if self.nav_ws:
            self.assertNotIn(self.nav_ws, self.util_before)

    def test_make_nav_reuses_the_underlay_and_extends_the_workspace(self):
        self.assertIsNotNone(self.nav_ws, 'move_base is not in this environment')
        rc, text = self.steps['nav']
        self.assertEqual(rc, 0, text[-3000:])
        self.assertIn('nav: %s is built from' % self.nav_ws, text)
        self.assertNotIn('nav: building', text)
        self.assertEqual(os.stat(os.path.join(self.nav_ws, 'source.txt')).st_mtime,
                         self.stamp_before)
        self.assertIn(os.path.join(self.nav_ws, 'devel'), self.read_util())

    def test_nav_demo_runs_move_base_to_the_end(self):
        rc, lines = self.demo
        text = '\n'.join(lines[-80:])
        self.assertEqual(rc, 0, text)
        self.assertTrue(any(l.endswith('Maximum number of iterations reached: %d' % GOALS)
                            for l in lines), text)
        self.assertTrue(any('process[move_base-' in l and 'started' in l for l in lines), text)
        # roslaunch says "REQUIRED process [...] has died!" for any required node that ends, and
        # "process has died" only for one that ended with a failure.
        self.assertFalse([l for l in lines if 'process has died' in l], text)

    def test_get_loggers_leaves_move_base_running(self):
        self.assertIsInstance(self.loggers, list, self.loggers)
        self.assertIn('ros.roscpp', self.loggers)
        # The run above ended by its goal count, not by a required move_base gone.
        self.assertFalse([l for l in self.demo[1] if 'REQUIRED process [move_base-' in l],
                         '\n'.join(self.demo[1][-40:]))


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_sim', 'nav_order_test', NavOrder)

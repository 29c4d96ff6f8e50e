"""Runs tavo_explorer_node and its peers as child processes of a test, reads the node's console
output back as (level, text) records, and drives a simulated clock.

Every process started here is ended by stop(), which the tests call from tearDown.
"""
import re
import signal
import subprocess
import threading
import time

import roslib.packages
import rospy
from rosgraph_msgs.msg import Clock

from tavo_maze_testing.proc import end_group, popen_session, strip_ansi

HEAD = re.compile(r'^\[ *(DEBUG|INFO|WARN|ERROR|FATAL)\] \[([0-9., ]+)\]: ?(.*)$')


def find_binary(name, package='tavo_maze_explorer'):
    found = roslib.packages.find_node(package, name)
    if not found:
        raise RuntimeError('%s of %s is not built' % (name, package))
    return found[0]


class Process(object):
    """A child process whose merged output is parsed into console records."""

    def __init__(self, binary, args=(), env=None):
        # env: the whole environment of the child (e.g. another ROS_MASTER_URI); None inherits.
        self.proc = popen_session([binary] + list(args), stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, env=env)
        self.raw = []
        self.records = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b''):
            line = strip_ansi(raw.decode('utf-8', 'replace').rstrip('\n'))
            with self.cond:
                self.raw.append(line)
                m = HEAD.match(line)
                if m:
                    self.records.append([m.group(1), m.group(3)])
                elif self.records:
                    self.records[-1][1] += '\n' + line
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def texts(self, level=None):
        with self.cond:
            return [t for lv, t in self.records if level is None or lv == level]

    def wait_for(self, predicate, timeout):
        """Waits until predicate(records) holds; records are (level, text) lists."""
        end = time.time() + timeout
        with self.cond:
            while not predicate([tuple(r) for r in self.records]):
                left = end - time.time()
                if left <= 0:
                    return False
                self.cond.wait(min(left, 0.1))
            return True

    def wait_for_text(self, text, timeout, count=1):
        return self.wait_for(lambda rs: sum(1 for _, t in rs if t == text) >= count, timeout)

    def interrupt(self):
        self.proc.send_signal(signal.SIGINT)

    def wait(self, timeout):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        self.reader.join(5)
        return rc

    def stop(self):
        end_group(self.proc, 5)
        self.reader.join(5)


class SimClock(object):
    """Publishes /clock from a thread: `rate` simulated seconds per wall second."""

    def __init__(self, rate=10.0, start=100.0):
        self.pub = rospy.Publisher('/clock', Clock, queue_size=10)
        self.rate = rate
        self.now = start
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        step = 0.005
        while self.running:
            with self.lock:
                self.now += step * self.rate
                t = self.now
            self.pub.publish(Clock(clock=rospy.Time.from_sec(t)))
            time.sleep(step)

    def jump_to(self, t):
        with self.lock:
            self.now = t

    def close(self):
        self.running = False
        self.thread.join(2)

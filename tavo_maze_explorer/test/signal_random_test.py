#!/usr/bin/python3
"""SIGINT or SIGTERM at random moments of a run of tavo_explorer_node: during start-up, while it
waits for move_base, while a goal is pending, and while reconfigure requests are being served.
Every run must end within a few seconds with status 0 and the two shutdown lines. The moments
are drawn from a seed that is printed (SIGNAL_SEED repeats a run). Clock at 10x."""
import os
import random
import signal
import threading
import time

import rospy
import rostest
from dynamic_reconfigure.msg import Config, IntParameter
from dynamic_reconfigure.srv import Reconfigure

from tavo_maze_testing.explorer_world import (DESTRUCTOR, NAME, STARTED, WAITING, ExplorerWorld,
                                              shutdown_tail)
from tavo_maze_testing.proc import proc_stats

RUNS_PER_PHASE = 6


class SignalRandom(ExplorerWorld):

    def reach_start_up(self, p, r):
        # The handler is installed right before this line; construction follows.
        self.assertTrue(p.wait_for_text('Started init of %s' % NAME, 20), p.raw)
        return r.uniform(0.0, 0.05)

    def reach_waiting(self, p, r):
        self.assertTrue(p.wait_for_text(WAITING, 20), p.raw)
        return r.uniform(0.0, 0.6)

    def reach_mid_goal(self, p, r):
        self.wait_started(p, 1)
        return r.uniform(0.0, 0.4)

    def reach_mid_reconfigure(self, p, r):
        rospy.wait_for_service(NAME + '/set_parameters', 10)
        stop = threading.Event()
        answered = threading.Event()
        self.hammer_stop = stop

        def hammer():
            proxy = rospy.ServiceProxy(NAME + '/set_parameters', Reconfigure, persistent=True)
            while not stop.is_set():
                try:
                    proxy(Config(ints=[IntParameter('max_reject', r.randint(-5, 15))]))
                    answered.set()
                except Exception:  # noqa: B902
                    return  # the node went away mid-call: expected here

        for _ in range(3):
            threading.Thread(target=hammer, daemon=True).start()
        self.assertTrue(answered.wait(10))
        return r.uniform(0.0, 0.3)

    def test_interrupt_at_random_moments(self):
        seed = int(os.environ.get('SIGNAL_SEED', time.time()))
        print('signal runs seed %d' % seed)
        r = random.Random(seed)
        phases = ['start_up', 'waiting', 'mid_goal', 'mid_reconfigure'] * RUNS_PER_PHASE
        r.shuffle(phases)
        results = []
        for i, phase in enumerate(phases):
            sig = r.choice([signal.SIGINT, signal.SIGTERM])
            with self.case(run=i, phase=phase, signal=sig.name):
                self.hammer_stop = None
                self.set_globals(timeout=1000, max_iter=1000)
                if phase in ('mid_goal', 'start_up'):
                    self.start_server('never')
                elif phase == 'mid_reconfigure':
                    self.start_server('succeed:0.3')
                p = self.start_node()
                delay = getattr(self, 'reach_' + phase)(p, r)
                time.sleep(delay)
                stats = proc_stats(p.proc.pid)
                p.proc.send_signal(sig)
                sent = time.time()
                rc = p.wait(5)
                took = time.time() - sent
                if self.hammer_stop:
                    self.hammer_stop.set()
                results.append((phase, sig.name, rc, took, stats and stats['threads']))
                self.assertEqual(rc, 0, '%s after %.3f s: %s' % (phase, delay, p.raw[-10:]))
                self.assertEqual(shutdown_tail(p), DESTRUCTOR)
        ok = sum(1 for x in results if x[2] == 0)
        print('signal runs: %d, exit 0 in %d; slowest exit %.2f s; threads before the signal '
              '%s' % (len(results), ok, max(x[3] for x in results),
                      sorted({x[4] for x in results if x[4]})))


if __name__ == '__main__':
    rostest.rosrun('tavo_maze_explorer', 'signal_random_test', SignalRandom)

#!/usr/bin/python3
"""The shared process helpers (tavo_maze_testing.proc), without a master: escape-code stripping
on what roslaunch and rosconsole really print, ending a process group whose leader ignores
SIGINT and leaves a child behind, and the soak's thread check on thread counts as a node shows
them from start-up to teardown."""
import os
import signal
import socket
import subprocess
import sys
import time
import unittest

import rosunit

from tavo_maze_testing.proc import end_group, free_port, popen_session, steady_threads, strip_ansi


class Proc(unittest.TestCase):

    def test_strip_ansi(self):
        cases = [
            ('\x1b[0m[ INFO] [1.5]: hi\x1b[0m', '[ INFO] [1.5]: hi'),          # rosconsole
            ('\x1b[33m[ WARN]\x1b[0m x', '[ WARN] x'),
            ('\x1b[1;31mred\x1b[m', 'red'),
            ('\x1b]2;/tmp/a.launch http://localhost:1/\x07started', 'started'),  # title, BEL
            ('\x1b]0;title\x1b\\after', 'after'),                                 # title, ST
            ('\x1b[2K\x1b[1Gprogress', 'progress'),                             # line erase
            ('plain [brackets] ] and ; stay', 'plain [brackets] ] and ; stay'),
            ('', ''),
        ]
        for raw, want in cases:
            with self.subTest(raw=raw):
                self.assertEqual(strip_ansi(raw), want)

    def test_free_port_is_bindable(self):
        port = free_port()
        self.assertGreater(port, 0)
        with socket.socket() as s:
            s.bind(('127.0.0.1', port))

    def test_end_group_kills_what_ignores_sigint_and_its_children(self):
        # The leader ignores SIGINT and starts a sleeping child in its group.
        script = ('import signal, subprocess, sys, time\n'
                  'signal.signal(signal.SIGINT, signal.SIG_IGN)\n'
                  'c = subprocess.Popen(["sleep", "60"])\n'
                  'print(c.pid, flush=True)\n'
                  'time.sleep(60)\n')
        p = subprocess.Popen([sys.executable, '-c', script], stdout=subprocess.PIPE,
                             start_new_session=True)
        child = int(p.stdout.readline())
        t0 = time.monotonic()
        rc = end_group(p, 0.5)
        self.assertLess(time.monotonic() - t0, 10)
        self.assertEqual(rc, -9)
        for _ in range(100):  # the child is reaped by init a moment later
            try:
                os.kill(child, 0)
            except ProcessLookupError:
                break
            with open('/proc/%d/stat' % child) as f:
                if f.read().split(')')[-1].split()[0] == 'Z':
                    break
            time.sleep(0.05)
        else:
            self.fail('the child in the group survived')
        p.stdout.close()

    def test_end_group_of_an_ended_process_returns_its_status(self):
        p = subprocess.Popen(['sh', '-c', 'exit 3'], start_new_session=True)
        p.wait()
        self.assertEqual(end_group(p, 1), 3)

    def test_end_group_lets_sigint_end_a_well_behaved_process(self):
        # Also when this process runs with SIGINT ignored, as a background job of a shell
        # without job control does: a child that inherited that would need the SIGKILL (-9).
        for inherited in (signal.SIG_DFL, signal.SIG_IGN):
            with self.subTest(inherited=inherited):
                before = signal.signal(signal.SIGINT, inherited)
                try:
                    p = popen_session(['sleep', '60'])
                finally:
                    signal.signal(signal.SIGINT, before)
                # SIGINT's action is reset just before the exec: until sleep runs, a signal may
                # still meet the inherited one.
                for _ in range(200):
                    with open('/proc/%d/comm' % p.pid) as f:
                        if f.read().strip() == 'sleep':
                            break
                    time.sleep(0.01)
                self.assertEqual(end_group(p, 5), -2)


    def test_steady_threads(self):
        # Four samples per goal of a 40-goal run, warm-up 20; threads(goal, sample) -> count.
        # The shape of a healthy node as /proc shows it: 1, 6, 7 threads before the first goal,
        # 8 through the run, 6 and 2 while it ends after the last outcome.
        def healthy(g, k):
            if g == 0:
                return (1, 6, 7, 8)[k]
            if g == 40:
                return (8, 8, 6, 2)[k]
            return 8

        cases = [
            ('healthy', healthy, 40, True, [8]),
            ('start-up still going at goal 15 under load',
             lambda g, k: 7 if g < 15 else healthy(g, k), 40, True, [8]),
            ('teardown while the subscriber still counts goal 39',
             lambda g, k: 3 if g == 39 and k == 3 else healthy(g, k), 40, True, [8]),
            ('one thread leaked per goal', lambda g, k: 8 + g, 40, False, list(range(28, 47))),
            ('one thread more from goal 30 on',
             lambda g, k: healthy(g, k) + (30 <= g < 40), 40, False, [8, 9]),
            ('a thread lost at goal 25 for good',
             lambda g, k: healthy(g, k) - (25 <= g < 40), 40, False, [7, 8]),
            ('the node ended at goal 10', lambda g, k: healthy(g, k) if g < 10 else None, 40,
             False, []),
        ]
        for what, threads, goals, held, counts in cases:
            with self.subTest(what):
                samples = [(g, threads(g, k)) for g in range(goals + 1) for k in range(4)
                           if threads(g, k) is not None]
                self.assertEqual(steady_threads(samples, 20, goals), (held, counts))


if __name__ == '__main__':
    rosunit.unitrun('tavo_maze_explorer', 'proc', Proc)

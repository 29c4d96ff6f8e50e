#!/usr/bin/python3
"""The shared process helpers (tavo_maze_testing.proc), without a master: escape-code stripping
on what roslaunch and rosconsole really print, and ending a process group whose leader ignores
SIGINT and leaves a child behind."""
import os
import socket
import subprocess
import sys
import time
import unittest

import rosunit

from tavo_maze_testing.proc import end_group, free_port, strip_ansi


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
        p = subprocess.Popen(['sleep', '60'], start_new_session=True)
        self.assertEqual(end_group(p, 5), -2)


if __name__ == '__main__':
    rosunit.unitrun('tavo_maze_explorer', 'proc', Proc)

#!/usr/bin/python3
"""Outcome records of the explorer's log as the soak report reads them, without a master."""
import unittest

import rosunit

from tavo_maze_testing.log_lines import outcome


class LogLines(unittest.TestCase):

    def test_outcome(self):
        cases = [
            ('Finished with state (Goal canceled): PREEMPTED', ('PREEMPTED', 'Goal canceled')),
            ('Finished with state (Failed to find a valid plan. Even after executing recovery '
             'behaviors. (the goal is off the map)): ABORTED',
             ('ABORTED', 'Failed to find a valid plan. Even after executing recovery behaviors. '
                         '(the goal is off the map)')),
            ('Finished with state (): ABORTED', ('ABORTED', '')),
            ('Finished with state (a): b): LOST\nState is now: LOST', ('LOST', 'a): b')),
            ('Reached current goal\nState is now: SUCCEEDED', ('SUCCEEDED', '')),
            ('Started driving to goal: x', None),
            ('Finished with state (no closing', None),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(outcome(text), want)


if __name__ == '__main__':
    rosunit.unitrun('tavo_maze_explorer', 'log_lines', LogLines)

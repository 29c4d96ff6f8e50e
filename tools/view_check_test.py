#!/usr/bin/python3
"""Self-test of tools/view_check.py on drawn screenshots: a maze in rviz's colours with discs
and a goal cube placed in metres, checked against a map and a launch log as the demo writes
them. A cube beyond the maze at a logged goal passes; a cube nowhere near a logged goal, or no
cube, fails."""
import os
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', 'tavo_maze_explorer', 'src'))
import view_check  # noqa: E402

EXTENT = (0.0, 0.0, 5.7, 5.7)  # m, maze_8x8: 114 px at 0.05 m
TOP, LEFT, SIDE = 254, 592, 344  # px of the maze on screen, as rviz draws maze_8x8
# A launch log as roslaunch writes it: colour codes, the position on three lines.
LOG = ('\x1b[0m[ INFO] [1.0, 2.0]: Started driving to goal: x: %s\ny: %s\nz: 0\n\x1b[0m\n'
       '\x1b[31m[ERROR] [1.0, 9.0]: Finished with state (x): ABORTED\x1b[0m\n')


def to_px(x, y):
    return (int(round(TOP + SIDE - (y - EXTENT[1]) * SIDE / (EXTENT[3] - EXTENT[1]))),
            int(round(LEFT + (x - EXTENT[0]) * SIDE / (EXTENT[2] - EXTENT[0]))))


def screenshot(cube_at=None, discs_at=((0.4, 0.4), (2.0, 3.0))):
    img = np.full((900, 1280, 3), 239, np.int16)   # panels
    img[62:771, 364:1184] = 48                      # the 3-D view's background
    maze = img[TOP:TOP + SIDE, LEFT:LEFT + SIDE]
    maze[:] = 214                                   # free cells at alpha 0.8
    maze[:8, :] = maze[-8:, :] = maze[:, :8] = maze[:, -8:] = 10
    for k in range(1, 4):                           # inner walls
        maze[k * 86:k * 86 + 6, 40:300] = 10
    for x, y in discs_at:
        r, c = to_px(x, y)
        img[r - 9:r + 9, c - 9:c + 9] = (140, 140, 190)
    if cube_at is not None:
        r, c = to_px(*cube_at)
        img[r - 10:r + 10, c - 10:c + 10] = (70, 160, 70)
    return img


class ViewCheck(unittest.TestCase):

    def test_cases(self):
        cases = [
            # what, cube at (m), goals in the log (m), passes
            ('cube on a logged goal in the maze', (2.5, 3.5), [(1.0, 1.0), (2.5, 3.5)], True),
            ('cube beyond the east wall on the goal', (6.71, 2.26), [(6.71, 2.26)], True),
            ('cube beyond the top wall on the goal', (5.34, 5.87), [(5.34, 5.87)], True),
            ('goal logged after the one shown', (2.5, 3.5), [(2.5, 3.5), (4.0, 1.0)], True),
            ('cube off the goal by 0.5 m', (3.0, 3.5), [(2.5, 3.5)], False),
            ('cube on a goal four goals back', (2.5, 3.5),
             [(2.5, 3.5), (1.0, 1.0), (4.0, 1.0), (1.0, 4.0)], False),
            ('cube but no goal logged', (2.5, 3.5), [], False),
            ('no cube', None, [(2.5, 3.5)], False),
        ]
        for what, cube, goals, passes in cases:
            with self.subTest(what):
                log = ''.join(LOG % g for g in goals)
                failures, notes = view_check.check(screenshot(cube), EXTENT,
                                                   view_check.logged_goals(log))
                self.assertEqual(not failures, passes, (failures, notes))

    def test_without_map_and_log_any_cube_in_the_view_counts(self):
        failures, _ = view_check.check(screenshot((6.71, 2.26)))
        self.assertEqual(failures, [])

    def test_discs_outside_the_maze_do_not_count(self):
        failures, _ = view_check.check(screenshot((2.5, 3.5), discs_at=((6.5, 1.0), (1.0, 1.0))),
                                       EXTENT, [(2.5, 3.5)])
        self.assertEqual(len(failures), 1)
        self.assertIn('blue node disc', failures[0])

    def test_logged_goals_and_map_extent(self):
        log = LOG % ('-1.5', '2e-3') + 'Started driving to nowhere\n' + LOG % ('4', '5.25')
        self.assertEqual(view_check.logged_goals(log), [(-1.5, 0.002), (4.0, 5.25)])
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, 'm.pgm'), 'wb') as f:
                f.write(b'P5\n40 20\n255\n' + bytes(800))
            with open(os.path.join(d, 'm.yaml'), 'w') as f:
                f.write('image: m.pgm\nresolution: 0.1\norigin: [-1.0, 2.0, 0.0]\n')
            self.assertEqual(view_check.map_extent(os.path.join(d, 'm.yaml')),
                             (-1.0, 2.0, 3.0, 4.0))

    def test_unreadable_map_or_log_is_status_2(self):
        with tempfile.TemporaryDirectory() as d:
            shot = os.path.join(d, 'shot.png')
            from PIL import Image
            Image.fromarray(screenshot((2.5, 3.5)).astype(np.uint8)).save(shot)
            log = os.path.join(d, 'launch.log')
            with open(log, 'w') as f:
                f.write(LOG % (2.5, 3.5))
            good = os.path.join(d, 'm.yaml')
            with open(os.path.join(d, 'm.pgm'), 'wb') as f:
                f.write(b'P5\n114 114\n255\n' + bytes(114 * 114))
            with open(good, 'w') as f:
                f.write('image: m.pgm\nresolution: 0.05\norigin: [0.0, 0.0, 0.0]\n')
            bad = {'no file': os.path.join(d, 'none.yaml'), 'not YAML': 'bad.yaml',
                   'no image key': 'noimage.yaml', 'image missing': 'lost.yaml',
                   'zero resolution': 'flat.yaml'}
            texts = {'bad.yaml': 'image: [unclosed\n', 'noimage.yaml': 'resolution: 0.05\n',
                     'lost.yaml': 'image: gone.pgm\nresolution: 0.05\norigin: [0, 0, 0]\n',
                     'flat.yaml': 'image: m.pgm\nresolution: 0\norigin: [0, 0, 0]\n'}
            for name, text in texts.items():
                with open(os.path.join(d, name), 'w') as f:
                    f.write(text)
            self.assertEqual(view_check.main(['v', shot, good, log]), 0)
            self.assertEqual(view_check.main(['v', shot, good, os.path.join(d, 'none.log')]), 2)
            for what, path in bad.items():
                with self.subTest(what):
                    self.assertEqual(view_check.main(['v', shot, os.path.join(d, path), log]), 2)


if __name__ == '__main__':
    unittest.main()

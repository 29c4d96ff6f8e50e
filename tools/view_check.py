#!/usr/bin/python3
"""Checks an rviz screenshot of the maze demo by colour regions, without a stored image.

Usage: view_check.py SCREENSHOT.png [MAP.yaml LAUNCH.log]
Exits 0 when the 3-D view shows the maze (light free cells and dark walls), at least one
square green goal cube and at least MIN_DISCS blue visited-node discs inside the maze; exits 1
naming every check that failed, 2 when an input cannot be read.

The node draws its goals around the robot without knowing the map, so near an outer wall a
goal (and its cube) often lies beyond the maze: the cube may be anywhere in the view. Given the
map's YAML and the launch log, the cube must stand where one of the last goals the node logged
lies (the maze's box on screen is the map's extent), within GOAL_TOLERANCE.

The colours follow from tavo_maze_sim/rviz/maze.rviz (background 48,48,48; map alpha 0.8) and
the node's markers (goal cube 0,1,0 at alpha 0.4; discs 0,0,0.6 at alpha 0.2): the tests below
use hue relations, not exact values, so shading and overlaps do not matter.
"""
import os
import re
import sys
from collections import deque

import numpy as np
import yaml

MIN_DISCS = 2
# Pixels; a 0.3 m marker at the config's 60 px/m covers about 320, partly hidden by others.
MIN_BLOB = 60
# m between a cube's centre on screen and a logged goal: about 7 px at 60 px/m (measured: within
# 0.04 m on ten shots of the demo; a wrong frame or scale moves a cube by far more).
GOAL_TOLERANCE = 0.12
# Goals logged last that the shot may show: rviz draws a marker a moment after the node logs it.
RECENT_GOALS = 3
GOAL_LINE = re.compile(r'Started driving to goal: x: (\S+)\s*\ny: (\S+)')


def load(path):
    from PIL import Image
    with Image.open(path) as im:
        return np.asarray(im.convert('RGB')).astype(np.int16)


def blobs(mask):
    """4-connected components of a boolean mask as lists of (row, col)."""
    seen = np.zeros_like(mask)
    found = []
    for r0, c0 in zip(*np.nonzero(mask)):
        if seen[r0, c0]:
            continue
        seen[r0, c0] = True
        todo, cells = deque([(r0, c0)]), []
        while todo:
            r, c = todo.popleft()
            cells.append((r, c))
            for rr, cc in ((r + 1, c), (r - 1, c), (r, c + 1), (r, c - 1)):
                if 0 <= rr < mask.shape[0] and 0 <= cc < mask.shape[1] and mask[rr, cc] \
                        and not seen[rr, cc]:
                    seen[rr, cc] = True
                    todo.append((rr, cc))
        found.append(cells)
    return found


def box(cells):
    rows = [r for r, _ in cells]
    cols = [c for _, c in cells]
    return min(rows), min(cols), max(rows), max(cols)


def inside(b, outer):
    return b[0] >= outer[0] and b[1] >= outer[1] and b[2] <= outer[2] and b[3] <= outer[3]


def map_extent(yaml_path):
    """(x0, y0, x1, y1) in m of a map_server YAML's image."""
    from PIL import Image
    with open(yaml_path) as f:
        meta = yaml.safe_load(f)
    image = os.path.join(os.path.dirname(os.path.abspath(yaml_path)), meta['image'])
    with Image.open(image) as im:
        w, h = im.size
    x0, y0 = float(meta['origin'][0]), float(meta['origin'][1])
    res = float(meta['resolution'])
    return x0, y0, x0 + w * res, y0 + h * res


def logged_goals(text):
    """The goal positions (x, y) in m that the node logged, oldest first."""
    from tavo_maze_testing.proc import strip_ansi
    return [(float(x), float(y)) for x, y in GOAL_LINE.findall(strip_ansi(text))]


def check(img, extent=None, goals=None):
    """Returns (failures, notes) for an H x W x 3 RGB array. With the map's extent (m) and the
    goals logged so far, a cube counts only where one of the last goals lies."""
    r, g, b = img[..., 0], img[..., 1], img[..., 2]
    spread = np.max(img, axis=2) - np.min(img, axis=2)
    grey = spread <= 6

    # The 3-D view: the box around rviz's background colour. The panels around it hold icons
    # and blue labels that must not count.
    background = grey & (np.abs(r - 48) <= 3)
    if background.sum() < 20000:
        return ['no rviz 3-D view found (too few background pixels: %d); did rviz start?'
                % background.sum()], []
    # Rows and columns that are mostly view; anti-aliased text of the panels is too sparse.
    rows = np.nonzero(background.sum(axis=1) >= 0.1 * img.shape[1])[0]
    cols = np.nonzero(background.sum(axis=0) >= 0.1 * img.shape[0])[0]
    if not len(rows) or not len(cols):
        return ['no rviz 3-D view found (the background colour fills no band)'], []
    view = (rows.min(), cols.min(), rows.max(), cols.max())
    sub = (slice(view[0], view[2] + 1), slice(view[1], view[3] + 1))
    r, g, b, grey = r[sub], g[sub], b[sub], grey[sub]
    area = grey.size
    failures, notes = [], ['3-D view %dx%d at (%d,%d)' % (view[3] - view[1] + 1,
                                                          view[2] - view[0] + 1, view[1], view[0])]

    free = grey & (r >= 150)
    wall = grey & (r <= 30)
    maze_px = np.nonzero(free | wall)
    if free.sum() < 0.02 * area or wall.sum() < 0.002 * area:
        failures.append('no maze: %d light and %d dark map pixels in the view'
                        % (free.sum(), wall.sum()))
        maze = (0, 0, grey.shape[0] - 1, grey.shape[1] - 1)
    else:
        maze = (maze_px[0].min(), maze_px[1].min(), maze_px[0].max(), maze_px[1].max())
        mh, mw = maze[2] - maze[0] + 1, maze[3] - maze[1] + 1
        wall_share = wall[maze[0]:maze[2] + 1, maze[1]:maze[3] + 1].mean()
        notes.append('maze %dx%d px, walls %.0f%%' % (mw, mh, 100 * wall_share))
        # A maze has walls across its inside, not only a frame: an empty room or a black
        # rectangle would fall outside this band.
        if not 0.04 <= wall_share <= 0.5:
            failures.append('the map does not look like a maze: walls cover %.1f%% of it'
                            % (100 * wall_share))

    # Goal cube: green, red and blue equal (the translucent green keeps them so over the map
    # and over the background alike).
    green = (g - np.maximum(r, b) >= 60) & (np.abs(r - b) <= 20)
    cubes = []
    for cells in blobs(green):
        bb = box(cells)
        h, w = bb[2] - bb[0] + 1, bb[3] - bb[1] + 1
        # Square and solid: excludes the thin green axes of the tf display.
        if len(cells) >= MIN_BLOB and 0.5 <= h / w <= 2.0 and len(cells) >= 0.4 * h * w:
            cubes.append(bb)
    notes.append('green goal cubes: %d' % len(cubes))
    if not cubes:
        failures.append('no green goal cube in the view (%d green pixels)' % green.sum())
    elif extent is not None and goals is not None:
        failures += check_cube_places(cubes, maze, extent, goals[-RECENT_GOALS:], notes)

    # Node discs: blue with red equal to green; the global plan line (25,100,255) is not.
    blue = (b - np.maximum(r, g) >= 30) & (np.abs(r - g) <= 12)
    discs = [box(cells) for cells in blobs(blue) if len(cells) >= MIN_BLOB]
    discs = [bb for bb in discs if inside(bb, maze)]
    notes.append('blue disc regions: %d' % len(discs))
    if len(discs) < MIN_DISCS:
        failures.append('%d blue node disc(s) inside the maze, at least %d expected (%d blue '
                        'pixels in the view)' % (len(discs), MIN_DISCS, blue.sum()))
    return failures, notes


def check_cube_places(cubes, maze, extent, goals, notes):
    """Failures unless a cube's centre, taken back to metres through the maze's box on screen
    (x to the right, y up), lies within GOAL_TOLERANCE of one of `goals`."""
    if not goals:
        return ['a goal cube is shown but the log holds no goal']
    x0, y0, x1, y1 = extent
    px_per_m_x = (maze[3] - maze[1] + 1) / (x1 - x0)
    px_per_m_y = (maze[2] - maze[0] + 1) / (y1 - y0)
    places = []
    for bb in cubes:
        x = x0 + ((bb[1] + bb[3] + 1) / 2.0 - maze[1]) / px_per_m_x
        y = y0 + (maze[2] + 1 - (bb[0] + bb[2] + 1) / 2.0) / px_per_m_y
        places.append((x, y))
        if any(abs(x - gx) <= GOAL_TOLERANCE and abs(y - gy) <= GOAL_TOLERANCE
               for gx, gy in goals):
            notes.append('goal cube at (%.2f, %.2f) m, a logged goal' % (x, y))
            return []
    return ['no goal cube where a goal was sent: cubes at %s m, last goals %s m' % (
        ', '.join('(%.2f, %.2f)' % p for p in places),
        ', '.join('(%.2f, %.2f)' % g for g in goals))]


def main(argv):
    if len(argv) not in (2, 4):
        print('usage: view_check.py SCREENSHOT.png [MAP.yaml LAUNCH.log]', file=sys.stderr)
        return 2
    try:
        img = load(argv[1])
    except (OSError, ValueError) as e:
        print('view-check: cannot read %s: %s' % (argv[1], e), file=sys.stderr)
        return 2
    extent = goals = None
    if len(argv) == 4:
        try:
            extent = map_extent(argv[2])
            with open(argv[3], errors='replace') as f:
                goals = logged_goals(f.read())
        except (OSError, ValueError, KeyError, TypeError, IndexError, yaml.YAMLError) as e:
            print('view-check: cannot read the map %s or the log %s: %s'
                  % (argv[2], argv[3], e), file=sys.stderr)
            return 2
        if not extent[2] > extent[0] or not extent[3] > extent[1]:
            print('view-check: the map %s has no extent' % argv[2], file=sys.stderr)
            return 2
    failures, notes = check(img, extent, goals)
    for n in notes:
        print('view-check: ' + n)
    for f in failures:
        print('view-check: FAILED: ' + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

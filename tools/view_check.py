#!/usr/bin/python3
"""Checks an rviz screenshot of the maze demo by colour regions, without a stored image.

Usage: view_check.py SCREENSHOT.png
Exits 0 when the 3-D view shows the maze (light free cells and dark walls), at least one
square green goal cube and at least MIN_DISCS blue visited-node discs, all inside the maze;
exits 1 naming every check that failed, 2 when the image cannot be read.

The colours follow from tavo_maze_sim/rviz/maze.rviz (background 48,48,48; map alpha 0.8) and
the node's markers (goal cube 0,1,0 at alpha 0.4; discs 0,0,0.6 at alpha 0.2): the tests below
use hue relations, not exact values, so shading and overlaps do not matter.
"""
import sys
from collections import deque

import numpy as np

MIN_DISCS = 2
# Pixels; a 0.3 m marker at the config's 60 px/m covers about 320, partly hidden by others.
MIN_BLOB = 60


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


def check(img):
    """Returns (failures, notes) for an H x W x 3 RGB array."""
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

    # Goal cube: green over the map, red and blue equal (the translucent green keeps them so).
    green = (g - np.maximum(r, b) >= 60) & (np.abs(r - b) <= 20)
    cubes = []
    for cells in blobs(green):
        bb = box(cells)
        h, w = bb[2] - bb[0] + 1, bb[3] - bb[1] + 1
        # Square and solid: excludes the thin green axes of the tf display.
        if len(cells) >= MIN_BLOB and 0.5 <= h / w <= 2.0 and len(cells) >= 0.4 * h * w \
                and inside(bb, maze):
            cubes.append(bb)
    notes.append('green goal cubes: %d' % len(cubes))
    if not cubes:
        failures.append('no green goal cube inside the maze (%d green pixels in the view)'
                        % green.sum())

    # Node discs: blue with red equal to green; the global plan line (25,100,255) is not.
    blue = (b - np.maximum(r, g) >= 30) & (np.abs(r - g) <= 12)
    discs = [box(cells) for cells in blobs(blue) if len(cells) >= MIN_BLOB]
    discs = [bb for bb in discs if inside(bb, maze)]
    notes.append('blue disc regions: %d' % len(discs))
    if len(discs) < MIN_DISCS:
        failures.append('%d blue node disc(s) inside the maze, at least %d expected (%d blue '
                        'pixels in the view)' % (len(discs), MIN_DISCS, blue.sum()))
    return failures, notes


def main(argv):
    if len(argv) != 2:
        print('usage: view_check.py SCREENSHOT.png', file=sys.stderr)
        return 2
    try:
        img = load(argv[1])
    except (OSError, ValueError) as e:
        print('view-check: cannot read %s: %s' % (argv[1], e), file=sys.stderr)
        return 2
    failures, notes = check(img)
    for n in notes:
        print('view-check: ' + n)
    for f in failures:
        print('view-check: FAILED: ' + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

#!/usr/bin/python3
"""The true map of a bench run, read from its map_server YAML and PGM as the simulator reads it
(trinary, negate, thresholds), to tell whether a point lies in a wall."""
import math
import os

import yaml


class TrueMap:
    def __init__(self, yaml_path):
        with open(yaml_path) as f:
            meta = yaml.safe_load(f)
        image = meta["image"]
        if not os.path.isabs(image):
            image = os.path.join(os.path.dirname(yaml_path), image)
        self.resolution = float(meta["resolution"])
        self.origin = (float(meta["origin"][0]), float(meta["origin"][1]))
        negate = int(meta.get("negate", 0))
        free = float(meta.get("free_thresh", 0.196))
        self.width, self.height, pixels = read_pgm(image)
        # Free where the occupancy probability is below free_thresh (trinary mode); rows
        # bottom-up, as the map frame has them: row 0 of the image is the top of the map.
        self.free = []
        for r in range(self.height - 1, -1, -1):
            row = pixels[r * self.width:(r + 1) * self.width]
            self.free.append(bytes(1 if (v if negate else 255 - v) / 255.0 < free else 0
                                   for v in row))

    def in_wall(self, x, y):
        """Whether (x, y) (m, map frame) is not free floor: a wall, unknown, or off the map."""
        i = math.floor((x - self.origin[0]) / self.resolution)
        j = math.floor((y - self.origin[1]) / self.resolution)
        if not (0 <= i < self.width and 0 <= j < self.height):
            return True
        return not self.free[j][i]


def read_pgm(path):
    """Width, height and the 8-bit pixels (top row first) of a binary PGM (P5)."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P5" or int(fields[3]) > 255:
        raise ValueError(f"{path}: not an 8-bit binary PGM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height]
    if len(pixels) != width * height:
        raise ValueError(f"{path}: {len(pixels)} pixels, want {width * height}")
    return width, height, pixels

// Maps in the map_server format: a YAML file naming an image (PGM P5/P2 or PNG) plus
// resolution, origin and thresholds. An optional `start_pose: [x, y, yaw]` key (ignored by
// map_server) tells where the robot starts.
#pragma once

#include <optional>
#include <string>

#include "tavo_maze_sim/grid.h"

namespace tavo_maze_sim {

struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // row-major, row 0 at the top
  std::vector<uint8_t> alpha;   // empty when the image has none
};

struct LoadedMap {
  Grid grid;
  std::string image_path;
  std::optional<Pose> start;
};

// Throws MapError with the file name and the reason on any problem; a map without a single
// free cell is an error too, since no robot could be placed in it.
LoadedMap loadMap(const std::string& yaml_path);
GrayImage readImage(const std::string& path);

// Writes `<stem>.yaml` and `<stem>.pgm` (P5: 254 free, 0 occupied, 205 unknown).
void saveMap(const std::string& yaml_path, const Grid& grid, const std::optional<Pose>& start);

}  // namespace tavo_maze_sim

// Small evidence grids drawn as text for the baseline's tests: '.' free, '#' occupied, '?' (or
// anything else) unknown. The first line is the top row; cell (i, j) has its lower left corner
// at (i, j) x the resolution.
#pragma once

#include <string>
#include <vector>

#include "tavo_maze_sim/baseline/evidence_grid.h"

namespace tavo_maze_sim {
namespace baseline {

inline EvidenceGrid asciiGrid(const std::vector<std::string>& rows, double res = 0.05) {
  EvidenceGrid g(res, 0.0);
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  // Cell centres, so that floor() cannot slip across a border.
  g.include(0.5 * res, 0.5 * res, (w - 0.5) * res, (h - 0.5) * res);
  for (int r = 0; r < h; ++r) {
    for (int i = 0; i < w; ++i) {
      const int k = g.index(i, h - 1 - r);
      if (rows[r][i] == '.') g.observeFree(k);
      if (rows[r][i] == '#') g.observeOccupied(k);
    }
  }
  return g;
}

inline int cellAt(const EvidenceGrid& g, int i, int j) { return g.index(i, j); }

}  // namespace baseline
}  // namespace tavo_maze_sim

// Small evidence grids drawn as text for the baseline's tests: '.' free, '#' occupied, '?' (or
// anything else) unknown; a line shorter than the longest is unknown past its end. The first
// line is the top row; cell (i, j) has its lower left corner at (i, j) x the resolution.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tavo_maze_sim/baseline/evidence_grid.h"

namespace tavo_maze_sim {
namespace baseline {

inline EvidenceGrid asciiGrid(const std::vector<std::string>& rows, double res = 0.05) {
  EvidenceGrid g(res, 0.0);
  std::size_t widest = 0;
  for (const std::string& row : rows) widest = std::max(widest, row.size());
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(widest);
  // Cell centres, so that floor() cannot slip across a border.
  g.include(0.5 * res, 0.5 * res, (w - 0.5) * res, (h - 0.5) * res);
  for (int r = 0; r < h; ++r) {
    for (int i = 0; i < w; ++i) {
      const int k = g.index(i, h - 1 - r);
      const char c = static_cast<std::size_t>(i) < rows[r].size() ? rows[r][i] : '?';
      if (c == '.') g.observeFree(k);
      if (c == '#') g.observeOccupied(k);
    }
  }
  return g;
}

inline int cellAt(const EvidenceGrid& g, int i, int j) { return g.index(i, j); }

}  // namespace baseline
}  // namespace tavo_maze_sim

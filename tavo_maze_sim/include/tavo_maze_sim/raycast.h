// Exact grid traversal (Amanatides & Woo): a ray stops at the border of the first blocked cell.
#pragma once

#include <limits>

#include "tavo_maze_sim/grid.h"

namespace tavo_maze_sim {

// Distance in metres from (x, y) along `angle` to the first blocked cell, or +inf when nothing
// is hit within max_range. visit(index) is called for every free cell the ray crosses up to the
// hit (or up to max_range), starting with the cell of the origin. A ray starting inside a
// blocked cell returns 0 and visits nothing.
template <typename Visit>
double castRay(const Grid& g, double x, double y, double angle, double max_range, Visit&& visit) {
  int i = g.cellX(x);
  int j = g.cellY(y);
  if (g.blocked(i, j)) return 0.0;
  const double inf = std::numeric_limits<double>::infinity();
  const double dx = std::cos(angle);
  const double dy = std::sin(angle);
  const double res = g.resolution();
  const int step_i = dx > 0 ? 1 : -1;
  const int step_j = dy > 0 ? 1 : -1;
  const double eps = 1e-12;
  double t_max_x = std::abs(dx) < eps ? inf : (g.originX() + (i + (dx > 0 ? 1 : 0)) * res - x) / dx;
  double t_max_y = std::abs(dy) < eps ? inf : (g.originY() + (j + (dy > 0 ? 1 : 0)) * res - y) / dy;
  const double t_delta_x = std::abs(dx) < eps ? inf : res / std::abs(dx);
  const double t_delta_y = std::abs(dy) < eps ? inf : res / std::abs(dy);
  for (;;) {
    visit(g.index(i, j));
    double t;
    if (t_max_x < t_max_y) {
      t = t_max_x;
      t_max_x += t_delta_x;
      i += step_i;
    } else {
      t = t_max_y;
      t_max_y += t_delta_y;
      j += step_j;
    }
    if (t > max_range) return inf;
    if (g.blocked(i, j)) return t;
  }
}

inline double castRay(const Grid& g, double x, double y, double angle, double max_range) {
  return castRay(g, x, y, angle, max_range, [](int) {});
}

}  // namespace tavo_maze_sim

// Seen records drawn by hand for the tests of what the record leaves to explore.
#ifndef TAVO_MAZE_EXPLORER_TEST_SEEN_FILL_H
#define TAVO_MAZE_EXPLORER_TEST_SEEN_FILL_H

#include "tavo_maze_explorer/seen_grid.h"

namespace seen_fill_fixture {

using tavo_maze_explorer::gap::seen;
using tavo_maze_explorer::gap::seen_grid;

// Marks every cell whose centre lies in [x0, x1) x [y0, y1) (metres).
inline void fill(seen_grid& g, double x0, double y0, double x1, double y1, seen s) {
  const double res = g.resolution();
  for (double y = y0 + 0.5 * res; y < y1; y += res) {
    for (double x = x0 + 0.5 * res; x < x1; x += res) {
      g.mark(g.cell_of({x, y}), s);
    }
  }
}

}  // namespace seen_fill_fixture

#endif  // TAVO_MAZE_EXPLORER_TEST_SEEN_FILL_H

#include "tavo_maze_sim/maze_gen.h"

#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tavo_maze_sim {

Maze generateMaze(const MazeShape& shape) {
  if (shape.rows <= 0 || shape.cols <= 0 || shape.rows > 500 || shape.cols > 500)
    throw std::invalid_argument("maze rows and columns must be within 1..500");
  if (!(shape.resolution > 0.0) || !std::isfinite(shape.resolution))
    throw std::invalid_argument("maze resolution must be positive");
  const int cc = static_cast<int>(std::lround(shape.corridor / shape.resolution));
  const int tc = static_cast<int>(std::lround(shape.wall / shape.resolution));
  if (!std::isfinite(shape.corridor) || !std::isfinite(shape.wall) || cc < 1 || tc < 1)
    throw std::invalid_argument("corridor and wall must each be at least one grid cell wide");
  const int pitch = cc + tc;
  Maze maze;
  maze.grid = Grid(shape.cols * pitch + tc, shape.rows * pitch + tc, shape.resolution, 0.0, 0.0,
                   Cell::kOccupied);
  Grid& g = maze.grid;
  auto clear = [&g](int i0, int j0, int w, int h) {
    for (int j = j0; j < j0 + h; ++j)
      for (int i = i0; i < i0 + w; ++i) g.set(i, j, Cell::kFree);
  };
  for (int r = 0; r < shape.rows; ++r)
    for (int c = 0; c < shape.cols; ++c) clear(tc + c * pitch, tc + r * pitch, cc, cc);

  std::mt19937 rng(shape.seed);
  std::vector<uint8_t> visited(static_cast<size_t>(shape.rows) * shape.cols, 0);
  std::vector<std::pair<int, int>> stack{{0, 0}};
  visited[0] = 1;
  const int dr[4] = {1, -1, 0, 0};
  const int dc[4] = {0, 0, 1, -1};
  while (!stack.empty()) {
    const auto [r, c] = stack.back();
    int options[4], n = 0;
    for (int m = 0; m < 4; ++m) {
      const int nr = r + dr[m], nc = c + dc[m];
      if (nr >= 0 && nc >= 0 && nr < shape.rows && nc < shape.cols &&
          !visited[nr * shape.cols + nc])
        options[n++] = m;
    }
    if (n == 0) {
      stack.pop_back();
      continue;
    }
    const int m = options[std::uniform_int_distribution<int>(0, n - 1)(rng)];
    const int nr = r + dr[m], nc = c + dc[m];
    // Knock out the wall between the two cells.
    if (dc[m] != 0) {
      const int wall_i = tc + std::max(c, nc) * pitch - tc;
      clear(wall_i, tc + r * pitch, tc, cc);
    } else {
      const int wall_j = tc + std::max(r, nr) * pitch - tc;
      clear(tc + c * pitch, wall_j, cc, tc);
    }
    visited[nr * shape.cols + nc] = 1;
    stack.push_back({nr, nc});
  }
  maze.start = {g.originX() + (tc + 0.5 * cc) * shape.resolution,
                g.originY() + (tc + 0.5 * cc) * shape.resolution, 0.0};
  return maze;
}

}  // namespace tavo_maze_sim

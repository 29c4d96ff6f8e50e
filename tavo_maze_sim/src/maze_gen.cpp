#include "tavo_maze_sim/maze_gen.h"

#include "floor_plan.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavo_maze_sim {

namespace {

constexpr int kMaxRooms = 200;

// The passages of a lattice maze: east[k] joins cell k = r * cols + c to (r, c + 1), north[k]
// joins it to (r + 1, c). corner_free marks the inner wall corners (between cells (r, c),
// (r, c + 1), (r + 1, c), (r + 1, c + 1), index r * (cols - 1) + c) that lie inside a room.
struct Lattice {
  int rows = 0, cols = 0;
  std::vector<uint8_t> east, north, corner_free;
  std::vector<int> room;  // per cell: room number or -1
  Lattice(int r, int c)
      : rows(r),
        cols(c),
        east(static_cast<size_t>(r) * c, 0),
        north(static_cast<size_t>(r) * c, 0),
        corner_free(static_cast<size_t>(std::max(r - 1, 0)) * std::max(c - 1, 0), 0),
        room(static_cast<size_t>(r) * c, -1) {}
};

// A passage between neighbouring cells a and b (a < b): which array, which index.
uint8_t& passage(Lattice& l, int a, int b) {
  if (a > b) std::swap(a, b);
  return b == a + 1 ? l.east[a] : l.north[a];
}

void perfectMaze(Lattice& l, std::mt19937& rng) {
  // Randomized depth-first search from cell (0, 0); the order of the draws fixes the shipped
  // mazes, so it must not change.
  std::vector<uint8_t> visited(static_cast<size_t>(l.rows) * l.cols, 0);
  std::vector<std::pair<int, int>> stack{{0, 0}};
  visited[0] = 1;
  const int dr[4] = {1, -1, 0, 0};
  const int dc[4] = {0, 0, 1, -1};
  while (!stack.empty()) {
    const auto [r, c] = stack.back();
    int options[4], n = 0;
    for (int m = 0; m < 4; ++m) {
      const int nr = r + dr[m], nc = c + dc[m];
      if (nr >= 0 && nc >= 0 && nr < l.rows && nc < l.cols && !visited[nr * l.cols + nc])
        options[n++] = m;
    }
    if (n == 0) {
      stack.pop_back();
      continue;
    }
    const int m = options[std::uniform_int_distribution<int>(0, n - 1)(rng)];
    const int nr = r + dr[m], nc = c + dc[m];
    passage(l, r * l.cols + c, nr * l.cols + nc) = 1;
    visited[nr * l.cols + nc] = 1;
    stack.push_back({nr, nc});
  }
}

// Opens `share` of the inner walls that are still closed, chosen at random.
void knockOutWalls(Lattice& l, double share, std::mt19937& rng) {
  std::vector<uint8_t*> closed;
  for (int r = 0; r < l.rows; ++r)
    for (int c = 0; c < l.cols; ++c) {
      const int k = r * l.cols + c;
      if (c + 1 < l.cols && !l.east[k]) closed.push_back(&l.east[k]);
      if (r + 1 < l.rows && !l.north[k]) closed.push_back(&l.north[k]);
    }
  const size_t n = static_cast<size_t>(std::lround(share * closed.size()));
  for (size_t k = 0; k < n; ++k) {
    const size_t pick = std::uniform_int_distribution<size_t>(k, closed.size() - 1)(rng);
    std::swap(closed[k], closed[pick]);
    *closed[k] = 1;
  }
}

// Neighbouring cell pairs (a, b) with a in the room and b outside it.
std::vector<std::pair<int, int>> roomBoundary(const Lattice& l, int id) {
  std::vector<std::pair<int, int>> out;
  for (int r = 0; r < l.rows; ++r)
    for (int c = 0; c < l.cols; ++c) {
      const int k = r * l.cols + c;
      if (l.room[k] != id) continue;
      const int nr[4] = {r, r, r + 1, r - 1}, nc[4] = {c + 1, c - 1, c, c};
      for (int m = 0; m < 4; ++m)
        if (nr[m] >= 0 && nc[m] >= 0 && nr[m] < l.rows && nc[m] < l.cols &&
            l.room[nr[m] * l.cols + nc[m]] != id)
          out.push_back({k, nr[m] * l.cols + nc[m]});
    }
  return out;
}

// Rooms of 2-3 x 2-3 cells that do not overlap: open inside, closed around but for one or two
// doors. Throws when they do not fit.
void carveRooms(Lattice& l, int rooms, std::mt19937& rng) {
  for (int id = 0; id < rooms; ++id) {
    bool placed = false;
    for (int attempt = 0; attempt < 200 && !placed; ++attempt) {
      const int w = std::uniform_int_distribution<int>(2, 3)(rng);
      const int h = std::uniform_int_distribution<int>(2, 3)(rng);
      if (w > l.cols || h > l.rows) continue;
      const int c0 = std::uniform_int_distribution<int>(0, l.cols - w)(rng);
      const int r0 = std::uniform_int_distribution<int>(0, l.rows - h)(rng);
      bool free = true;
      for (int r = r0; r < r0 + h; ++r)
        for (int c = c0; c < c0 + w; ++c) free = free && l.room[r * l.cols + c] < 0;
      if (!free) continue;
      for (int r = r0; r < r0 + h; ++r)
        for (int c = c0; c < c0 + w; ++c) {
          const int k = r * l.cols + c;
          l.room[k] = id;
          if (c + 1 < c0 + w) l.east[k] = 1;
          if (r + 1 < r0 + h) l.north[k] = 1;
          if (c + 1 < c0 + w && r + 1 < r0 + h) l.corner_free[r * (l.cols - 1) + c] = 1;
        }
      placed = true;
    }
    if (!placed)
      throw std::invalid_argument("only " + std::to_string(id) + " of " + std::to_string(rooms) +
                                  " rooms fit into the maze");
    auto boundary = roomBoundary(l, id);
    for (auto [a, b] : boundary) passage(l, a, b) = 0;
    const size_t doors = std::min<size_t>(boundary.size(), 1 + rng() % 2);
    for (size_t k = 0; k < doors; ++k) {
      const size_t pick = std::uniform_int_distribution<size_t>(k, boundary.size() - 1)(rng);
      std::swap(boundary[k], boundary[pick]);
      passage(l, boundary[k].first, boundary[k].second) = 1;
    }
  }
}

// Opens walls between the part reachable from cell 0 and the rest until every cell is reached.
void connect(Lattice& l, std::mt19937& rng) {
  const int n = l.rows * l.cols;
  std::vector<uint8_t> reached(n, 0);
  std::vector<int> todo{0};
  reached[0] = 1;
  auto flood = [&]() {
    while (!todo.empty()) {
      const int k = todo.back();
      todo.pop_back();
      const int r = k / l.cols, c = k % l.cols;
      const int nr[4] = {r, r, r + 1, r - 1}, nc[4] = {c + 1, c - 1, c, c};
      for (int m = 0; m < 4; ++m) {
        if (nr[m] < 0 || nc[m] < 0 || nr[m] >= l.rows || nc[m] >= l.cols) continue;
        const int b = nr[m] * l.cols + nc[m];
        if (!reached[b] && passage(l, k, b)) {
          reached[b] = 1;
          todo.push_back(b);
        }
      }
    }
  };
  flood();
  for (;;) {
    std::vector<std::pair<int, int>> bridges;
    for (int k = 0; k < n; ++k) {
      if (!reached[k]) continue;
      const int r = k / l.cols, c = k % l.cols;
      const int nr[4] = {r, r, r + 1, r - 1}, nc[4] = {c + 1, c - 1, c, c};
      for (int m = 0; m < 4; ++m)
        if (nr[m] >= 0 && nc[m] >= 0 && nr[m] < l.rows && nc[m] < l.cols &&
            !reached[nr[m] * l.cols + nc[m]])
          bridges.push_back({k, nr[m] * l.cols + nc[m]});
    }
    if (bridges.empty()) return;
    const auto [a, b] = bridges[std::uniform_int_distribution<size_t>(0, bridges.size() - 1)(rng)];
    passage(l, a, b) = 1;
    reached[b] = 1;
    todo.push_back(b);
    flood();
  }
}

void fill(Grid& g, int i0, int j0, int w, int h, Cell value) {
  for (int j = std::max(j0, 0); j < std::min(j0 + h, g.height()); ++j)
    for (int i = std::max(i0, 0); i < std::min(i0 + w, g.width()); ++i) g.set(i, j, value);
}

Grid renderLattice(const Lattice& l, int cc, int tc, double res, double furniture,
                   std::mt19937& rng) {
  const int pitch = cc + tc;
  Grid g(l.cols * pitch + tc, l.rows * pitch + tc, res, 0.0, 0.0, Cell::kOccupied);
  for (int r = 0; r < l.rows; ++r)
    for (int c = 0; c < l.cols; ++c) {
      const int k = r * l.cols + c, i = tc + c * pitch, j = tc + r * pitch;
      fill(g, i, j, cc, cc, Cell::kFree);
      if (l.east[k]) fill(g, i + cc, j, tc, cc, Cell::kFree);
      if (l.north[k]) fill(g, i, j + cc, cc, tc, Cell::kFree);
    }
  // Furniture: a square block on an inner corner of a room, wider than the wall but at most
  // wall + 0.4 corridor, so that it never reaches a cell centre or the middle of a passage and
  // leaves at least 0.6 corridor between two blocks.
  for (int r = 0; r + 1 < l.rows; ++r)
    for (int c = 0; c + 1 < l.cols; ++c) {
      if (!l.corner_free[r * (l.cols - 1) + c]) continue;
      const int i = tc + c * pitch + cc, j = tc + r * pitch + cc;
      fill(g, i, j, tc, tc, Cell::kFree);
      if (furniture <= 0.0 || std::uniform_real_distribution<double>(0.0, 1.0)(rng) >= furniture)
        continue;
      const int side_x =
          tc + static_cast<int>(
                   std::lround(0.4 * cc * std::uniform_real_distribution<double>(0.5, 1.0)(rng)));
      const int side_y =
          tc + static_cast<int>(
                   std::lround(0.4 * cc * std::uniform_real_distribution<double>(0.5, 1.0)(rng)));
      fill(g, i - (side_x - tc) / 2, j - (side_y - tc) / 2, side_x, side_y, Cell::kOccupied);
    }
  return g;
}

// A cellular-automaton cave, cut down to the largest region a robot with kStartClearance can
// drive around in, plus the cells such a robot's disc reaches from there. Returns false when
// that region is too small to be a cave.
bool cave(Grid& g, const MazeShape& shape, int cc, int tc, std::mt19937& rng, Pose& start) {
  const double res = shape.resolution;
  const int w = g.width(), h = g.height();
  // Automaton cells of a quarter corridor: rock and open space come in blobs of about a
  // corridor's width.
  const int k = std::max(1, static_cast<int>(std::lround(0.25 * cc)));
  const int cw = (w - 2 * tc + k - 1) / k, ch = (h - 2 * tc + k - 1) / k;
  std::vector<uint8_t> rock(static_cast<size_t>(cw) * ch), next(rock.size());
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (auto& v : rock) v = u(rng) < shape.cave_fill;
  auto rockAt = [&](int x, int y) {
    return x < 0 || y < 0 || x >= cw || y >= ch || rock[y * cw + x];
  };
  for (int pass = 0; pass < 5; ++pass) {
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) n += (dx || dy) && rockAt(x + dx, y + dy);
        next[y * cw + x] = n > 4 ? 1 : n < 4 ? 0 : rock[y * cw + x];
      }
    rock.swap(next);
  }
  fill(g, 0, 0, w, h, Cell::kOccupied);
  for (int j = tc; j < h - tc; ++j)
    for (int i = tc; i < w - tc; ++i)
      if (!rock[((j - tc) / k) * cw + (i - tc) / k]) g.set(i, j, Cell::kFree);

  // A micrometre more than the clearance, so that rounding never puts rock at exactly it.
  const double clearance = kStartClearance + 1e-6;
  // Robot positions: cells where the disc fits. Keep the largest 4-connected set of them.
  const int n = w * h;
  std::vector<int> region(n, -1);
  std::vector<uint8_t> fits(n, 0);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      fits[g.index(i, j)] = !g.blocked(i, j) && floor_plan::discClear(g, i, j, clearance);
  int best = -1, best_size = 0, regions = 0;
  for (int s = 0; s < n; ++s) {
    if (!fits[s] || region[s] >= 0) continue;
    int size = 0;
    std::vector<int> todo{s};
    region[s] = regions;
    while (!todo.empty()) {
      const int q = todo.back();
      todo.pop_back();
      ++size;
      const int qi = q % w, qj = q / w;
      const int ni[4] = {qi + 1, qi - 1, qi, qi}, nj[4] = {qj, qj, qj + 1, qj - 1};
      for (int m = 0; m < 4; ++m) {
        if (!g.inBounds(ni[m], nj[m])) continue;
        const int b = g.index(ni[m], nj[m]);
        if (fits[b] && region[b] < 0) {
          region[b] = regions;
          todo.push_back(b);
        }
      }
    }
    if (size > best_size) {
      best_size = size;
      best = regions;
    }
    ++regions;
  }
  // At least an eighth of the inner area must be open to the robot.
  if (best < 0 || best_size < (w - 2 * tc) * (h - 2 * tc) / 8) return false;
  // Keep the cells the disc covers from the kept positions; everything else becomes rock.
  // A cell is kept when the disc touches its square, so no rock comes nearer than the
  // clearance to any kept position.
  std::vector<uint8_t> keep(n, 0);
  const int reach = static_cast<int>(std::ceil(kStartClearance / res)) + 1;
  double best_d = INFINITY;
  for (int q = 0; q < n; ++q) {
    if (region[q] != best) continue;
    const int qi = q % w, qj = q / w;
    for (int dj = -reach; dj <= reach; ++dj)
      for (int di = -reach; di <= reach; ++di) {
        // Distance from the position (a cell centre) to the square of cell (qi + di, qj + dj).
        const double dx = std::max(0.0, (std::abs(di) - 0.5) * res);
        const double dy = std::max(0.0, (std::abs(dj) - 0.5) * res);
        if (dx * dx + dy * dy < clearance * clearance && g.inBounds(qi + di, qj + dj))
          keep[g.index(qi + di, qj + dj)] = 1;
      }
    // The start: the kept position nearest the middle of the map.
    const double d = std::hypot(qi + 0.5 - 0.5 * w, qj + 0.5 - 0.5 * h);
    if (d < best_d) {
      best_d = d;
      start = {g.centerX(qi), g.centerY(qj), 0.0};
    }
  }
  for (int q = 0; q < n; ++q)
    if (!keep[q]) g.set(q % w, q / w, Cell::kOccupied);
  return true;
}

// The axis direction (+x, +y, -x, -y, first on a tie) in which the nearest blocked cell lies.
double headingToNearestWall(const Grid& g, const Pose& p) {
  double best = INFINITY, heading = 0.0;
  for (int m = 0; m < 4; ++m) {
    const double a = m * M_PI / 2;
    const double dx = std::cos(a), dy = std::sin(a);
    double d = 0.0;
    while (!g.blockedAt(p.x + d * dx, p.y + d * dy)) d += 0.5 * g.resolution();
    if (d < best - 1e-9) {
      best = d;
      heading = normalizeAngle(a);
    }
  }
  return heading;
}

}  // namespace

Maze generateMaze(const MazeShape& shape) {
  if (shape.rows <= 0 || shape.cols <= 0 || shape.rows > 500 || shape.cols > 500)
    throw std::invalid_argument("maze rows and columns must be within 1..500");
  if (!(shape.resolution > 0.0) || !std::isfinite(shape.resolution))
    throw std::invalid_argument("maze resolution must be positive");
  const int cc = static_cast<int>(std::lround(shape.corridor / shape.resolution));
  const int tc = static_cast<int>(std::lround(shape.wall / shape.resolution));
  if (!std::isfinite(shape.corridor) || !std::isfinite(shape.wall) || cc < 1 || tc < 1)
    throw std::invalid_argument("corridor and wall must each be at least one grid cell wide");
  if (!(shape.loops >= 0.0 && shape.loops <= 1.0))
    throw std::invalid_argument("the share of walls to knock out (loops) must be within 0..1");
  if (shape.rooms < 0 || shape.rooms > kMaxRooms)
    throw std::invalid_argument("rooms must be within 0.." + std::to_string(kMaxRooms));
  if (!(shape.furniture >= 0.0 && shape.furniture <= 1.0))
    throw std::invalid_argument("the furniture share must be within 0..1");
  if (!(shape.cave_fill >= 0.2 && shape.cave_fill <= 0.7))
    throw std::invalid_argument("the cave's rock share must be within 0.2..0.7");
  if (std::isinf(shape.start_heading))
    throw std::invalid_argument("the start heading must be finite");
  if (shape.kind != MazeKind::kLattice && (shape.rooms > 0 || shape.loops > 0.0))
    throw std::invalid_argument(
        "rooms and loops are lattice options, a cave, an office or a hall has neither");
  const int pitch = cc + tc;
  std::mt19937 rng(shape.seed);
  Maze maze;
  if (shape.kind == MazeKind::kOffice) {
    maze = floor_plan::office(shape, rng);
  } else if (shape.kind == MazeKind::kHall) {
    maze = floor_plan::hall(shape, rng);
  } else if (shape.kind == MazeKind::kCave) {
    maze.grid = Grid(shape.cols * pitch + tc, shape.rows * pitch + tc, shape.resolution, 0.0, 0.0,
                     Cell::kOccupied);
    bool made = false;
    for (int attempt = 0; attempt < 20 && !made; ++attempt)
      made = cave(maze.grid, shape, cc, tc, rng, maze.start);
    if (!made)
      throw std::invalid_argument(
          "no cave with room for the robot came out of 20 tries: lower the rock share or make "
          "the map larger");
  } else {
    if (shape.rooms > 0 && (shape.rows < 2 || shape.cols < 2))
      throw std::invalid_argument("rooms need a maze of at least 2 x 2 cells");
    Lattice l(shape.rows, shape.cols);
    perfectMaze(l, rng);
    if (shape.loops > 0.0) knockOutWalls(l, shape.loops, rng);
    if (shape.rooms > 0) {
      carveRooms(l, shape.rooms, rng);
      connect(l, rng);
    }
    maze.grid = renderLattice(l, cc, tc, shape.resolution, shape.furniture, rng);
    maze.start = {maze.grid.originX() + (tc + 0.5 * cc) * shape.resolution,
                  maze.grid.originY() + (tc + 0.5 * cc) * shape.resolution, 0.0};
  }
  if (shape.start_facing_wall)
    maze.start.theta = headingToNearestWall(maze.grid, maze.start);
  else if (!std::isnan(shape.start_heading))
    maze.start.theta = normalizeAngle(shape.start_heading);
  return maze;
}

}  // namespace tavo_maze_sim

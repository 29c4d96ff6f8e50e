#include "floor_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo_maze_sim {
namespace floor_plan {

namespace {

// m. An office corridor as buildings have them, wider than a maze's so that two people pass.
constexpr double kOfficeCorridor = 1.4;
// m, the floor of a room across and along its corridor: a small office to a meeting room.
constexpr double kRoomDepthMin = 2.4, kRoomDepthMax = 3.6;
constexpr double kRoomWidthMin = 2.4, kRoomWidthMax = 4.0;
// m, the width of a doorway, and how far it stays from the room's corners.
constexpr double kDoorMin = 0.8, kDoorMax = 1.0, kDoorMargin = 0.2;
// m, the free floor kept in front of a doorway and between two pieces of furniture, so that
// the robot (0.25 m across with the planner's margin) gets round every piece.
constexpr double kDoorApproach = 0.9, kFurnitureGap = 0.6;
// m, the free circle around a hall's start.
constexpr double kStartFree = 1.2;

// Pixels [i0, i1) x [j0, j1).
struct Box {
  int i0, j0, i1, j1;
  Box grown(int d) const { return {i0 - d, j0 - d, i1 + d, j1 + d}; }
  bool overlaps(const Box& o) const { return i0 < o.i1 && o.i0 < i1 && j0 < o.j1 && o.j0 < j1; }
};

// The plan being drawn: the grid and its size in pixels, and the draws that shape it.
struct Drawing {
  Drawing(const MazeShape& shape, std::mt19937& draws)
      : res(shape.resolution),
        rng(draws),
        tc(px(shape.wall)),
        width(shape.cols * (px(shape.corridor) + tc) + tc),
        height(shape.rows * (px(shape.corridor) + tc) + tc),
        grid(width, height, res, 0.0, 0.0, Cell::kOccupied) {}

  int px(double m) const { return static_cast<int>(std::lround(m / res)); }
  // A whole number of pixels drawn uniformly from [lo, hi].
  int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, std::max(lo, hi))(rng); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; }
  void paint(const Box& b, Cell c) {
    for (int j = std::max(b.j0, 0); j < std::min(b.j1, height); ++j)
      for (int i = std::max(b.i0, 0); i < std::min(b.i1, width); ++i) grid.set(i, j, c);
  }
  PlanRect metres(const Box& b) const { return {b.i0 * res, b.j0 * res, b.i1 * res, b.j1 * res}; }
  // The inner floor, inside the outer wall.
  Box inside() const { return {tc, tc, width - tc, height - tc}; }

  double res;
  std::mt19937& rng;
  int tc, width, height;
  Grid grid;
};

// Cells that a disc of kStartClearance covers while its centre moves, 4-connected, from the
// start through positions where it fits; everything else becomes wall, so that no pocket
// behind furniture or an interior wall is free space the robot can never get near. Returns the
// number of free cells kept.
int keepReachable(Grid& g, const Pose& start) {
  const int w = g.width(), h = g.height(), n = w * h;
  const double res = g.resolution();
  // A micrometre more than the clearance, so that rounding never puts a wall at exactly it.
  const double clearance = kStartClearance + 1e-6;
  std::vector<uint8_t> fits(n, 0), reached(n, 0), keep(n, 0);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      fits[g.index(i, j)] = !g.blocked(i, j) && discClear(g, i, j, clearance);
  const int s = g.index(g.cellX(start.x), g.cellY(start.y));
  if (!fits[s]) return 0;
  std::vector<int> todo{s};
  reached[s] = 1;
  while (!todo.empty()) {
    const int q = todo.back();
    todo.pop_back();
    const int qi = q % w, qj = q / w;
    const int ni[4] = {qi + 1, qi - 1, qi, qi}, nj[4] = {qj, qj, qj + 1, qj - 1};
    for (int m = 0; m < 4; ++m) {
      if (!g.inBounds(ni[m], nj[m])) continue;
      const int b = g.index(ni[m], nj[m]);
      if (fits[b] && !reached[b]) {
        reached[b] = 1;
        todo.push_back(b);
      }
    }
  }
  const int reach = static_cast<int>(std::ceil(kStartClearance / res)) + 1;
  for (int q = 0; q < n; ++q) {
    if (!reached[q]) continue;
    const int qi = q % w, qj = q / w;
    for (int dj = -reach; dj <= reach; ++dj)
      for (int di = -reach; di <= reach; ++di) {
        const double dx = std::max(0.0, (std::abs(di) - 0.5) * res);
        const double dy = std::max(0.0, (std::abs(dj) - 0.5) * res);
        if (dx * dx + dy * dy < clearance * clearance && g.inBounds(qi + di, qj + dj))
          keep[g.index(qi + di, qj + dj)] = 1;
      }
  }
  int kept = 0;
  for (int q = 0; q < n; ++q) {
    if (!keep[q]) g.set(q % w, q / w, Cell::kOccupied);
    kept += !g.blocked(q % w, q / w);
  }
  return kept;
}

// A room's floor and the side its door opens to.
struct Room {
  Box floor;
  bool corridor_above;
  std::vector<Box> keep_clear;  // in front of its doorways
};

// Pieces of furniture in a room: desks and cabinets flush against a wall the doorway is not
// in, a table in the middle of a large room, each kFurnitureGap from the others and clear of
// the doorways' approach.
void furnish(Drawing& d, const Room& room, double share) {
  const Box& f = room.floor;
  const int gap = d.px(kFurnitureGap);
  std::vector<Box> placed;
  auto place = [&](const Box& b) {
    for (const Box& o : room.keep_clear)
      if (b.overlaps(o)) return false;
    for (const Box& o : placed)
      if (b.overlaps(o.grown(gap))) return false;
    placed.push_back(b);
    d.paint(b, Cell::kOccupied);
    return true;
  };
  for (int slot = 0; slot < 3; ++slot) {
    if (!d.chance(share)) continue;
    // The first piece stands at the back wall, which the doorway's approach never reaches (a
    // room is deeper than the approach and the deepest piece together); a piece that
    // does not fit is drawn again a few times.
    for (int tries = 0; tries < 5; ++tries) {
      const int along = d.draw(d.px(0.6), d.px(1.4)), across = d.draw(d.px(0.4), d.px(0.8));
      const int wall = placed.empty() ? 0 : d.draw(0, 2);
      Box b{};
      if (wall == 0) {
        const int i0 = d.draw(f.i0, f.i1 - along);
        b = room.corridor_above ? Box{i0, f.j0, i0 + along, f.j0 + across}
                                : Box{i0, f.j1 - across, i0 + along, f.j1};
      } else {
        const int j0 = d.draw(f.j0, f.j1 - along);
        b = wall == 1 ? Box{f.i0, j0, f.i0 + across, j0 + along}
                      : Box{f.i1 - across, j0, f.i1, j0 + along};
      }
      if (place(b)) break;
    }
  }
  if (f.i1 - f.i0 >= d.px(3.0) && f.j1 - f.j0 >= d.px(3.0) && d.chance(0.5 * share)) {
    const int a = d.draw(d.px(0.8), d.px(1.2)), b = d.draw(d.px(0.6), d.px(0.8));
    const int i0 = d.draw(f.i0 + gap, f.i1 - gap - a), j0 = d.draw(f.j0 + gap, f.j1 - gap - b);
    place({i0, j0, i0 + a, j0 + b});
  }
}

std::string metresText(double m) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", m);
  return text;
}

}  // namespace

bool discClear(const Grid& g, int i, int j, double radius) {
  const double res = g.resolution();
  const int reach = static_cast<int>(std::ceil(radius / res)) + 1;
  const double x = g.centerX(i), y = g.centerY(j);
  for (int nj = j - reach; nj <= j + reach; ++nj)
    for (int ni = i - reach; ni <= i + reach; ++ni) {
      if (!g.blocked(ni, nj)) continue;
      const double cx = g.originX() + ni * res, cy = g.originY() + nj * res;
      const double dx = std::max({cx - x, 0.0, x - (cx + res)});
      const double dy = std::max({cy - y, 0.0, y - (cy + res)});
      if (dx * dx + dy * dy < radius * radius) return false;
    }
  return true;
}

Maze office(const MazeShape& shape, std::mt19937& rng) {
  Drawing d(shape, rng);
  const Box in = d.inside();
  const int tc = d.tc, corr = d.px(kOfficeCorridor);
  const int depth_min = d.px(kRoomDepthMin), depth_max = d.px(kRoomDepthMax);
  // A spine corridor along the left joins the corridors; the rooms stand right of it.
  Box spine{in.i0, in.j0, in.i0 + corr, in.j1};
  const int rooms_i0 = spine.i1 + tc;
  // One band: a row of rooms, a corridor, a row of rooms, each with a wall above.
  const int band = 2 * depth_min + corr + 3 * tc;
  if (in.j1 - in.j0 + tc < band || in.i1 - rooms_i0 < d.px(kRoomWidthMin))
    throw std::invalid_argument("an office needs at least " +
                                metresText((rooms_i0 + d.px(kRoomWidthMin) + tc) * d.res) +
                                " m x " + metresText((band + tc) * d.res) +
                                " m (width x height): give it more columns or rows");
  Maze maze;
  std::vector<Room> rows;  // the room rows, floor spanning the whole width for now
  std::vector<Box> corridors;
  // From the bottom, where a whole band no longer fits, a corridor with one row above it; what
  // is left above the last row stays wall.
  const int half = corr + depth_min + 2 * tc;
  for (int j = in.j0;;) {
    const int height = in.j1 + tc - j;  // with the outer wall above the last row
    if (height >= band) {
      // Deep enough to leave the row above the corridor its least depth.
      const int d1 = d.draw(depth_min, std::min(depth_max, height - band + depth_min));
      rows.push_back({{rooms_i0, j, in.i1, j + d1}, true, {}});
      j += d1 + tc;
    } else if (corridors.empty() || height < half) {
      break;
    }
    const Box c{spine.i0, j, in.i1, j + corr};
    corridors.push_back(c);
    j = c.j1 + tc;
    const int d2 = d.draw(depth_min, std::min(depth_max, in.j1 - j));
    rows.push_back({{rooms_i0, j, in.i1, j + d2}, false, {}});
    j += d2 + tc;
  }
  spine.j1 = rows.back().floor.j1;
  d.paint(spine, Cell::kFree);
  for (const Box& c : corridors) d.paint(c, Cell::kFree);
  const int door_min = d.px(kDoorMin), door_max = d.px(kDoorMax), margin = d.px(kDoorMargin);
  const int approach = d.px(kDoorApproach);
  std::vector<Room> rooms;
  for (const Room& row : rows) {
    const size_t first = rooms.size();
    for (int i = row.floor.i0; i < row.floor.i1;) {
      int w = d.draw(d.px(kRoomWidthMin), d.px(kRoomWidthMax));
      if (row.floor.i1 - (i + w + tc) < d.px(kRoomWidthMin)) w = row.floor.i1 - i;
      Room r{{i, row.floor.j0, i + w, row.floor.j1}, row.corridor_above, {}};
      d.paint(r.floor, Cell::kFree);
      // The doorway to the corridor, through the wall on the corridor's side.
      const int dw = d.draw(door_min, door_max);
      const int di = d.draw(r.floor.i0 + margin, r.floor.i1 - margin - dw);
      const Box door = r.corridor_above ? Box{di, r.floor.j1, di + dw, r.floor.j1 + tc}
                                        : Box{di, r.floor.j0 - tc, di + dw, r.floor.j0};
      d.paint(door, Cell::kFree);
      maze.doors.push_back(d.metres(door));
      r.keep_clear.push_back(
          r.corridor_above ? Box{di - margin, r.floor.j1 - approach, di + dw + margin, r.floor.j1}
                           : Box{di - margin, r.floor.j0, di + dw + margin, r.floor.j0 + approach});
      rooms.push_back(r);
      i += w + tc;
    }
    // Now and then a doorway into the next room along the row.
    for (size_t k = first; k + 1 < rooms.size(); ++k) {
      if (!d.chance(0.25)) continue;
      Room &a = rooms[k], &b = rooms[k + 1];
      const int dw = d.draw(door_min, door_max);
      const int dj = d.draw(a.floor.j0 + margin, a.floor.j1 - margin - dw);
      const Box door{a.floor.i1, dj, b.floor.i0, dj + dw};
      d.paint(door, Cell::kFree);
      maze.doors.push_back(d.metres(door));
      a.keep_clear.push_back({a.floor.i1 - approach, dj - margin, a.floor.i1, dj + dw + margin});
      b.keep_clear.push_back({b.floor.i0, dj - margin, b.floor.i0 + approach, dj + dw + margin});
    }
  }
  for (const Room& r : rooms) {
    furnish(d, r, shape.furniture);
    maze.rooms.push_back(d.metres(r.floor));
  }
  // In the spine where it meets the first corridor, looking down that corridor.
  maze.start = {d.grid.centerX((spine.i0 + spine.i1) / 2),
                d.grid.centerY((corridors[0].j0 + corridors[0].j1) / 2), 0.0};
  keepReachable(d.grid, maze.start);
  maze.grid = std::move(d.grid);
  return maze;
}

Maze hall(const MazeShape& shape, std::mt19937& rng) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    Drawing d(shape, rng);
    const Box in = d.inside();
    if (in.i1 - in.i0 < d.px(4.0) || in.j1 - in.j0 < d.px(4.0))
      throw std::invalid_argument("a hall needs at least 4 m x 4 m inside its walls");
    d.paint(in, Cell::kFree);
    Maze maze;
    maze.start = {d.grid.centerX(in.i0 + d.px(1.0)), d.grid.centerY(in.j0 + d.px(1.0)), 0.0};
    const int si = d.grid.cellX(maze.start.x), sj = d.grid.cellY(maze.start.y);
    const Box start_area = Box{si, sj, si + 1, sj + 1}.grown(d.px(kStartFree));
    // Pillars on a jittered square grid.
    const int spacing = d.draw(d.px(3.0), d.px(4.5)), jitter = d.px(0.4);
    for (int pj = in.j0 + spacing / 2; pj < in.j1 - d.px(0.5); pj += spacing)
      for (int pi = in.i0 + spacing / 2; pi < in.i1 - d.px(0.5); pi += spacing) {
        const int side = d.draw(d.px(0.3), d.px(0.5));
        const int ci = pi + d.draw(-jitter, jitter), cj = pj + d.draw(-jitter, jitter);
        const Box p{ci - side / 2, cj - side / 2, ci - side / 2 + side, cj - side / 2 + side};
        if (!p.overlaps(start_area)) d.paint(p, Cell::kOccupied);
      }
    // A few straight walls, some standing out from the outer wall as alcoves.
    const int walls = d.draw(3, 5), thick = std::max(d.tc, d.px(0.1));
    for (int k = 0; k < walls; ++k)
      for (int tries = 0; tries < 10; ++tries) {
        const int len = d.draw(d.px(2.0), d.px(6.0));
        const bool across = d.chance(0.5), attached = d.chance(0.4);
        const int m = d.px(1.0);
        Box w{};
        if (across) {  // along y
          const int i0 = d.draw(in.i0 + m, in.i1 - m - thick);
          const int j0 =
              attached ? (d.chance(0.5) ? in.j0 : in.j1 - len) : d.draw(in.j0 + m, in.j1 - m - len);
          w = {i0, j0, i0 + thick, j0 + len};
        } else {
          const int j0 = d.draw(in.j0 + m, in.j1 - m - thick);
          const int i0 =
              attached ? (d.chance(0.5) ? in.i0 : in.i1 - len) : d.draw(in.i0 + m, in.i1 - m - len);
          w = {i0, j0, i0 + len, j0 + thick};
        }
        if (w.overlaps(start_area)) continue;
        d.paint(w, Cell::kOccupied);
        break;
      }
    const int inner = (in.i1 - in.i0) * (in.j1 - in.j0);
    // Walls that close off a corner leave it to the rock; most of the hall stays open.
    if (keepReachable(d.grid, maze.start) >= 0.7 * inner) {
      maze.grid = std::move(d.grid);
      return maze;
    }
  }
  throw std::invalid_argument("no open hall came out of 20 tries: make it larger");
}

}  // namespace floor_plan
}  // namespace tavo_maze_sim

#include "maze_world.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace bench_maze {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNone = std::numeric_limits<double>::infinity();
// The annex: a corridor of one cell's width this long east of the door, then a crossing corridor
// of one cell's width running this far north and south of it (m): its ends lie beyond a 3.5 m
// laser seen from the door.
constexpr double kAnnexStem = 1.8;
constexpr double kAnnexArm = 4.0;

struct segment {
  point a, b;
};

// Range along the ray from o (unit ux, uy) to segment s, +inf when it misses.
double ray_hit(const point& o, double ux, double uy, const segment& s) {
  const double ex = s.b.x - s.a.x, ey = s.b.y - s.a.y;
  const double den = ux * ey - uy * ex;
  if (std::fabs(den) < 1e-12) {
    return kNone;
  }
  const double wx = s.a.x - o.x, wy = s.a.y - o.y;
  const double t = (wx * ey - wy * ex) / den;
  const double u = (wx * uy - wy * ux) / den;
  return t > 1e-9 && u >= 0.0 && u <= 1.0 ? t : kNone;
}

}  // namespace

maze_world::maze_world(int cols, int rows, double pitch, unsigned seed)
    : cols_(std::max(cols, 1)),
      rows_(std::max(rows, 1)),
      pitch_(pitch),
      east_(static_cast<std::size_t>(cols_ * rows_), 1),
      north_(static_cast<std::size_t>(cols_ * rows_), 1),
      children_(static_cast<std::size_t>(cols_ * rows_)) {
  // Recursive backtracker with an explicit stack: a perfect maze, every cell reached once.
  std::mt19937 rng(seed);
  std::vector<char> visited(east_.size(), 0);
  std::vector<int> stack{0};
  visited[0] = 1;
  while (!stack.empty()) {
    const int c = stack.back();
    const int cx = c % cols_, cy = c / cols_;
    int options[4], n = 0;
    if (cx + 1 < cols_ && !visited[static_cast<std::size_t>(c + 1)]) options[n++] = c + 1;
    if (cx > 0 && !visited[static_cast<std::size_t>(c - 1)]) options[n++] = c - 1;
    if (cy + 1 < rows_ && !visited[static_cast<std::size_t>(c + cols_)]) options[n++] = c + cols_;
    if (cy > 0 && !visited[static_cast<std::size_t>(c - cols_)]) options[n++] = c - cols_;
    if (n == 0) {
      stack.pop_back();
      continue;
    }
    const int next = options[std::uniform_int_distribution<int>(0, n - 1)(rng)];
    const int lo = std::min(c, next);
    (next == c + 1 || next == c - 1 ? east_ : north_)[static_cast<std::size_t>(lo)] = 0;
    visited[static_cast<std::size_t>(next)] = 1;
    children_[static_cast<std::size_t>(c)].push_back(next);
    stack.push_back(next);
  }
}

std::vector<point> maze_world::tour() const {
  std::vector<point> out;
  // (cell, index of the next child to go down to)
  std::vector<std::pair<int, std::size_t>> stack{{0, 0}};
  out.push_back(centre(0, 0));
  while (!stack.empty()) {
    auto& [c, k] = stack.back();
    const std::vector<int>& kids = children_[static_cast<std::size_t>(c)];
    if (k < kids.size()) {
      const int next = kids[k++];
      out.push_back(centre(next % cols_, next / cols_));
      stack.push_back({next, 0});
      continue;
    }
    stack.pop_back();
    if (!stack.empty()) {
      const int back = stack.back().first;
      out.push_back(centre(back % cols_, back / cols_));
    }
  }
  return out;
}

void maze_world::open_annex(int row, bool open) {
  annex_row_ = std::min(std::max(row, 0), rows_ - 1);
  annex_open_ = open;
}

bool maze_world::east_wall(int cx, int cy) const {
  if (cx < 0 || cx >= cols_ - 1) {
    // Outer walls; the east one has the annex's door.
    return !(cx == cols_ - 1 && annex_open_ && cy == annex_row_);
  }
  return east_[static_cast<std::size_t>(cy * cols_ + cx)] != 0;
}

bool maze_world::north_wall(int cx, int cy) const {
  if (cy < 0 || cy >= rows_ - 1) {
    return true;
  }
  return north_[static_cast<std::size_t>(cy * cols_ + cx)] != 0;
}

double maze_world::cast(const point& o, double ux, double uy, double range_max) const {
  // Cell by cell along the ray; a wall on the side it crosses is the return.
  int cx = static_cast<int>(std::floor(o.x / pitch_));
  int cy = static_cast<int>(std::floor(o.y / pitch_));
  const int sx = ux > 0.0 ? 1 : -1, sy = uy > 0.0 ? 1 : -1;
  const double dx = std::fabs(ux) > 1e-12 ? pitch_ / std::fabs(ux) : kNone;
  const double dy = std::fabs(uy) > 1e-12 ? pitch_ / std::fabs(uy) : kNone;
  double tx = std::fabs(ux) > 1e-12 ? ((cx + (sx > 0 ? 1 : 0)) * pitch_ - o.x) / ux : kNone;
  double ty = std::fabs(uy) > 1e-12 ? ((cy + (sy > 0 ? 1 : 0)) * pitch_ - o.y) / uy : kNone;
  double hit = kNone;
  while (cx >= 0 && cx < cols_ && cy >= 0 && cy < rows_) {
    const double t = std::min(tx, ty);
    if (t > range_max) {
      break;
    }
    if (tx < ty) {
      if (east_wall(sx > 0 ? cx : cx - 1, cy)) {
        hit = tx;
        break;
      }
      cx += sx;
      tx += dx;
    } else {
      if (north_wall(cx, sy > 0 ? cy : cy - 1)) {
        hit = ty;
        break;
      }
      cy += sy;
      ty += dy;
    }
  }
  if (annex_row_ >= 0) {
    // The annex lies behind the outer east wall: a ray reaches it only through the open door.
    const double x0 = width(), y0 = annex_row_ * pitch_, y1 = y0 + pitch_;
    const double xc = x0 + kAnnexStem, xe = xc + pitch_;
    const segment walls[] = {{{x0, y0}, {xc, y0}},
                             {{x0, y1}, {xc, y1}},
                             {{xc, y0}, {xc, y0 - kAnnexArm}},
                             {{xc, y1}, {xc, y1 + kAnnexArm}},
                             {{xe, y0 - kAnnexArm}, {xe, y1 + kAnnexArm}}};
    for (const segment& s : walls) {
      hit = std::min(hit, ray_hit(o, ux, uy, s));
    }
  }
  return hit;
}

std::vector<float> maze_world::scan(const pose& sensor, std::size_t beams, double range_max) const {
  std::vector<float> out(beams);
  for (std::size_t k = 0; k < beams; ++k) {
    const double a = sensor.yaw - kPi + 2.0 * kPi * static_cast<double>(k) / beams;
    const double r = cast({sensor.x, sensor.y}, std::cos(a), std::sin(a), range_max);
    out[k] = r <= range_max ? static_cast<float>(r) : std::numeric_limits<float>::infinity();
  }
  return out;
}

}  // namespace bench_maze

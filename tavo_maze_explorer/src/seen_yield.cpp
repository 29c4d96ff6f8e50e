#include "tavo_maze_explorer/seen_yield.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "seen_chamfer.h"

namespace tavo_maze_explorer {
namespace gap {

namespace {

constexpr std::uint8_t kUnknown = static_cast<std::uint8_t>(seen::unknown);
constexpr std::uint8_t kOccupied = static_cast<std::uint8_t>(seen::occupied);

}  // namespace

void seen_yield::compute(const seen_grid& g) {
  res_ = g.resolution();
  cell_index lo{0, 0}, hi{0, 0};
  if (!g.bounds(lo, hi)) {
    w_ = h_ = 0;
    cells_.clear();
    return;
  }
  // A ring of unknown cells around the tiles as wide as kDeep, so that open space beyond the
  // record is open inside the window too.
  const std::int64_t ring = static_cast<std::int64_t>(std::ceil(kDeep / res_)) + 1;
  lo_ = {lo.x - ring, lo.y - ring};
  w_ = hi.x - lo.x + 1 + 2 * ring;
  h_ = hi.y - lo.y + 1 + 2 * ring;
  g.dense(lo_, {lo_.x + w_ - 1, lo_.y + h_ - 1}, cells_);
  const std::size_t n = cells_.size();
  // How far every cell lies from the nearest cell seen.
  detail::chamfer(
      cells_, [](std::uint8_t v) { return v != kUnknown; }, w_, h_, res_, known_);
  const std::int64_t w = w_;
  wall_.assign(n, 0);
  for (std::int64_t y = 0; y < h_; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      if (cells_[y * w + x] != kOccupied) {
        continue;
      }
      for (std::int64_t v = std::max<std::int64_t>(0, y - 1); v <= std::min(h_ - 1, y + 1); ++v) {
        for (std::int64_t u = std::max<std::int64_t>(0, x - 1); u <= std::min(w - 1, x + 1); ++u) {
          const std::size_t j = static_cast<std::size_t>(v * w + u);
          if (cells_[j] == kUnknown || cells_[j] == kOccupied) {
            wall_[j] = 1;
          }
        }
      }
    }
  }
}

bool seen_yield::blocks(std::int64_t x, std::int64_t y) const {
  return x >= 0 && y >= 0 && x < w_ && y < h_ && wall_[static_cast<std::size_t>(y * w_ + x)] != 0;
}

bool seen_yield::open(std::int64_t x, std::int64_t y) const {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) {
    return true;  // beyond the ring around the record: nothing seen there
  }
  const std::size_t k = static_cast<std::size_t>(y * w_ + x);
  return cells_[k] == kUnknown && known_[k] >= static_cast<float>(kDeep - 1e-6);
}

bool seen_yield::opens(const point& p, double range) const {
  if (!finite(p) || !(range > 0.0) || !std::isfinite(range)) {
    return false;
  }
  if (w_ == 0) {
    return true;  // nothing seen yet: all of it is open
  }
  // Rays less than half a cell apart at `range`; each walks every cell it crosses (a grid
  // traversal, not fixed steps), so a wall of cells joined at their corners stops it.
  const double gx = p.x / res_ - static_cast<double>(lo_.x);
  const double gy = p.y / res_ - static_cast<double>(lo_.y);
  const double cells = range / res_;
  const int rays = std::max(8, static_cast<int>(std::ceil(2.0 * M_PI * cells * 2.0)));
  for (int i = 0; i < rays; ++i) {
    const double a = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(rays);
    const double dx = std::cos(a), dy = std::sin(a);
    std::int64_t x = static_cast<std::int64_t>(std::floor(gx));
    std::int64_t y = static_cast<std::int64_t>(std::floor(gy));
    const std::int64_t sx = dx > 0.0 ? 1 : -1, sy = dy > 0.0 ? 1 : -1;
    const double inf = std::numeric_limits<double>::infinity();
    const double step_x = std::fabs(dx) > 1e-12 ? std::fabs(1.0 / dx) : inf;
    const double step_y = std::fabs(dy) > 1e-12 ? std::fabs(1.0 / dy) : inf;
    double next_x = std::fabs(dx) > 1e-12
                        ? (dx > 0.0 ? std::floor(gx) + 1.0 - gx : gx - std::floor(gx)) * step_x
                        : inf;
    double next_y = std::fabs(dy) > 1e-12
                        ? (dy > 0.0 ? std::floor(gy) + 1.0 - gy : gy - std::floor(gy)) * step_y
                        : inf;
    for (double t = 0.0; t <= cells;) {
      if (open(x, y)) {
        return true;
      }
      if (blocks(x, y)) {
        break;
      }
      if (next_x < next_y) {
        t = next_x;
        next_x += step_x;
        x += sx;
      } else {
        t = next_y;
        next_y += step_y;
        y += sy;
      }
    }
  }
  return false;
}

}  // namespace gap
}  // namespace tavo_maze_explorer

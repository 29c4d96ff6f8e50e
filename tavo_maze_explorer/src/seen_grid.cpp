#include "tavo_maze_explorer/seen_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavo_maze_explorer {
namespace gap {

namespace {

constexpr std::int64_t kMask = seen_grid::kTileSide - 1;

// Floor division by the tile side for negative cell indices too.
std::int64_t tile_coord(std::int64_t c) { return c >> seen_grid::kTileBits; }

// Where in a tile's bytes a cell's 2 bits lie.
std::size_t slot(const cell_index& c) {
  return static_cast<std::size_t>(((c.y & kMask) << seen_grid::kTileBits) | (c.x & kMask));
}

// A cell's 2 bits: unknown, free, occupied by one return more than the beams that passed
// through it since, or by two or more (kFirm).
constexpr unsigned kUnknown = 0, kFree = 1, kOccupied = 2, kFirm = 3;

unsigned raw(const std::uint8_t* bytes, std::size_t k) {
  return (static_cast<unsigned>(bytes[k >> 2]) >> ((k & 3) * 2)) & 3u;
}

seen state(unsigned v) {
  return v == kUnknown ? seen::unknown : v == kFree ? seen::free : seen::occupied;
}

seen read(const std::uint8_t* bytes, std::size_t k) { return state(raw(bytes, k)); }

}  // namespace

seen_grid::seen_grid(double resolution)
    : res_(std::isfinite(resolution) && resolution > 1e-3 ? resolution : 0.05) {}

cell_index seen_grid::cell_of(const point& p) const {
  // Far coordinates are clamped: a cell index must fit the 32 bits per axis of a tile key.
  constexpr double kFar = 1e9;
  const double x = std::max(-kFar, std::min(kFar, std::floor(p.x / res_)));
  const double y = std::max(-kFar, std::min(kFar, std::floor(p.y / res_)));
  return {static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)};
}

point seen_grid::centre(const cell_index& c) const {
  return {(static_cast<double>(c.x) + 0.5) * res_, (static_cast<double>(c.y) + 0.5) * res_};
}

seen_grid::tile* seen_grid::tile_of(const cell_index& c, bool allocate) {
  const std::int64_t tx = tile_coord(c.x), ty = tile_coord(c.y);
  const std::uint64_t k = key(tx, ty);
  if (k == last_.key) {
    return last_.at;
  }
  const auto it = index_.find(k);
  if (it != index_.end()) {
    last_.key = k;
    last_.at = &tiles_[it->second];
    return last_.at;
  }
  if (!allocate) {
    return nullptr;
  }
  index_.emplace(k, static_cast<std::uint32_t>(tiles_.size()));
  tiles_.emplace_back();
  tiles_.back().fill(0);
  tile_x_.push_back(tx);
  tile_y_.push_back(ty);
  last_.key = k;
  last_.at = &tiles_.back();
  return last_.at;
}

const seen_grid::tile* seen_grid::tile_of(const cell_index& c) const {
  const auto it = index_.find(key(tile_coord(c.x), tile_coord(c.y)));
  return it == index_.end() ? nullptr : &tiles_[it->second];
}

seen seen_grid::at(const cell_index& c) const {
  const tile* t = tile_of(c);
  return t == nullptr ? seen::unknown : read(t->data(), slot(c));
}

template <typename F>
void seen_grid::update(const cell_index& c, bool allocate, F next) {
  tile* t = tile_of(c, allocate);
  if (t == nullptr) {
    return;
  }
  const std::size_t k = slot(c);
  const unsigned old = raw(t->data(), k);
  const unsigned value = next(old);
  if (old == value) {
    return;
  }
  const unsigned shift = static_cast<unsigned>((k & 3) * 2);
  std::uint8_t& b = (*t)[k >> 2];
  b = static_cast<std::uint8_t>((b & ~(3u << shift)) | (value << shift));
  const seen was = state(old), now = state(value);
  free_cells_ -= was == seen::free ? 1 : 0;
  free_cells_ += now == seen::free ? 1 : 0;
  occupied_cells_ -= was == seen::occupied ? 1 : 0;
  occupied_cells_ += now == seen::occupied ? 1 : 0;
}

void seen_grid::mark(const cell_index& c, seen s) {
  const unsigned v = s == seen::unknown ? kUnknown : s == seen::free ? kFree : kOccupied;
  update(c, v != kUnknown, [v](unsigned) { return v; });
}

void seen_grid::hit(const cell_index& c) {
  update(c, true, [](unsigned v) { return v == kOccupied || v == kFirm ? kFirm : kOccupied; });
}

void seen_grid::miss(const cell_index& c) {
  update(c, true, [](unsigned v) { return v == kFirm ? kOccupied : kFree; });
}

bool seen_grid::along_wall(const cell_index& c, double ux, double uy) const {
  if (at(c) != seen::occupied) {
    return false;
  }
  constexpr double kAlong = 0.9;  // cosine of the widest angle between beam and wall, ~25 deg
  // The four lines of cells through c: along x, along y and the two diagonals.
  constexpr std::int64_t kLines[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
  for (const auto& d : kLines) {
    const std::int64_t dx = d[0], dy = d[1];
    const double n = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    if (std::fabs(ux * static_cast<double>(dx) + uy * static_cast<double>(dy)) / n >= kAlong &&
        at(cell_index{c.x + dx, c.y + dy}) == seen::occupied &&
        at(cell_index{c.x - dx, c.y - dy}) == seen::occupied) {
      return true;
    }
  }
  return false;
}

void seen_grid::cast(const point& from, const point& to, bool hit, bool stop_at_walls) {
  // Grid traversal (Amanatides and Woo): every cell the segment passes through, in order.
  cell_index c = cell_of(from);
  const cell_index end = cell_of(to);
  const double dx = to.x - from.x, dy = to.y - from.y;
  const std::int64_t sx = dx > 0.0 ? 1 : -1, sy = dy > 0.0 ? 1 : -1;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double step_x = dx != 0.0 ? res_ / std::fabs(dx) : kInf;
  const double step_y = dy != 0.0 ? res_ / std::fabs(dy) : kInf;
  const double bx = (static_cast<double>(c.x) + (sx > 0 ? 1.0 : 0.0)) * res_;
  const double by = (static_cast<double>(c.y) + (sy > 0 ? 1.0 : 0.0)) * res_;
  double next_x = dx != 0.0 ? (bx - from.x) / dx : kInf;
  double next_y = dy != 0.0 ? (by - from.y) / dy : kInf;
  // The cells crossed, bounded: rounding at a cell corner must not run past the end for ever.
  const std::int64_t limit = std::llabs(end.x - c.x) + std::llabs(end.y - c.y) + 2;
  const double len = std::hypot(dx, dy);
  const double ux = len > 0.0 ? dx / len : 0.0, uy = len > 0.0 ? dy / len : 0.0;
  for (std::int64_t n = 0; n <= limit; ++n) {
    if (c.x == end.x && c.y == end.y) {
      break;
    }
    if (stop_at_walls && (firm(c) || returned(c))) {
      return;
    }
    // A beam that grazes a wall's surface crosses the free part of the cells the surface runs
    // through; far from the sensor its neighbours' returns are too far apart to join, so the
    // wall would be worn away scan by scan, and the unknown inside it would make a frontier no
    // look can ever close.
    if (!along_wall(c, ux, uy)) {
      miss(c);
    }
    if (next_x < next_y) {
      c.x += sx;
      next_x += step_x;
    } else {
      c.y += sy;
      next_y += step_y;
    }
  }
  if (stop_at_walls && (firm(end) || returned(end))) {
    return;
  }
  if (!hit && !along_wall(end, ux, uy)) {
    miss(end);
  }
}

bool seen_grid::firm(const cell_index& c) const {
  const tile* t = tile_of(c);
  return t != nullptr && raw(t->data(), slot(c)) == kFirm;
}

bool seen_grid::returned(const cell_index& c) const {
  return std::binary_search(hits_.begin(), hits_.end(), c, row_major);
}

void seen_grid::join(const point& a, const point& b) {
  const double len = distance(a, b);
  const int n = static_cast<int>(std::ceil(len / (0.5 * res_)));
  for (int k = 0; k <= n; ++k) {
    const double t = n > 0 ? static_cast<double>(k) / n : 0.0;
    hits_.push_back(cell_of({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}));
  }
}

void seen_grid::add_scan(const pose& sensor, const scan_view& scan, double no_return_cap,
                         double wall_join) {
  if (scan.ranges == nullptr || scan.ranges->empty() || !std::isfinite(sensor.x) ||
      !std::isfinite(sensor.y) || !std::isfinite(sensor.yaw) || !std::isfinite(scan.angle_min) ||
      !std::isfinite(scan.angle_increment)) {
    return;
  }
  const std::vector<float>& r = *scan.ranges;
  const std::size_t n = r.size();
  if (n == 0) {
    return;  // n > 0 from the check above, said again for the modulo below
  }
  double cap = std::isfinite(no_return_cap) ? std::max(0.0, no_return_cap) : 0.0;
  if (std::isfinite(scan.range_max) && scan.range_max > 0.0) {
    cap = std::min(cap, static_cast<double>(scan.range_max));
  }
  const double rmin = std::isfinite(scan.range_min) ? scan.range_min : 0.0;
  const double rmax = std::isfinite(scan.range_max) ? scan.range_max : cap;
  // Per beam: how far it clears, and whether it ends at a return.
  std::vector<double> clear(n);
  std::vector<char> hit(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double v = r[k];
    if (std::isfinite(v) && v >= rmin && v <= rmax) {
      clear[k] = v;
      hit[k] = 1;
    } else if (std::isnan(v) || v > rmax) {  // no return within range, or an unusable beam
      clear[k] = cap;
      hit[k] = 0;
    } else {  // nearer than range_min: the sensor is against something, nothing is known
      clear[k] = 0.0;
      hit[k] = 0;
    }
  }
  const point o{sensor.x, sensor.y};
  const auto along = [&](double angle, double range) {
    const double a = sensor.yaw + angle;
    return point{o.x + range * std::cos(a), o.y + range * std::sin(a)};
  };
  // A return lies on the surface it came from, which often is a cell boundary itself (a wall
  // along the grid): rounded onto the near side, it marks the free cell in front and leaves the
  // face unknown behind a free cell, a frontier no look closes. A quarter cell on along the
  // beam is inside what returned it.
  const double inside = 0.25 * res_;
  const auto at_return = [&](std::size_t k, double angle) {
    return along(angle, clear[k] + (hit[k] != 0 ? inside : 0.0));
  };
  const auto angle_of = [&](std::size_t k) {
    return scan.angle_min + static_cast<double>(k) * scan.angle_increment;
  };
  // A full turn's last beam neighbours its first.
  const double span = std::fabs(scan.angle_increment) * static_cast<double>(n);
  const bool full =
      std::fabs(span - 2.0 * 3.141592653589793) < 1.5 * std::fabs(scan.angle_increment);
  const std::size_t pairs = full ? n : n - 1;
  // Every beam and ray clears first and the scan's returns and joins count last, once per cell:
  // a ray grazing a wall that another beam of the same scan returns from leaves it occupied.
  // The returns are gathered first, for the beams without one: a dropout is most often the
  // surface it met (glass, black paint), so such a beam clears up to the first firm wall of the
  // record or return of this scan and never through it; otherwise every dropout on a wall would
  // wear the wall away and show the space behind it as seen. A wall of one scan alone it may
  // still clear: that is how a scan placed off while the robot turned is undone.
  hits_.clear();
  for (std::size_t k = 0; k < n; ++k) {
    if (hit[k] != 0) {
      hits_.push_back(cell_of(at_return(k, angle_of(k))));
    }
  }
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::size_t j = (k + 1) % n;
    if (hit[k] != 0 && hit[j] != 0) {
      const point a = at_return(k, angle_of(k));
      const point b = at_return(j, angle_of(k) + scan.angle_increment);
      if (distance(a, b) <= wall_join) {
        join(a, b);
      }
    }
  }
  std::sort(hits_.begin(), hits_.end(), row_major);
  const auto same = [](const cell_index& a, const cell_index& b) {
    return a.x == b.x && a.y == b.y;
  };
  hits_.erase(std::unique(hits_.begin(), hits_.end(), same), hits_.end());
  for (std::size_t k = 0; k < n; ++k) {
    if (clear[k] > 0.0) {
      cast(o, at_return(k, angle_of(k)), hit[k] != 0, hit[k] == 0);
    }
  }
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::size_t j = (k + 1) % n;
    // Half a cell short of the nearer return: a corner between the two beams may stand nearer
    // than either return, by up to the sagitta of their chord.
    const double reach =
        std::min(clear[k], clear[j]) - (hit[k] != 0 || hit[j] != 0 ? 0.5 * res_ : 0.0);
    if (reach <= 0.0) {
      continue;
    }
    // Rays at most half a cell apart at `reach`, clearing only.
    const double gap = std::fabs(scan.angle_increment) * reach;
    const int extra = static_cast<int>(std::ceil(gap / (0.5 * res_))) - 1;
    for (int m = 1; m <= extra; ++m) {
      const double a = angle_of(k) + scan.angle_increment * m / (extra + 1);
      cast(o, along(a, reach), false, hit[k] == 0 && hit[j] == 0);
    }
  }
  for (const cell_index& c : hits_) {
    this->hit(c);
  }
}

std::size_t seen_grid::bytes() const {
  // Tiles, their coordinates, and about two pointers and a key per hash-map entry.
  return tiles_.size() * (sizeof(tile) + 2 * sizeof(std::int64_t) + 4 * sizeof(void*)) +
         index_.bucket_count() * sizeof(void*);
}

bool seen_grid::bounds(cell_index& lo, cell_index& hi) const {
  if (tiles_.empty()) {
    return false;
  }
  const auto [x0, x1] = std::minmax_element(tile_x_.begin(), tile_x_.end());
  const auto [y0, y1] = std::minmax_element(tile_y_.begin(), tile_y_.end());
  lo = {*x0 * kTileSide, *y0 * kTileSide};
  hi = {(*x1 + 1) * kTileSide - 1, (*y1 + 1) * kTileSide - 1};
  return true;
}

void seen_grid::dense(const cell_index& lo, const cell_index& hi,
                      std::vector<std::uint8_t>& out) const {
  out.clear();
  if (hi.x < lo.x || hi.y < lo.y) {
    return;
  }
  const std::int64_t w = hi.x - lo.x + 1, h = hi.y - lo.y + 1;
  out.assign(static_cast<std::size_t>(w * h), static_cast<std::uint8_t>(seen::unknown));
  // Tile by tile: a window mostly covers whole tiles.
  for (std::size_t t = 0; t < tiles_.size(); ++t) {
    const std::int64_t cx0 = tile_x_[t] * kTileSide, cy0 = tile_y_[t] * kTileSide;
    const std::int64_t xa = std::max(lo.x, cx0), xb = std::min(hi.x, cx0 + kTileSide - 1);
    const std::int64_t ya = std::max(lo.y, cy0), yb = std::min(hi.y, cy0 + kTileSide - 1);
    const std::uint8_t* bytes = tiles_[t].data();
    for (std::int64_t y = ya; y <= yb; ++y) {
      std::uint8_t* row = out.data() + (y - lo.y) * w;
      for (std::int64_t x = xa; x <= xb; ++x) {
        row[x - lo.x] = static_cast<std::uint8_t>(read(bytes, slot({x, y})));
      }
    }
  }
}

}  // namespace gap
}  // namespace tavo_maze_explorer

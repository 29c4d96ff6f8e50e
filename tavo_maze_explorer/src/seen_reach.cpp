#include "tavo_maze_explorer/seen_reach.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "seen_chamfer.h"

namespace tavo_maze_explorer {
namespace gap {

namespace {

constexpr float kFar = std::numeric_limits<float>::infinity();
constexpr std::uint8_t kUnknown = static_cast<std::uint8_t>(seen::unknown);
constexpr std::uint8_t kFree = static_cast<std::uint8_t>(seen::free);
constexpr std::uint8_t kOccupied = static_cast<std::uint8_t>(seen::occupied);
constexpr double kStartRadius = 0.4;  // m: where a robot too near a wall may start from

}  // namespace

bool seen_reach::index_of(const point& p, std::size_t& k) const {
  if (!finite(p) || w_ == 0) {
    return false;
  }
  const std::int64_t x = static_cast<std::int64_t>(std::floor(p.x / res_)) - lo_.x;
  const std::int64_t y = static_cast<std::int64_t>(std::floor(p.y / res_)) - lo_.y;
  if (x < 0 || y < 0 || x >= w_ || y >= h_) {
    return false;
  }
  k = static_cast<std::size_t>(y * w_ + x);
  return true;
}

point seen_reach::centre_of(std::size_t k) const {
  const std::int64_t x = static_cast<std::int64_t>(k) % w_ + lo_.x;
  const std::int64_t y = static_cast<std::int64_t>(k) / w_ + lo_.y;
  return {(static_cast<double>(x) + 0.5) * res_, (static_cast<double>(y) + 0.5) * res_};
}

void seen_reach::window(const seen_grid& g, const cell_index& lo, const cell_index& hi) {
  res_ = g.resolution();
  lo_ = lo;
  w_ = hi.x - lo.x + 1;
  h_ = hi.y - lo.y + 1;
  g.dense(lo, hi, cells_);
  // Distance to the nearest occupied cell. Walls outside the window are not seen: a window is
  // only used well inside its edges.
  detail::chamfer(
      cells_, [](std::uint8_t v) { return v == kOccupied; }, w_, h_, res_, wall_);
  const std::size_t n = cells_.size();
  cost_.assign(n, kFar);
  front_.assign(n, 0);
}

bool seen_reach::covers(const point& c, double half) const {
  std::size_t a = 0, b = 0;
  return w_ > 0 && index_of({c.x - half, c.y - half}, a) && index_of({c.x + half, c.y + half}, b);
}

void seen_reach::local(const seen_grid& g, const point& centre, double half, double pass,
                       std::size_t min_cells) {
  clusters_.clear();
  unknown_.clear();
  if (!finite(centre) || !(half > 0.0)) {
    w_ = h_ = 0;
    return;
  }
  const cell_index c = g.cell_of(centre);
  const std::int64_t k = static_cast<std::int64_t>(std::ceil(half / g.resolution())) + 1;
  window(g, {c.x - k, c.y - k}, {c.x + k, c.y + k});
  const std::size_t w = static_cast<std::size_t>(w_);
  for (std::int64_t y = 1; y < h_ - 1; ++y) {
    for (std::int64_t x = 1; x < w_ - 1; ++x) {
      const std::size_t j = static_cast<std::size_t>(y * w_ + x);
      if (cells_[j] == kFree && wall_[j] > static_cast<float>(pass) &&
          (cells_[j - 1] == kUnknown || cells_[j + 1] == kUnknown || cells_[j - w] == kUnknown ||
           cells_[j + w] == kUnknown)) {
        front_[j] = 1;
      }
    }
  }
  // A group too small for compute() to keep is no way on here either when all the unknown
  // beside it is a pocket: the inside of a pillar or a piece of furniture that a gap between
  // the returns of its face lets show (an opening judged by it sends the robot back for a look
  // that shows nothing). Unknown space that goes on (a niche, a room seen through a gap) keeps it.
  const std::int64_t step[8] = {-1, 1, -w_, w_, -w_ - 1, -w_ + 1, w_ - 1, w_ + 1};
  const std::size_t n = front_.size();
  const std::size_t pocket_cells = static_cast<std::size_t>(kPocketArea / (res_ * res_));
  std::vector<std::uint32_t> group, flood;
  std::vector<std::uint32_t> stamp(n, 0);  // the group whose pocket search last met a cell
  std::uint32_t id = 0;
  const auto pocket_only = [&](const std::vector<std::uint32_t>& cells) {
    ++id;
    flood.clear();
    for (const std::uint32_t k : cells) {
      for (const std::int64_t s : {std::int64_t{-1}, std::int64_t{1}, -w_, w_}) {
        const std::size_t u = static_cast<std::size_t>(static_cast<std::int64_t>(k) + s);
        if (cells_[u] == kUnknown && stamp[u] != id) {
          stamp[u] = id;
          flood.push_back(static_cast<std::uint32_t>(u));
        }
      }
    }
    for (std::size_t head = 0; head < flood.size(); ++head) {
      const std::int64_t k = flood[head];
      const std::int64_t x = k % w_, y = k / w_;
      if (x == 0 || y == 0 || x == w_ - 1 || y == h_ - 1 || flood.size() > pocket_cells) {
        return false;  // goes on beyond the window, or too large for a pocket
      }
      for (const std::int64_t s : step) {
        const std::size_t j = static_cast<std::size_t>(k + s);
        if (cells_[j] == kUnknown && stamp[j] != id) {
          stamp[j] = id;
          flood.push_back(static_cast<std::uint32_t>(j));
        }
      }
    }
    return true;
  };
  for (std::size_t seed = 0; seed < n; ++seed) {
    if (front_[seed] != 1) {
      continue;
    }
    group.assign(1, static_cast<std::uint32_t>(seed));
    front_[seed] = 2;
    for (std::size_t head = 0; head < group.size(); ++head) {
      const std::int64_t k = group[head];
      for (const std::int64_t s : step) {
        const std::size_t j = static_cast<std::size_t>(k + s);
        if (j < n && front_[j] == 1) {
          front_[j] = 2;
          group.push_back(static_cast<std::uint32_t>(j));
        }
      }
    }
    // 3: kept, and no seed again.
    const std::uint8_t keep = group.size() >= min_cells || !pocket_only(group) ? 3 : 0;
    for (const std::uint32_t k : group) {
      front_[k] = keep;
    }
  }
  for (std::uint8_t& f : front_) {
    f = f == 3 ? 1 : 0;
  }
}

void seen_reach::compute(const seen_grid& g, const point& from, double pass, double goal_clear,
                         std::size_t min_cells) {
  clusters_.clear();
  cell_index lo{0, 0}, hi{0, 0};
  if (!g.bounds(lo, hi)) {
    w_ = h_ = 0;
    cells_.clear();
    return;
  }
  // One unknown cell around the tiles, so that every cell has its eight neighbours.
  window(g, {lo.x - 1, lo.y - 1}, {hi.x + 1, hi.y + 1});
  // Distance to the nearest unknown cell: a goal beside the unknown may lie in a wall the laser
  // has not seen yet, which move_base then refuses.
  detail::chamfer(
      cells_, [](std::uint8_t v) { return v == kUnknown; }, w_, h_, res_, unknown_);
  const std::size_t n = cells_.size();
  const std::int64_t w = w_;
  const float r = static_cast<float>(res_), rd = static_cast<float>(res_ * std::sqrt(2.0));
  const auto passable = [&](std::size_t k) {
    return cells_[k] == kFree && wall_[k] > static_cast<float>(pass);
  };

  // Breadth-first over the eight neighbours; a cell's cost is the length of its search-tree
  // path, within a few per cent of the shortest one through free cells.
  parent_.assign(n, 0);
  std::vector<std::uint32_t> queue;
  queue.reserve(n / 4);
  std::size_t start = 0;
  if (index_of(from, start) && passable(start)) {
    cost_[start] = 0.0f;
    parent_[start] = static_cast<std::uint32_t>(start);
    queue.push_back(static_cast<std::uint32_t>(start));
  } else if (finite(from)) {
    const std::int64_t reach = static_cast<std::int64_t>(std::ceil(kStartRadius / res_));
    const std::int64_t cx = static_cast<std::int64_t>(std::floor(from.x / res_)) - lo_.x;
    const std::int64_t cy = static_cast<std::int64_t>(std::floor(from.y / res_)) - lo_.y;
    for (std::int64_t y = std::max<std::int64_t>(0, cy - reach);
         y <= std::min<std::int64_t>(h_ - 1, cy + reach); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(0, cx - reach);
           x <= std::min<std::int64_t>(w - 1, cx + reach); ++x) {
        const std::size_t k = static_cast<std::size_t>(y * w + x);
        const double d =
            std::hypot(static_cast<double>(x - cx), static_cast<double>(y - cy)) * res_;
        if (d <= kStartRadius && passable(k)) {
          cost_[k] = static_cast<float>(d);
          parent_[k] = static_cast<std::uint32_t>(k);
          queue.push_back(static_cast<std::uint32_t>(k));
        }
      }
    }
  }
  const std::int64_t step[8] = {-1, 1, -w, w, -w - 1, -w + 1, w - 1, w + 1};
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::size_t k = queue[head];
    const std::int64_t x = static_cast<std::int64_t>(k) % w, y = static_cast<std::int64_t>(k) / w;
    if (x == 0 || y == 0 || x == w - 1 || y == h_ - 1) {
      continue;  // the unknown border
    }
    for (int s = 0; s < 8; ++s) {
      const std::size_t j = static_cast<std::size_t>(static_cast<std::int64_t>(k) + step[s]);
      if (cost_[j] != kFar || !passable(j)) {
        continue;
      }
      cost_[j] = cost_[k] + (s < 4 ? r : rd);
      parent_[j] = static_cast<std::uint32_t>(k);
      queue.push_back(static_cast<std::uint32_t>(j));
    }
  }

  // Frontier cells: reached, with an unknown cell beside them; grouped over eight neighbours.
  std::vector<std::uint8_t> is_front(n, 0);
  for (const std::uint32_t k : queue) {
    const std::int64_t x = k % w, y = k / w;
    if (x == 0 || y == 0 || x == w - 1 || y == h_ - 1) {
      continue;
    }
    if (cells_[k - 1] == kUnknown || cells_[k + 1] == kUnknown ||
        cells_[k - static_cast<std::size_t>(w)] == kUnknown ||
        cells_[k + static_cast<std::size_t>(w)] == kUnknown) {
      is_front[k] = 1;
    }
  }
  std::vector<std::uint32_t> group;
  for (const std::uint32_t seed : queue) {
    if (is_front[seed] != 1) {
      continue;
    }
    group.assign(1, seed);
    is_front[seed] = 2;
    for (std::size_t head = 0; head < group.size(); ++head) {
      const std::size_t k = group[head];
      for (int s = 0; s < 8; ++s) {
        const std::size_t j = static_cast<std::size_t>(static_cast<std::int64_t>(k) + step[s]);
        if (j < n && is_front[j] == 1) {
          is_front[j] = 2;
          group.push_back(static_cast<std::uint32_t>(j));
        }
      }
    }
    if (group.size() < min_cells) {
      continue;
    }
    frontier_cluster c{{0.0, 0.0}, {0.0, 0.0}, 0.0, 0.0, group.size(), {0.0, 0.0}, {}};
    const std::size_t every =
        (group.size() + frontier_cluster::kSamples - 1) / frontier_cluster::kSamples;
    std::size_t nearest = group[0];
    // The nearest of its cells that keep the goal clearance themselves: in a corridor little
    // wider than twice it, the nearest cell of all often lies at the edge of the band that
    // keeps it, and the way back from there runs along that edge to where the corridor began.
    std::size_t nearest_clear = n;
    double fx = 0.0, fy = 0.0;  // sum of the ways to unknown neighbours
    for (std::size_t i = 0; i < group.size(); ++i) {
      const std::uint32_t k = group[i];
      front_[k] = 1;
      if (i % every == 0) {
        for (const std::int64_t d : {std::int64_t{1}, std::int64_t{-1}, w, -w}) {
          const std::size_t u = static_cast<std::size_t>(static_cast<std::int64_t>(k) + d);
          if (cells_[u] == kUnknown) {
            c.unknown.push_back(centre_of(u));
            break;
          }
        }
      }
      fx += (cells_[k + 1] == kUnknown ? 1.0 : 0.0) - (cells_[k - 1] == kUnknown ? 1.0 : 0.0);
      fy += (cells_[k + static_cast<std::size_t>(w)] == kUnknown ? 1.0 : 0.0) -
            (cells_[k - static_cast<std::size_t>(w)] == kUnknown ? 1.0 : 0.0);
      const point p = centre_of(k);
      c.centre.x += p.x / static_cast<double>(group.size());
      c.centre.y += p.y / static_cast<double>(group.size());
      if (cost_[k] < cost_[nearest]) {
        nearest = k;
      }
      if (wall_[k] >= static_cast<float>(goal_clear) &&
          (nearest_clear == n || cost_[k] < cost_[nearest_clear])) {
        nearest_clear = k;
      }
    }
    // Else back along the path from the nearest frontier cell to one with room for a goal.
    std::size_t k = nearest_clear < n ? nearest_clear : nearest;
    // Back along the path to the first cell clear of the unknown, then to a cell beside it
    // that keeps the goal clearance too (the path hugs the inside of bends, where no cell
    // does), and failing that on back to one that does.
    while (unknown_[k] < static_cast<float>(kUnknownClear) && parent_[k] != k) {
      k = parent_[k];
    }
    if (wall_[k] < static_cast<float>(goal_clear)) {
      k = goal_beside(k, goal_clear);
    }
    while (wall_[k] < static_cast<float>(goal_clear) && parent_[k] != k) {
      k = parent_[k];
    }
    if (wall_[k] < static_cast<float>(goal_clear)) {
      continue;  // no cell on the way keeps the goal clearance
    }
    c.goal = centre_of(k);
    c.cost = cost_[k];
    c.inner = c.goal;
    double inner_d = std::numeric_limits<double>::infinity();
    for (const std::uint32_t j : group) {
      const point p = centre_of(j);
      const double d = distance(p, c.centre);
      if (wall_[j] >= static_cast<float>(goal_clear) && d < inner_d) {
        inner_d = d;
        c.inner = p;
      }
    }
    c.yaw = std::atan2(fy, fx);
    clusters_.push_back(c);
  }
  std::sort(clusters_.begin(), clusters_.end(),
            [](const frontier_cluster& a, const frontier_cluster& b) { return a.cost < b.cost; });
}

bool seen_reach::reached(const point& p) const {
  std::size_t k = 0;
  return index_of(p, k) && cost_[k] != kFar;
}

double seen_reach::cost(const point& p) const {
  std::size_t k = 0;
  return index_of(p, k) ? static_cast<double>(cost_[k]) : std::numeric_limits<double>::infinity();
}

double seen_reach::unknown_distance(const point& p) const {
  std::size_t k = 0;
  return index_of(p, k) && unknown_.size() == cost_.size()
             ? std::min(static_cast<double>(unknown_[k]), 1e3)
             : 0.0;
}

double seen_reach::wall_distance(const point& p) const {
  std::size_t k = 0;
  return index_of(p, k) ? std::min(static_cast<double>(wall_[k]), 1e3) : 0.0;
}

std::vector<point> seen_reach::path_to(const point& p) const {
  std::vector<point> out;
  std::size_t k = 0;
  if (!index_of(p, k) || cost_[k] == kFar) {
    return out;
  }
  while (true) {
    out.push_back(centre_of(k));
    if (parent_[k] == k) {
      break;
    }
    k = parent_[k];
  }
  std::reverse(out.begin(), out.end());
  return out;
}

bool seen_reach::clear_line(std::size_t a, std::size_t b) const {
  const std::int64_t ax = static_cast<std::int64_t>(a) % w_, ay = static_cast<std::int64_t>(a) / w_;
  const std::int64_t bx = static_cast<std::int64_t>(b) % w_, by = static_cast<std::int64_t>(b) / w_;
  const double dx = static_cast<double>(bx - ax), dy = static_cast<double>(by - ay);
  // Sampled at a third of a cell: a line that grazes a wall's corner counts as blocked.
  const int steps = static_cast<int>(std::ceil(3.0 * std::max(std::fabs(dx), std::fabs(dy))));
  for (int s = 1; s < steps; ++s) {
    const double t = static_cast<double>(s) / steps;
    const std::int64_t cx = ax + static_cast<std::int64_t>(std::lround(t * dx));
    const std::int64_t cy = ay + static_cast<std::int64_t>(std::lround(t * dy));
    const std::size_t k = static_cast<std::size_t>(cy * w_ + cx);
    if (k != b && cells_[k] != kFree) {
      return false;
    }
  }
  return true;
}

std::size_t seen_reach::goal_beside(std::size_t k, double goal_clear) const {
  constexpr std::int64_t kCells = 4;  // 0.2 m at 0.05 m cells
  const std::int64_t kx = static_cast<std::int64_t>(k) % w_, ky = static_cast<std::int64_t>(k) / w_;
  std::size_t best = k;
  for (std::int64_t y = std::max<std::int64_t>(0, ky - kCells); y <= std::min(h_ - 1, ky + kCells);
       ++y) {
    for (std::int64_t x = std::max<std::int64_t>(0, kx - kCells);
         x <= std::min(w_ - 1, kx + kCells); ++x) {
      const std::size_t j = static_cast<std::size_t>(y * w_ + x);
      if (cost_[j] != kFar && wall_[j] >= static_cast<float>(goal_clear) &&
          unknown_[j] >= static_cast<float>(kUnknownClear) &&
          (best == k || cost_[j] < cost_[best])) {
        best = j;
      }
    }
  }
  return best;
}

point seen_reach::roomiest_near(const point& p, double radius) const {
  std::size_t pk = 0;
  if (!index_of(p, pk)) {
    return p;
  }
  const std::int64_t px = static_cast<std::int64_t>(pk) % w_,
                     py = static_cast<std::int64_t>(pk) / w_;
  const std::int64_t rc = static_cast<std::int64_t>(std::floor(radius / res_));
  std::size_t best = pk;
  float best_wall = cost_[pk] != kFar ? wall_[pk] : -1.0f;
  for (std::int64_t y = std::max<std::int64_t>(0, py - rc); y <= std::min(h_ - 1, py + rc); ++y) {
    for (std::int64_t x = std::max<std::int64_t>(0, px - rc); x <= std::min(w_ - 1, px + rc); ++x) {
      const std::size_t k = static_cast<std::size_t>(y * w_ + x);
      if (cost_[k] != kFar && wall_[k] > best_wall &&
          (x - px) * (x - px) + (y - py) * (y - py) <= rc * rc) {
        best = k;
        best_wall = wall_[k];
      }
    }
  }
  return best_wall < 0.0f ? p : centre_of(best);
}

bool seen_reach::cluster_in_sight(const point& p, const frontier_cluster& c, double radius,
                                  double share) const {
  std::size_t pk = 0;
  if (c.unknown.empty() || !index_of(p, pk) || cells_[pk] != kFree) {
    return false;
  }
  const double need = share * static_cast<double>(c.unknown.size());
  double got = 0.0;
  for (const point& q : c.unknown) {
    std::size_t qk = 0;
    if (distance(p, q) <= radius && index_of(q, qk) && clear_line(pk, qk) && ++got >= need) {
      return true;
    }
  }
  return got >= need;
}

std::vector<cell_index> seen_reach::unknown_in_sight(const point& p, double radius) const {
  std::vector<cell_index> out;
  std::size_t pk = 0;
  if (!index_of(p, pk) || cells_[pk] != kFree || !(radius > 0.0)) {
    return out;
  }
  const std::int64_t px = static_cast<std::int64_t>(pk) % w_,
                     py = static_cast<std::int64_t>(pk) / w_;
  const std::int64_t rc = static_cast<std::int64_t>(std::ceil(radius / res_));
  const double r2 = (radius / res_) * (radius / res_);
  const std::size_t w = static_cast<std::size_t>(w_);
  for (std::int64_t y = std::max<std::int64_t>(1, py - rc); y <= std::min(h_ - 2, py + rc); ++y) {
    for (std::int64_t x = std::max<std::int64_t>(1, px - rc); x <= std::min(w_ - 2, px + rc); ++x) {
      const std::size_t k = static_cast<std::size_t>(y * w_ + x);
      const double dx = static_cast<double>(x - px), dy = static_cast<double>(y - py);
      if (cells_[k] != kUnknown || dx * dx + dy * dy > r2 ||
          (cells_[k - 1] != kFree && cells_[k + 1] != kFree && cells_[k - w] != kFree &&
           cells_[k + w] != kFree) ||
          !clear_line(pk, k)) {
        continue;
      }
      out.push_back({x + lo_.x, y + lo_.y});
    }
  }
  return out;
}

bool seen_reach::frontier_in_sight(const point& p, double radius, std::size_t need) const {
  std::size_t pk = 0;
  if (!index_of(p, pk) || !(radius > 0.0)) {
    return false;
  }
  need = std::max<std::size_t>(need, 1);
  const std::int64_t px = static_cast<std::int64_t>(pk) % w_,
                     py = static_cast<std::int64_t>(pk) / w_;
  const std::int64_t rc = static_cast<std::int64_t>(std::ceil(radius / res_));
  const double r2 = (radius / res_) * (radius / res_);
  for (std::int64_t y = std::max<std::int64_t>(0, py - rc); y <= std::min(h_ - 1, py + rc); ++y) {
    for (std::int64_t x = std::max<std::int64_t>(0, px - rc); x <= std::min(w_ - 1, px + rc); ++x) {
      const double dx = static_cast<double>(x - px), dy = static_cast<double>(y - py);
      if (front_[static_cast<std::size_t>(y * w_ + x)] == 0 || dx * dx + dy * dy > r2) {
        continue;
      }
      const bool clear = clear_line(pk, static_cast<std::size_t>(y * w_ + x));
      if (clear && --need == 0) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace gap
}  // namespace tavo_maze_explorer

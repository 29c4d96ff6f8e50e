#include "tavo_maze_explorer/gap_goal_check.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tavo_maze_explorer {
namespace gap {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Whether the beam toward (gx, gy) (sensor frame) and its two neighbours all return more than
// `clearance` short of it and no more than `behind` before it.
bool just_behind_returns(const scan_view& scan, double gx, double gy, double clearance,
                         double behind) {
  const std::size_t n = scan.ranges == nullptr ? 0 : scan.ranges->size();
  const double inc = scan.angle_increment;
  if (n < 3 || !(behind > 0.0) || !(inc > 0.0) || !std::isfinite(scan.angle_min)) {
    return false;
  }
  const double d = std::hypot(gx, gy);
  const bool full = std::fabs(inc * static_cast<double>(n) - kTwoPi) < 1.5 * inc;
  double k = std::round((std::atan2(gy, gx) - scan.angle_min) / inc);
  if (full) {
    k -= std::floor(k / static_cast<double>(n)) * static_cast<double>(n);
  } else if (k < 1.0 || k > static_cast<double>(n) - 2.0) {
    return false;  // out of the field of view, or on its edge
  }
  const auto c = static_cast<std::size_t>(k);
  for (const std::size_t j : {(c + n - 1) % n, c % n, (c + 1) % n}) {
    const double r = static_cast<double>((*scan.ranges)[j]);
    if (!std::isfinite(r) || !(r < d - clearance) || !(r >= d - behind)) {
      return false;
    }
  }
  return true;
}

// A way that passes this near a return runs through the surface, not beside it: a way through the
// seen record keeps seen_pass (0.13 m) from the walls the record knows, a trail the robot's own
// half-width, and a 0.05 m cell holds a return anywhere in it (m).
constexpr double kOnSurface = 0.06;

}  // namespace

goal_check check_goal(const scan_view& scan, const pose& sensor, const point& goal,
                      const goal_check_params& params) {
  goal_check out;
  out.goal = goal;
  const double c = params.clearance;
  if (!finite(goal) || !std::isfinite(sensor.x) || !std::isfinite(sensor.y) ||
      !std::isfinite(sensor.yaw) || !(c > 0.0)) {
    return out;
  }
  const double cs = std::cos(sensor.yaw), sn = std::sin(sensor.yaw);
  const auto local = [&](const point& p) {
    const double dx = p.x - sensor.x, dy = p.y - sensor.y;
    return point{cs * dx + sn * dy, -sn * dx + cs * dy};
  };
  const point g = local(goal);
  if (disc_in_view_free(scan, g.x, g.y, c)) {
    out.verdict = goal_check::clear;
    return out;
  }
  const bool in_wall = free_radius(scan, g.x, g.y, c) < c;
  if (!in_wall && !just_behind_returns(scan, g.x, g.y, c, params.behind)) {
    out.verdict = goal_check::unseen;
    return out;
  }
  // Rings outward from the goal: the first ring with a free spot holds the nearest ones; of
  // those the one with the most room wins, so that a goal beside a wall's end is not moved to
  // a spot that only just fits.
  const double step = params.step > 0.0 ? params.step : 0.05;
  // Bounded like the parameter (at most 2 m), so that no shift makes the count overflow.
  const int rings = static_cast<int>(std::floor(std::min(params.shift, 10.0) / step + 1e-9));
  for (int ring = 1; ring <= rings; ++ring) {
    const double r = step * static_cast<double>(ring);
    const int n = std::max(8, static_cast<int>(std::ceil(kTwoPi * r / step)));
    bool found = false;
    double best_room = 0.0;
    for (int k = 0; k < n; ++k) {
      const double a = kTwoPi * static_cast<double>(k) / static_cast<double>(n);
      const point p{goal.x + r * std::cos(a), goal.y + r * std::sin(a)};
      const point q = local(p);
      if (!disc_in_view_free(scan, q.x, q.y, c)) {
        continue;
      }
      const double room = free_radius(scan, q.x, q.y, 2.0 * c);
      if (!found || room > best_room) {
        found = true;
        best_room = room;
        out.goal = p;
      }
    }
    if (found) {
      out.verdict = goal_check::moved;
      return out;
    }
  }
  // Past a wall with no free spot near: perhaps round a corner after all, for move_base to
  // judge.
  out.verdict = in_wall ? goal_check::blocked : goal_check::unseen;
  out.goal = goal;
  return out;
}

goal_check check_way(const scan_view& scan, const pose& sensor, const std::vector<point>& way,
                     const goal_check_params& params, double min_progress) {
  goal_check out;
  out.goal = way.empty() ? point{0.0, 0.0} : way.back();
  const double c = params.clearance;
  if (way.empty() || !std::isfinite(sensor.x) || !std::isfinite(sensor.y) ||
      !std::isfinite(sensor.yaw) || !(c > 0.0) ||
      !std::all_of(way.begin(), way.end(), [](const point& p) { return finite(p); })) {
    return out;
  }
  const double cs = std::cos(sensor.yaw), sn = std::sin(sensor.yaw);
  const auto local = [&](const point& p) {
    const double dx = p.x - sensor.x, dy = p.y - sensor.y;
    return point{cs * dx + sn * dy, -sn * dx + cs * dy};
  };
  const double step = params.step > 0.0 ? params.step : 0.05;
  // Samples every step along the way; the first clearance of it is where the robot stands,
  // which may be nearer a wall than a way would keep.
  std::vector<point> samples;
  double along = 0.0;
  double next = 0.0;
  bool met = false;
  for (std::size_t k = 0; k < way.size() && !met; ++k) {
    const point& a = k == 0 ? way[0] : way[k - 1];
    const point& b = way[k];
    const double len = distance(a, b);
    while (next <= along + len + 1e-12) {
      const double t = len > 0.0 ? (next - along) / len : 0.0;
      const point p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
      if (next >= c) {
        const point q = local(p);
        if (free_radius(scan, q.x, q.y, kOnSurface) < kOnSurface) {
          met = true;
          break;
        }
      }
      samples.push_back(p);
      next += step;
    }
    along += len;
  }
  if (!met) {
    out.verdict = goal_check::clear;
    return out;
  }
  // Back from the meeting: the farthest spot of the way that the laser shows free and that is
  // still a step on from where the robot stands.
  for (std::size_t k = samples.size(); k-- > 0;) {
    const point q = local(samples[k]);
    if (distance(samples[k], way[0]) >= min_progress && disc_in_view_free(scan, q.x, q.y, c)) {
      out.verdict = goal_check::moved;
      out.goal = samples[k];
      return out;
    }
  }
  out.verdict = goal_check::blocked;
  return out;
}

}  // namespace gap
}  // namespace tavo_maze_explorer

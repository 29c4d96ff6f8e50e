#include "tavo_maze_explorer/gap_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gap_detail.h"

namespace tavo_maze_explorer {
namespace gap {

using detail::is_full_turn;
using detail::near_clearance;
using detail::return_points;

namespace {

// No path may come nearer a return than this (m), however near the robot stands: a return
// this close is more likely the laser's own mount or a fault than a wall the robot skims.
constexpr double kNearFloor = 0.05;

}  // namespace

double distance(const point& a, const point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool finite(const point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

namespace detail {

double near_clearance(const scan_view& scan, const std::vector<double>& px,
                      const std::vector<double>& py, double c) {
  double nearest = kInf;
  for (std::size_t j = 0; j < px.size(); ++j) {
    nearest = std::min(nearest, std::hypot(px[j], py[j]));
  }
  if (!(nearest < c)) {
    return c;
  }
  const std::vector<float>& r = *scan.ranges;
  const std::size_t n = r.size();
  const bool wrap = is_full_turn(scan, n);
  const auto finite_return = [&](std::size_t k, point& out) {
    const float v = r[k];
    if (!std::isfinite(v)) {
      return false;
    }
    const double a = scan.angle_min + static_cast<double>(k) * scan.angle_increment;
    out = {static_cast<double>(v) * std::cos(a), static_cast<double>(v) * std::sin(a)};
    return true;
  };
  // Each run of -inf beams, bounded by finite returns on both sides.
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t before = (k + n - 1) % n;
    point a{0.0, 0.0};
    if (r[k] != -std::numeric_limits<float>::infinity() || (k == 0 && !wrap) ||
        !finite_return(before, a)) {
      continue;
    }
    std::size_t m = 1;
    while (m < n && r[(k + m) % n] == -std::numeric_limits<float>::infinity() &&
           (wrap || k + m < n)) {
      ++m;
    }
    point b{0.0, 0.0};
    if (m >= n || (!wrap && k + m >= n) || !finite_return((k + m) % n, b)) {
      continue;
    }
    // Distance from the sensor to the segment a-b.
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double f = len2 > 0.0 ? std::max(0.0, std::min(1.0, -(a.x * dx + a.y * dy) / len2)) : 0.0;
    nearest = std::min(nearest, std::hypot(a.x + f * dx, a.y + f * dy));
  }
  return std::max(std::min(c, kNearFloor), nearest - kNearSlack);
}

void return_points(const scan_view& scan, std::vector<double>& px, std::vector<double>& py) {
  const std::size_t n = scan.ranges->size();
  const double near_limit =
      std::isfinite(scan.range_min) && scan.range_min > 0.0 ? scan.range_min : 0.0;
  px.clear();
  py.clear();
  for (std::size_t k = 0; k < n; ++k) {
    const float r = (*scan.ranges)[k];
    if (std::isnan(r) || r == std::numeric_limits<float>::infinity()) {
      continue;
    }
    const double rr = std::isinf(r) ? near_limit : std::max(0.0, static_cast<double>(r));
    const double a = scan.angle_min + static_cast<double>(k) * scan.angle_increment;
    px.push_back(rr * std::cos(a));
    py.push_back(rr * std::sin(a));
  }
}

}  // namespace detail

double own_clearance(const scan_view& scan, double clearance) {
  const std::size_t n = scan.ranges == nullptr ? 0 : scan.ranges->size();
  const double c = std::max(0.0, clearance);
  if (n == 0 || !std::isfinite(scan.angle_min) || !std::isfinite(scan.angle_increment)) {
    return c;
  }
  std::vector<double> px, py;
  return_points(scan, px, py);
  return std::min(c, near_clearance(scan, px, py, c));
}

bool disc_seen(const scan_view& scan, double gx, double gy, double radius) {
  const std::size_t n = scan.ranges == nullptr ? 0 : scan.ranges->size();
  const double r2 = radius * radius;
  for (std::size_t j = 0; j < n; ++j) {
    const float r = (*scan.ranges)[j];
    if (r == std::numeric_limits<float>::infinity()) {
      continue;  // free up to range_max, which the goal never reaches
    }
    const double a = scan.angle_min + static_cast<double>(j) * scan.angle_increment;
    const double ux = std::cos(a), uy = std::sin(a);
    const double t = gx * ux + gy * uy;
    const double e = gx * uy - gy * ux;
    if (t <= 0.0 || e * e >= r2) {
      continue;
    }
    // The ray crosses the disc: it must come out on the far side before its return.
    const double leave = t + std::sqrt(r2 - e * e);
    const double range =
        std::isnan(r) ? 0.0 : (std::isinf(r) ? scan.range_min : static_cast<double>(r));
    if (!(range >= leave)) {
      return false;
    }
  }
  return true;
}

bool disc_in_view_free(const scan_view& scan, double gx, double gy, double radius) {
  const std::size_t n = scan.ranges == nullptr ? 0 : scan.ranges->size();
  const double d = std::hypot(gx, gy);
  const double inc = scan.angle_increment;
  if (n == 0 || !(radius > 0.0) || !(d > radius) || !(d + radius < scan.range_max) ||
      !(inc > 0.0) || !std::isfinite(scan.angle_min)) {
    return false;
  }
  const double a = std::atan2(gy, gx), w = std::asin(radius / d);
  const bool full = is_full_turn(scan, n);
  // Beam indices whose direction lies within w of a; a full turn wraps, a partial scan clips.
  double lo = std::ceil((a - w - scan.angle_min) / inc);
  double hi = std::floor((a + w - scan.angle_min) / inc);
  if (full) {
    const double shift = std::floor(lo / static_cast<double>(n)) * static_cast<double>(n);
    lo -= shift;
    hi -= shift;
  } else {
    lo = std::min(std::max(lo, 0.0), static_cast<double>(n));
    hi = std::min(std::max(hi, -1.0), static_cast<double>(n) - 1.0);
  }
  const double r2 = radius * radius;
  bool crossed = false;
  // Both bounds are finite and within a turn's beams here (lo >= 0), so they fit an integer.
  const auto first = static_cast<long long>(lo), last = static_cast<long long>(hi);
  for (long long kk = first; kk <= last; ++kk) {
    const auto j = static_cast<std::size_t>(kk) % n;
    const double aj = scan.angle_min + static_cast<double>(j) * inc;
    const double ux = std::cos(aj), uy = std::sin(aj);
    const double t = gx * ux + gy * uy, e = gx * uy - gy * ux;
    if (t <= 0.0 || e * e >= r2) {
      continue;
    }
    crossed = true;
    const float r = (*scan.ranges)[j];
    if (r == std::numeric_limits<float>::infinity()) {
      continue;  // free up to range_max, beyond the disc
    }
    if (!(static_cast<double>(r) >= t + std::sqrt(r2 - e * e))) {
      return false;  // NaN, a near return, or a return inside the disc
    }
  }
  return crossed;
}

double free_radius(const scan_view& scan, double gx, double gy, double cap) {
  const std::size_t n = scan.ranges == nullptr ? 0 : scan.ranges->size();
  double best = cap;
  for (std::size_t j = 0; j < n; ++j) {
    const float r = (*scan.ranges)[j];
    if (std::isnan(r) || r == std::numeric_limits<float>::infinity()) {
      continue;
    }
    const double range = std::isinf(r) ? scan.range_min : static_cast<double>(r);
    const double a = scan.angle_min + static_cast<double>(j) * scan.angle_increment;
    best = std::min(best, std::hypot(range * std::cos(a) - gx, range * std::sin(a) - gy));
  }
  return best;
}

}  // namespace gap
}  // namespace tavo_maze_explorer

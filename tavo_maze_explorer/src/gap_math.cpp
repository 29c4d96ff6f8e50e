#include "tavo_maze_explorer/gap_math.h"

#include "tavo_maze_explorer/seen_record.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace tavo_maze_explorer {
namespace gap {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Returns this close to the line of a surface lie on it (m). Half a 0.05 m map cell: a return
// a cell off the line may be the far wall of a side opening seen through a one-beam window.
constexpr double kSurfaceTolerance = 0.025;

double wrap_angle(double a) {
  a = std::fmod(a + kTwoPi / 2.0, kTwoPi);
  if (a < 0.0) {
    a += kTwoPi;
  }
  return a - kTwoPi / 2.0;
}

bool is_full_turn(const scan_view& scan, std::size_t n) {
  return std::fabs(std::fabs(scan.angle_increment) * static_cast<double>(n) - kTwoPi) <
         1.5 * std::fabs(scan.angle_increment);
}

}  // namespace

double distance(const point& a, const point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool finite(const point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// ---------------------------------------------------------------------------------------------
// Openings

namespace {

// Slack below the robot's own distance to the nearest return that a path may keep while the
// robot stands that near (m): rounding of the returns, and a beam a hair off parallel to the
// wall beside the robot.
constexpr double kNearSlack = 0.005;
// No path may come nearer a return than this (m), however near the robot stands: a return
// this close is more likely the laser's own mount or a fault than a wall the robot skims.
constexpr double kNearFloor = 0.05;

// The clearance a path needs from the returns (px, py) of `scan` when the sensor stands nearer
// than c to one of them: its distance to the nearest surface less kNearSlack, at least
// kNearFloor (c itself when that is smaller). c when every return lies at least c away. Returns
// nearer than range_min (-inf, placed at range_min) say only that something is nearer: the
// straight line between the returns on either side of such a run stands for that surface.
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

// The returns of the scan as points of the sensor frame (-inf at range_min; no return and NaN
// beams left out), as usable_depths places them.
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

}  // namespace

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

std::vector<double> usable_depths(const scan_view& scan, const opening_params& params) {
  const std::size_t n = scan.ranges == nullptr ? 0 : scan.ranges->size();
  std::vector<double> depth(n, 0.0);
  if (n == 0 || !std::isfinite(scan.angle_min) || !std::isfinite(scan.angle_increment) ||
      !std::isfinite(params.max_depth) || !(params.max_depth > 0.0)) {
    return depth;
  }
  const double c = std::max(0.0, params.clearance);
  const double near_limit =
      std::isfinite(scan.range_min) && scan.range_min > 0.0 ? scan.range_min : 0.0;
  // Returns as points in the sensor frame, and each beam's unit vector.
  std::vector<double> ux(n), uy(n), px, py;
  px.reserve(n);
  py.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double a = scan.angle_min + static_cast<double>(k) * scan.angle_increment;
    ux[k] = std::cos(a);
    uy[k] = std::sin(a);
    const float r = (*scan.ranges)[k];
    if (std::isnan(r) || r == std::numeric_limits<float>::infinity()) {
      continue;
    }
    // -inf: something nearer than the laser measures; put it at range_min.
    const double rr = std::isinf(r) ? near_limit : std::max(0.0, static_cast<double>(r));
    px.push_back(rr * ux[k]);
    py.push_back(rr * uy[k]);
  }
  const double free_max = std::isfinite(scan.range_max) ? scan.range_max : params.max_depth;
  // A robot standing nearer than c to a return must not be boxed in by where it stands: the
  // path may then keep the distance the robot has now (a little less, for rounding) instead
  // of c. Standing at least c from every return, c holds unchanged.
  const double need = params.own_distance ? std::min(c, near_clearance(scan, px, py, c)) : c;
  for (std::size_t k = 0; k < n; ++k) {
    const float r = (*scan.ranges)[k];
    if (std::isnan(r) || r == -std::numeric_limits<float>::infinity()) {
      continue;
    }
    double d = std::isinf(r) ? free_max - params.margin : static_cast<double>(r) - params.margin;
    d = std::min(d, params.max_depth);
    for (std::size_t j = 0; j < px.size() && d > c; ++j) {
      const double t = px[j] * ux[k] + py[j] * uy[k];
      if (t <= 0.0) {
        continue;  // behind the sensor: never within c of the path beyond c
      }
      const double e = std::fabs(px[j] * uy[k] - py[j] * ux[k]);
      if (e >= need) {
        continue;
      }
      const double enter = t - std::sqrt(need * need - e * e);
      if (enter <= c) {
        // Within c of the path's start: nothing beyond c is clear.
        d = 0.0;
      } else {
        d = std::min(d, enter);
      }
    }
    depth[k] = d > c ? d : 0.0;
  }
  return depth;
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

namespace {

// A usable return of beam k (wrapped), as a point of the sensor frame; false for none, NaN, or
// one at range_max (a laser reporting range_max for no return).
bool return_of(const scan_view& scan, std::ptrdiff_t k, point& out) {
  const auto sn = static_cast<std::ptrdiff_t>(scan.ranges->size());
  const auto j = static_cast<std::size_t>(((k % sn) + sn) % sn);
  const float v = (*scan.ranges)[j];
  const double far = std::isfinite(scan.range_max) ? scan.range_max - 1e-3 : kInf;
  if (std::isnan(v) || v == std::numeric_limits<float>::infinity() ||
      static_cast<double>(v) >= far) {
    return false;
  }
  const double r = std::isinf(v)
                       ? std::max(0.0, std::isfinite(scan.range_min) ? scan.range_min : 0.0)
                       : static_cast<double>(v);
  const double a = scan.angle_min + static_cast<double>(j) * scan.angle_increment;
  out = {r * std::cos(a), r * std::sin(a)};
  return true;
}

// Whether the returns of beams k and k + 1 (both usable) are an occlusion edge: more than
// `jump` apart, and the farther one not on the continuation of the surface the nearer one lies
// on (the line through it and its other neighbour). A wall seen at a grazing angle spreads its
// returns far apart, yet its rays skim it and leave nothing behind it unseen.
bool edge_between(const scan_view& scan, std::ptrdiff_t k, const point& pk, const point& pj,
                  double jump) {
  if (distance(pk, pj) <= jump) {
    return false;
  }
  const bool k_near = std::hypot(pk.x, pk.y) < std::hypot(pj.x, pj.y);
  const point& near = k_near ? pk : pj;
  const point& far = k_near ? pj : pk;
  point outer{0.0, 0.0};
  if (!return_of(scan, k_near ? k - 1 : k + 2, outer)) {
    return true;
  }
  const double dx = near.x - outer.x, dy = near.y - outer.y;
  const double len = std::hypot(dx, dy);
  if (len < 1e-6) {
    return true;
  }
  // Perpendicular distance of the far return from that surface, and that it lies ahead.
  const double along = ((far.x - near.x) * dx + (far.y - near.y) * dy) / len;
  const double off = std::fabs((far.x - near.x) * dy - (far.y - near.y) * dx) / len;
  return !(along > 0.0 && off <= kSurfaceTolerance);
}

}  // namespace

bool sector_reveals(const scan_view& scan, std::ptrdiff_t first, std::ptrdiff_t last, double jump) {
  const std::size_t n = scan.ranges == nullptr ? 0 : scan.ranges->size();
  if (n == 0 || !std::isfinite(scan.angle_min) || !std::isfinite(scan.angle_increment)) {
    return true;  // nothing known: anything may be there
  }
  const auto sn = static_cast<std::ptrdiff_t>(n);
  const bool wrap = is_full_turn(scan, n);
  if (last < first) {
    last += sn;  // a sector across the seam
  }
  if (!wrap && (first < 0 || last >= sn)) {
    return true;
  }
  bool have_prev = false;
  point prev{0.0, 0.0};
  for (std::ptrdiff_t i = first; i <= last && i - first < sn; ++i) {
    point here{0.0, 0.0};
    if (!return_of(scan, i, here)) {
      return true;  // no return, or an unusable beam
    }
    if (have_prev && edge_between(scan, i - 1, prev, here, jump)) {
      return true;
    }
    prev = here;
    have_prev = true;
  }
  return false;
}

std::vector<point> occlusion_points(const scan_view& scan, double jump) {
  std::vector<point> out;
  const std::size_t n = scan.ranges == nullptr ? 0 : scan.ranges->size();
  if (n < 2 || !(jump > 0.0) || !std::isfinite(scan.angle_min) ||
      !std::isfinite(scan.angle_increment)) {
    return out;
  }
  const bool wrap = is_full_turn(scan, n);
  const auto sn = static_cast<std::ptrdiff_t>(n);
  for (std::ptrdiff_t k = 0; k + (wrap ? 0 : 1) < sn; ++k) {
    point pk{0.0, 0.0}, pj{0.0, 0.0};
    if (!return_of(scan, k, pk) || !return_of(scan, k + 1, pj) ||
        !edge_between(scan, k, pk, pj, jump)) {
      continue;
    }
    // Where the shadow starts: on the longer beam, as far out as the shorter one's return.
    const double rk = std::hypot(pk.x, pk.y), rj = std::hypot(pj.x, pj.y);
    const point& longer = rk < rj ? pj : pk;
    const double f = std::min(rk, rj) / std::max(rk, rj);
    out.push_back({f * longer.x, f * longer.y});
  }
  return out;
}

namespace {
// find_openings() from the usable depths of the scan's beams (usable_depths() with the same
// params): the planner has them already.
std::vector<opening> openings_of(const scan_view& scan, const opening_params& params,
                                 const std::vector<double>& depth);
}  // namespace

std::vector<opening> find_openings(const scan_view& scan, const opening_params& params) {
  return openings_of(scan, params, usable_depths(scan, params));
}

namespace {

std::vector<opening> openings_of(const scan_view& scan, const opening_params& params,
                                 const std::vector<double>& depth) {
  std::vector<opening> out;
  const std::size_t n = depth.size();
  if (n == 0 || scan.ranges == nullptr || scan.ranges->size() != n) {
    return out;
  }
  const double min_depth = std::max(params.min_depth, 0.0);
  auto usable = [&](std::size_t k) { return depth[k] > 0.0 && depth[k] >= min_depth; };
  // A scan that closes the full turn joins its last run with its first.
  const bool full_turn = is_full_turn(scan, n);
  std::size_t begin = 0;
  if (full_turn && usable(0) && usable(n - 1)) {
    // Start the sweep at the first unusable beam, so that no run is cut by the seam.
    while (begin < n && usable(begin)) {
      ++begin;
    }
    if (begin == n) {
      begin = 0;  // usable all around: one run over the whole turn
    }
  }
  const double step = std::fabs(scan.angle_increment);
  const double width_limit = params.max_width > step ? params.max_width : step;
  auto emit = [&](std::size_t first, std::size_t count) {
    const std::size_t parts = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::ceil(static_cast<double>(count) * step / width_limit)));
    for (std::size_t p = 0; p < parts; ++p) {
      const std::size_t a = p * count / parts, b = (p + 1) * count / parts;  // [a, b)
      if (b <= a) {
        continue;
      }
      const double middle = 0.5 * static_cast<double>(a + b - 1);
      std::size_t best = a;
      for (std::size_t q = a; q < b; ++q) {
        const double dq = depth[(first + q) % n], db = depth[(first + best) % n];
        if (dq > db + 1e-9 ||
            (std::fabs(dq - db) <= 1e-9 && std::fabs(static_cast<double>(q) - middle) <
                                               std::fabs(static_cast<double>(best) - middle))) {
          best = q;
        }
      }
      const std::size_t beam = (first + best) % n;
      const double angle = scan.angle_min + static_cast<double>(beam) * scan.angle_increment;
      // Past the end of a wall its far side is hidden from the laser: pull the goal back until
      // the whole disc of `clearance` around it has been seen free.
      double d = depth[beam];
      while (d >= min_depth &&
             !disc_seen(scan, d * std::cos(angle), d * std::sin(angle), params.clearance)) {
        d -= 0.05;
      }
      if (d >= min_depth && d > 0.0) {
        out.push_back({(first + a) % n, (first + b - 1) % n, beam, angle, d, true});
      }
    }
  };
  std::size_t k = 0;
  while (k < n) {
    const std::size_t idx = (begin + k) % n;
    if (!usable(idx)) {
      ++k;
      continue;
    }
    std::size_t count = 0;
    while (k + count < n && usable((begin + k + count) % n)) {
      ++count;
    }
    emit(idx, count);
    k += count;
  }
  if (!(params.jump > 0.0) || out.empty()) {
    return out;
  }
  const std::vector<point> shadows = occlusion_points(scan, params.jump);
  for (opening& o : out) {
    const auto lo = static_cast<std::ptrdiff_t>(o.first) - 1;
    auto hi = static_cast<std::ptrdiff_t>(o.last) + 1;
    if (o.last < o.first) {
      hi += static_cast<std::ptrdiff_t>(n);  // across the seam
    }
    o.reveals = sector_reveals(scan, lo, hi, params.jump);
  }
  // An edge among beams that hold no goal (a corner too close to pass) hides what a goal near
  // it will see; one that no goal is near goes to the opening whose way passes closest, which
  // the robot drives looking. So every shadow of the scan has an opening that answers for it.
  for (const point& q : shadows) {
    bool claimed = false;
    std::size_t closest = out.size();
    double closest_d = kInf;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const point g{out[i].depth * std::cos(out[i].angle), out[i].depth * std::sin(out[i].angle)};
      if (distance(q, g) <= params.reach) {
        out[i].reveals = true;
        claimed = true;
      }
      // Distance from q to the segment from the sensor to the goal.
      const double t = std::max(
          0.0, std::min(out[i].depth, q.x * std::cos(out[i].angle) + q.y * std::sin(out[i].angle)));
      const double d =
          std::hypot(q.x - t * std::cos(out[i].angle), q.y - t * std::sin(out[i].angle));
      if (d < closest_d) {
        closest_d = d;
        closest = i;
      }
    }
    if (!claimed && closest < out.size()) {
      out[closest].reveals = true;
    }
  }
  return out;
}

}  // namespace

bool step_away(const scan_view& scan, const opening_params& params, double max_step, point& out) {
  const std::size_t n = scan.ranges == nullptr ? 0 : scan.ranges->size();
  const double c = params.clearance;
  if (n == 0 || !std::isfinite(scan.angle_min) || !std::isfinite(scan.angle_increment) ||
      !(c > 0.0) || !std::isfinite(c) || !(max_step > 0.0) || !std::isfinite(max_step) ||
      !std::isfinite(params.max_depth)) {
    return false;
  }
  std::vector<double> px, py;
  return_points(scan, px, py);
  const double need = near_clearance(scan, px, py, c);
  if (!(need < c)) {
    return false;  // not near anything: the scan's openings are all there is
  }
  const double free_max = std::isfinite(scan.range_max) ? scan.range_max : params.max_depth;
  // Every few beams is enough to tell a way out: about 90 directions (4 degrees apart).
  const std::size_t stride = std::max<std::size_t>(1, n / 90);
  // Whether a straight way at least min_depth long leads from q to where a goal may lie: a
  // point `margin` short of a beam's return, the laser's disc of c around it seen free, the way
  // keeping c from every return (as much as q itself has near its start).
  const auto way_out = [&](double qx, double qy, double room) {
    const double cq = std::min(c, room - kNearSlack);
    for (std::size_t k = 0; k < n; k += stride) {
      const float r = (*scan.ranges)[k];
      if (std::isnan(r) || r == -std::numeric_limits<float>::infinity()) {
        continue;
      }
      const double along =
          std::min(params.max_depth, (std::isinf(r) ? free_max : static_cast<double>(r)) -
                                         std::max(params.margin, 0.0));
      const double a = scan.angle_min + static_cast<double>(k) * scan.angle_increment;
      const double gx = along * std::cos(a), gy = along * std::sin(a);
      const double dx = gx - qx, dy = gy - qy, len = std::hypot(dx, dy);
      if (!(along > 0.0) || len < params.min_depth) {
        continue;
      }
      bool clear = true;
      for (std::size_t j = 0; j < px.size() && clear; ++j) {
        const double f =
            std::max(0.0, std::min(len, ((px[j] - qx) * dx + (py[j] - qy) * dy) / len));
        clear = std::hypot(px[j] - qx - f * dx / len, py[j] - qy - f * dy / len) >= cq;
      }
      if (clear && disc_seen(scan, gx, gy, c)) {
        return true;
      }
    }
    return false;
  };
  constexpr double kStep = 0.05;  // m between the points tried along a beam
  constexpr double kGain = 0.02;  // m a step must gain on where the sensor stands
  // m, the shortest step: move_base counts a goal within its xy tolerance (0.1 m by default) as
  // reached, and a shorter step would leave the robot where it stands.
  constexpr double kMinStep = 0.15;
  const double now = need + kNearSlack;  // about where the sensor stands from the nearest return
  // Best so far: a point with a way out first, then the most room (not just the clearance: a
  // pocket may leave the robot c from every return yet with no straight way out), then the
  // shortest step.
  bool best_way = false;
  double best_free = now + kGain, best_s = kInf;
  bool found = false;
  for (std::size_t k = 0; k < n; k += stride) {
    const float r = (*scan.ranges)[k];
    if (std::isnan(r) || r == -std::numeric_limits<float>::infinity()) {
      continue;
    }
    const double a = scan.angle_min + static_cast<double>(k) * scan.angle_increment;
    const double ux = std::cos(a), uy = std::sin(a);
    // How far along the beam the path keeps `need` from every return (its own included).
    double clear = std::min(max_step, std::isinf(r) ? kInf : static_cast<double>(r));
    for (std::size_t j = 0; j < px.size(); ++j) {
      const double t = px[j] * ux + py[j] * uy;
      const double e = std::fabs(px[j] * uy - py[j] * ux);
      if (t > 0.0 && e < need) {
        clear = std::min(clear, t - std::sqrt(need * need - e * e));
      }
    }
    for (int i = 0; kMinStep + static_cast<double>(i) * kStep <= clear; ++i) {
      const double s = kMinStep + static_cast<double>(i) * kStep;
      const double room = free_radius(scan, s * ux, s * uy, max_step);
      if (room < now + kGain) {
        continue;
      }
      const bool way = way_out(s * ux, s * uy, room);
      const bool better =
          (way && !best_way) ||
          (way == best_way && (room > best_free + 1e-9 || (room > best_free - 1e-9 && s < best_s)));
      if (better) {
        best_way = way;
        best_free = room;
        best_s = s;
        out = {s * ux, s * uy};
        found = true;
      }
    }
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// Trail

trail::trail(double cell) : cell_(cell > 1e-3 && std::isfinite(cell) ? cell : 0.5) {}

std::int64_t trail::cell_of(double v) const {
  // Clamped so that a far-off query cannot overflow the key.
  const double c = std::floor(v / cell_);
  return static_cast<std::int64_t>(std::max(-1.0e9, std::min(1.0e9, c)));
}

bool trail::add(const point& p, double spacing) {
  if (!finite(p)) {
    return false;
  }
  if (!points_.empty() && distance(points_.back(), p) < spacing) {
    return false;
  }
  if (points_.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  grid_[key(cell_of(p.x), cell_of(p.y))].push_back(static_cast<std::uint32_t>(points_.size()));
  points_.push_back(p);
  return true;
}

double trail::nearest_distance(const point& q, double cap) const {
  if (!finite(q)) {
    return cap;
  }
  double best2 = cap * cap;
  bool found = false;
  for_each_within(q, cap, [&](std::size_t k) {
    const double dx = points_[k].x - q.x, dy = points_[k].y - q.y;
    const double d2 = dx * dx + dy * dy;
    if (d2 < best2) {
      best2 = d2;
      found = true;
    }
  });
  return found ? std::sqrt(best2) : cap;
}

std::size_t trail::nearest_index(const point& q, double radius) const {
  std::size_t best = points_.size();
  double best2 = std::numeric_limits<double>::infinity();
  if (!finite(q)) {
    return best;
  }
  for_each_within(q, radius, [&](std::size_t k) {
    const double dx = points_[k].x - q.x, dy = points_[k].y - q.y;
    const double d2 = dx * dx + dy * dy;
    if (d2 < best2 || (d2 == best2 && k > best)) {
      best2 = d2;
      best = k;
    }
  });
  return best;
}

bool blacklist::contains(const point& p) const {
  return std::any_of(zones_.begin(), zones_.end(),
                     [&](const zone& z) { return distance(z.centre, p) < z.radius; });
}

// ---------------------------------------------------------------------------------------------
// Routes

std::vector<point> trail_route(const trail& t, std::size_t from, std::size_t to, double link,
                               const blacklist& avoid) {
  std::vector<point> out;
  for (const std::size_t k : trail_route_indices(t, from, to, link, avoid)) {
    out.push_back(t[k]);
  }
  return out;
}

std::vector<std::size_t> trail_route_indices(const trail& t, std::size_t from, std::size_t to,
                                             double link, const blacklist& avoid) {
  const std::size_t n = t.size();
  if (from >= n || to >= n) {
    return {};
  }
  if (from == to) {
    return {from};
  }
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> dist(n, inf);
  std::vector<std::size_t> prev(n, n);
  using item = std::pair<double, std::size_t>;
  std::priority_queue<item, std::vector<item>, std::greater<item>> open;
  dist[from] = 0.0;
  open.push({0.0, from});
  auto relax = [&](std::size_t u, std::size_t v) {
    if (v == u || v >= n || avoid.contains(t[v])) {
      return;
    }
    const double nd = dist[u] + distance(t[u], t[v]);
    if (nd < dist[v]) {
      dist[v] = nd;
      prev[v] = u;
      open.push({nd, v});
    }
  };
  while (!open.empty()) {
    const double d = open.top().first;
    const std::size_t u = open.top().second;
    open.pop();
    if (d > dist[u]) {
      continue;
    }
    if (u == to) {
      break;
    }
    if (u > 0) {
      relax(u, u - 1);
    }
    relax(u, u + 1);
    t.for_each_within(t[u], link, [&](std::size_t v) { relax(u, v); });
  }
  if (!std::isfinite(dist[to])) {
    return {};
  }
  std::vector<std::size_t> out;
  for (std::size_t v = to; v != n; v = prev[v]) {
    out.push_back(v);
    if (v == from) {
      break;
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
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

double polyline_length(const std::vector<point>& line) {
  double s = 0.0;
  for (std::size_t k = 1; k < line.size(); ++k) {
    s += distance(line[k - 1], line[k]);
  }
  return s;
}

point point_along(const std::vector<point>& line, double s) {
  if (line.empty()) {
    return {0.0, 0.0};
  }
  if (!(s > 0.0)) {
    return line.front();
  }
  for (std::size_t k = 1; k < line.size(); ++k) {
    const double seg = distance(line[k - 1], line[k]);
    if (s <= seg && seg > 0.0) {
      const double f = s / seg;
      return {line[k - 1].x + f * (line[k].x - line[k - 1].x),
              line[k - 1].y + f * (line[k].y - line[k - 1].y)};
    }
    s -= seg;
  }
  return line.back();
}

// ---------------------------------------------------------------------------------------------
// Planner

goal_result result_of(const std::string& outcome) {
  if (outcome == "SUCCEEDED" || outcome == "HANDED_OVER") {
    return goal_result::succeeded;
  }
  if (outcome == "ABORTED") {
    return goal_result::aborted;
  }
  if (outcome == "REJECTED") {
    return goal_result::failed;
  }
  if (outcome == "TIMEOUT" || outcome == "PREEMPTED" || outcome == "RECALLED" ||
      outcome == "LOST") {
    return goal_result::timed_out;
  }
  return goal_result::other;
}

planner::planner(const planner_params& params)
    : params_(params), trail_(std::max(0.25, params.novelty_radius)) {}

bool planner::is_new(const point& p, double radius) const {
  return finite(p) && trail_.nearest_distance(p, radius + 1e-9) > radius && !blacklist_.contains(p);
}

void planner::observe(const pose& robot, const pose& sensor, const scan_view& scan) {
  trail_.add({robot.x, robot.y}, params_.trail_spacing);
  last_new_.clear();
  unanswered_.clear();
  if (!std::isfinite(sensor.x) || !std::isfinite(sensor.y) || !std::isfinite(sensor.yaw)) {
    return;
  }
  seen_.record->look(sensor, scan, params_.seen_cap);
  if (scan.ranges != nullptr && !scan.ranges->empty()) {
    full_turn_ = is_full_turn(scan, scan.ranges->size());
  }
  depths_ = usable_depths(scan, params_.openings);
  const std::vector<opening> found = openings_of(scan, params_.openings, depths_);
  const std::size_t seen_from = trail_.empty() ? 0 : trail_.size() - 1;
  struct candidate {
    point goal;
    double yaw;
    double radius;
    bool reveals;
  };
  std::vector<candidate> fresh;
  for (const opening& o : found) {
    const double yaw = wrap_angle(sensor.yaw + o.angle);
    const point g{sensor.x + o.depth * std::cos(yaw), sensor.y + o.depth * std::sin(yaw)};
    // The free radius halfway out: goals lie near walls by construction, the way to them
    // tells how open the place is.
    const double half = 0.5 * o.depth;
    const double free = free_radius(scan, half * std::cos(o.angle), half * std::sin(o.angle), 4.0);
    // At most half the goal's distance: where the laser sees no wall at all, the goal must
    // still count as new from where the robot stands.
    const double radius =
        std::max(params_.novelty_radius, std::min(params_.room_scale * free, half));
    if (is_new(g, radius)) {
      fresh.push_back({g, yaw, radius, o.reveals});
    }
  }
  if (params_.openings.jump > 0.0 && !fresh.empty()) {
    // A shadow away from the trail that no new opening's goal is near goes to the new opening
    // whose straight way passes closest: find_openings() may have given it to one the robot
    // has visited, and then nothing would ever look behind it.
    const double c = std::cos(sensor.yaw), s = std::sin(sensor.yaw);
    for (const point& local : occlusion_points(scan, params_.openings.jump)) {
      const point q{sensor.x + c * local.x - s * local.y, sensor.y + s * local.x + c * local.y};
      if (!is_new(q, params_.novelty_radius)) {
        continue;
      }
      bool claimed = false;
      std::size_t closest = 0;
      double closest_d = kInf;
      for (std::size_t i = 0; i < fresh.size(); ++i) {
        const point& g = fresh[i].goal;
        claimed = claimed || (fresh[i].reveals && distance(q, g) <= params_.openings.reach);
        const double len = distance({sensor.x, sensor.y}, g);
        const double ux = len > 0.0 ? (g.x - sensor.x) / len : 0.0;
        const double uy = len > 0.0 ? (g.y - sensor.y) / len : 0.0;
        const double t =
            std::max(0.0, std::min(len, (q.x - sensor.x) * ux + (q.y - sensor.y) * uy));
        const double d = std::hypot(q.x - sensor.x - t * ux, q.y - sensor.y - t * uy);
        if (d < closest_d) {
          closest_d = d;
          closest = i;
        }
      }
      if (!claimed) {
        fresh[closest].reveals = true;
        if (closest_d > params_.openings.reach) {
          // That opening's way passes too far off to look behind the edge: only a view from
          // elsewhere can, and the goal the robot is on its way to may be that view.
          unanswered_.push_back(q);
        }
      }
    }
  }
  settle_quiet(sensor, scan);
  std::vector<point> fresh_goals;
  fresh_goals.reserve(fresh.size());
  for (const candidate& f : fresh) {
    fresh_goals.push_back(f.goal);
  }
  observe_narrow(sensor, scan, fresh_goals);
  for (const candidate& f : fresh) {
    const point& g = f.goal;
    if (f.reveals) {
      last_new_.push_back({g, f.yaw, seen_from, f.radius});
    }
    // One entry per place: a fresh view of a stacked opening replaces it where it is no less
    // novel (the old goal may have been seen from afar, and the trail has come closer since).
    // Openings that reveal nothing wait on a stack of their own, for the end: the scan's view
    // of a place can be wrong (a side opening seen through a window of one beam), and the run
    // must not end with such a place unvisited.
    const point from{sensor.x, sensor.y};
    const auto close_to_g = [&](const point& p) {
      return distance(p, g) <= params_.novelty_radius;
    };
    if (!f.reveals && params_.settle > 0.0 &&
        std::any_of(settled_.begin(), settled_.end(), close_to_g)) {
      continue;
    }
    std::vector<stacked_opening>& into = f.reveals ? stack_ : quiet_;
    const double cap = 2.0 * params_.novelty_radius;
    const auto near = std::find_if(into.begin(), into.end(),
                                   [&](const stacked_opening& st) { return close_to_g(st.goal); });
    if (near == into.end()) {
      into.push_back({g, f.yaw, seen_from, f.radius, from});
      continue;
    }
    if (!f.reveals && params_.settle > 0.0 && distance(near->view, from) >= params_.settle) {
      // Empty from a second place as well: nothing to drive there for.
      settled_.push_back(near->goal);
      quiet_.erase(near);
      continue;
    }
    if (trail_.nearest_distance(g, cap) >= trail_.nearest_distance(near->goal, cap)) {
      *near = {g, f.yaw, seen_from, f.radius, near->view};
    }
  }
}

namespace {

// Whether the straight way from the sensor along `angle` to `depth` passes between two returns
// on opposite sides of it less than 2 x c apart, each nearer the way than c: a throat that no
// way keeping c passes. A way that c stops by one wall or corner alone (hugging a wall, cutting
// a corner) has a wider way beside it that the ordinary openings take. (px, py): the scan's
// returns, from return_points().
bool passes_throat(const std::vector<double>& px, const std::vector<double>& py, double angle,
                   double depth, double c) {
  const double ux = std::cos(angle), uy = std::sin(angle);
  std::vector<point> left, right;
  for (std::size_t j = 0; j < px.size(); ++j) {
    const double t = px[j] * ux + py[j] * uy;
    const double e = px[j] * uy - py[j] * ux;  // > 0: right of the way
    if (t > 0.0 && t < depth && std::fabs(e) < c) {
      (e > 0.0 ? right : left).push_back({px[j], py[j]});
    }
  }
  for (const point& l : left) {
    for (const point& r : right) {
      if (distance(l, r) < 2.0 * c) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void planner::observe_narrow(const pose& sensor, const scan_view& scan,
                             const std::vector<point>& fresh) {
  if (!(params_.narrow > 0.0) || !(params_.narrow < params_.openings.clearance)) {
    return;
  }
  opening_params tight = params_.openings;
  tight.clearance = params_.narrow;
  const std::vector<opening> found = find_openings(scan, tight);
  if (found.empty()) {
    return;
  }
  const std::vector<double>& normal = depths_;  // observe() has just filled it for this scan
  const double c = params_.openings.clearance;
  const double r = params_.novelty_radius;
  const double cap = 2.0 * r;
  constexpr double kPullBack = 0.05;  // m a goal moves back along its beam per try, as for others
  const std::size_t seen_from = trail_.empty() ? 0 : trail_.size() - 1;
  const point from{sensor.x, sensor.y};
  // The scan's returns, turned into points once per look and only when an opening gets as far
  // as the throat test.
  std::vector<double> px, py;
  bool have_points = false;
  const auto throat = [&](double angle, double depth) {
    if (!have_points) {
      return_points(scan, px, py);
      have_points = true;
    }
    return passes_throat(px, py, angle, depth, c);
  };
  for (const opening& o : found) {
    // Only a way that leads a novelty radius past where the normal clearance stops it on the
    // same beam: short of that, the ordinary openings and the trail answer for the place.
    // The throat test first, on the whole way: it fails for most openings and costs less than
    // pulling the goal back (a way to a nearer goal passes no throat the whole way does not).
    if (!o.reveals || o.beam >= normal.size() || o.depth < normal[o.beam] + r ||
        !throat(o.angle, o.depth)) {
      continue;
    }
    // Only the way is narrow: the goal itself keeps the normal clearance (pulled back along its
    // beam until the laser has seen that disc free), or the robot would stop in the throat.
    const double ca = std::cos(o.angle), sa = std::sin(o.angle);
    double d = o.depth;
    while (d >= normal[o.beam] + r &&
           !(disc_seen(scan, d * ca, d * sa, c) && free_radius(scan, d * ca, d * sa, c) >= c)) {
      d -= kPullBack;
    }
    if (d < normal[o.beam] + r || !throat(o.angle, d)) {
      continue;
    }
    const double yaw = wrap_angle(sensor.yaw + o.angle);
    const point g{sensor.x + d * std::cos(yaw), sensor.y + d * std::sin(yaw)};
    if (!is_new(g, r)) {
      continue;
    }
    const auto near_g = [&](const point& p) { return distance(p, g) <= r; };
    const auto near_entry = [&](const stacked_opening& st) { return near_g(st.goal); };
    if (std::any_of(fresh.begin(), fresh.end(), near_g) ||
        std::any_of(stack_.begin(), stack_.end(), near_entry) ||
        std::any_of(quiet_.begin(), quiet_.end(), near_entry)) {
      continue;  // an ordinary opening leads there
    }
    const auto near = std::find_if(narrow_.begin(), narrow_.end(), near_entry);
    if (near == narrow_.end()) {
      narrow_.push_back({g, yaw, seen_from, r, from, true});
    } else if (trail_.nearest_distance(g, cap) >= trail_.nearest_distance(near->goal, cap)) {
      *near = {g, yaw, seen_from, r, from, true};
    }
  }
}

void planner::settle_quiet(const pose& sensor, const scan_view& scan) {
  if (!(params_.settle > 0.0)) {
    return;
  }
  // A quiet opening whose place a view from elsewhere shows free as well has nothing behind it
  // that this view could not see either: the openings of this view stand for what it hides.
  const double c = std::cos(sensor.yaw), s = std::sin(sensor.yaw);
  const point from{sensor.x, sensor.y};
  for (std::size_t k = 0; k < quiet_.size();) {
    const stacked_opening& q = quiet_[k];
    const double dx = q.goal.x - sensor.x, dy = q.goal.y - sensor.y;
    if (distance(q.view, from) >= params_.settle &&
        disc_in_view_free(scan, c * dx + s * dy, -s * dx + c * dy, params_.openings.clearance)) {
      settled_.push_back(q.goal);
      quiet_.erase(quiet_.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
  }
}

std::size_t planner::strike_near(const point& p) const {
  return static_cast<std::size_t>(
      std::find_if(strikes_.begin(), strikes_.end(),
                   [&](const strike& k) { return distance(k.at, p) < params_.blacklist_radius; }) -
      strikes_.begin());
}

bool planner::deferred(const point& p) const { return strike_near(p) < strikes_.size(); }

void planner::defer(const point& g, bool opening) {
  // The opening the robot was after goes to the bottom of the stack: an opening goal's own
  // entry (observe() keeps one within the novelty radius), or the target of the route when a
  // leg of the way back was aborted.
  std::vector<stacked_opening> moved;
  if (opening) {
    const auto mid = std::stable_partition(
        stack_.begin(), stack_.end(),
        [&](const stacked_opening& s) { return distance(s.goal, g) <= params_.novelty_radius; });
    moved.assign(stack_.begin(), mid);
    stack_.erase(stack_.begin(), mid);
  } else if (!stack_.empty()) {
    moved.push_back(stack_.back());
    stack_.pop_back();
  }
  stack_.insert(stack_.begin(), moved.begin(), moved.end());
}

void planner::drop_near(const point& p, double radius) {
  for (std::vector<stacked_opening>* v : {&stack_, &quiet_, &narrow_}) {
    v->erase(std::remove_if(v->begin(), v->end(),
                            [&](const stacked_opening& s) { return distance(s.goal, p) < radius; }),
             v->end());
  }
}

planned_goal planner::next(const pose& robot, const pose& sensor, const scan_view& scan) {
  observe(robot, sensor, scan);
  planned_goal out;
  frontier_target_ = false;
  if (!last_new_.empty()) {
    // Most novel first, deferred places aside; among equals (within `tie`) the one that needs the
    // least turn from the robot's heading, the left one of two equal turns. Going on straight
    // keeps the robot moving: the hand-over to the next opening (near_goal()) saves no stop when
    // the robot must turn on the spot, and a straight corridor ahead is seen farther.
    const double cap = 2.0 * params_.novelty_radius;
    std::size_t best = 0;
    double best_score = -1.0, best_turn = 0.0;
    bool any = false;
    for (std::size_t k = 0; k < last_new_.size(); ++k) {
      const stacked_opening& s = last_new_[k];
      if (deferred(s.goal) || !worth(s.goal)) {
        continue;  // waits on the stack behind the others, or nothing left to see there
      }
      const double score = trail_.nearest_distance(s.goal, cap);
      const double turn = wrap_angle(s.yaw - robot.yaw);
      const double less = std::fabs(best_turn) - std::fabs(turn);  // rad less turn than the best
      if (!any || score > best_score + params_.tie ||
          (score > best_score - params_.tie &&
           (less > 1e-9 || (less > -1e-9 && turn > best_turn)))) {
        best = k;
        best_score = any ? std::max(score, best_score) : score;
        best_turn = turn;
        any = true;
      }
    }
    if (any) {
      out.kind = planned_goal::opening_goal;
      out.goal = last_new_[best].goal;
      out.yaw = last_new_[best].yaw;
      route_valid_ = false;
    }
  }
  if (out.kind == planned_goal::none && !near_opening(robot, sensor, scan, out) &&
      !route_to_top(robot, out) && !toward_frontier(robot, out)) {
    out.kind = planned_goal::finished;
  }
  last_goal_ = out;
  last_from_ = {robot.x, robot.y};
  last_target_ = out.kind == planned_goal::route_goal ? route_target_ : out.goal;
  last_to_opening_ = out.kind == planned_goal::opening_goal ||
                     (out.kind == planned_goal::route_goal && route_detour_);
  return out;
}

bool planner::detour_candidate(const stacked_opening& s) const {
  return is_new(s.goal, s.radius) && !deferred(s.goal) && worth(s.goal);
}

bool planner::worth(const point& p) const {
  return !(params_.sight > 0.0) || seen_.record->worth(p, params_.sight, params_.seen_pass);
}

bool planner::toward_frontier(const pose& robot, planned_goal& out) {
  if (!(params_.sight > 0.0)) {
    return false;
  }
  point target{0.0, 0.0};
  // A frontier goal reached once that shows the same frontier again would be chosen for ever
  // (unknown cells the laser cannot see from there: the far side of a wall's end, a gap between
  // beams): it is looked from once only. With a laser that sees all round, one where the robot
  // stands counts as looked from; with one that does not, the robot turns there to look.
  const point here{robot.x, robot.y};
  const double r = params_.blacklist_radius;
  const auto skip = [this, here, r](const point& p) {
    if (full_turn_ && distance(p, here) < r) {
      looked_.add(p, r);
    }
    return blacklist_.contains(p) || looked_.contains(p);
  };
  if (!seen_.record->frontier_goal(
          robot, skip, [this](const point& p) { return deferred(p); }, params_.seen_pass,
          params_.openings.clearance, params_.hop, out, target)) {
    return false;
  }
  frontier_target_ = out.kind == planned_goal::opening_goal;
  // Its failures count against the frontier's goal, as a route's against its opening.
  route_valid_ = false;
  route_target_ = target;
  route_detour_ = true;
  return true;
}

bool planner::near_opening(const pose& robot, const pose& sensor, const scan_view& scan,
                           planned_goal& out) {
  const double reach = params_.on_the_way;
  const point here{robot.x, robot.y};
  if (!(reach > 0.0) || !finite(here) || !std::isfinite(sensor.x) || !std::isfinite(sensor.y) ||
      !std::isfinite(sensor.yaw)) {
    return false;
  }
  // Quiet openings in view mostly get settled by the next view from elsewhere: a goal spent on
  // one while revealing ones are left would be wasted.
  const std::vector<stacked_opening>& from = stack_.empty() ? quiet_ : stack_;
  const double c = std::cos(sensor.yaw), sn = std::sin(sensor.yaw);
  const stacked_opening* best = nullptr;
  double best_d = kInf;
  for (const stacked_opening& s : from) {
    // Squared distances first: this loop runs over the whole stack at every goal's end.
    const double ex = s.goal.x - here.x, ey = s.goal.y - here.y, d2 = ex * ex + ey * ey;
    if (!(d2 <= reach * reach) || d2 >= best_d * best_d || !detour_candidate(s)) {
      continue;
    }
    const double d = std::sqrt(d2);
    // In the sensor frame: the scan must show the goal's disc free, so the robot can see there
    // is a way to it (an opening behind a wall 1 m off may be a long way round).
    const double dx = s.goal.x - sensor.x, dy = s.goal.y - sensor.y;
    if (disc_in_view_free(scan, c * dx + sn * dy, -sn * dx + c * dy, params_.openings.clearance)) {
      best = &s;
      best_d = d;
    }
  }
  if (best == nullptr) {
    return false;
  }
  out.kind = planned_goal::opening_goal;
  out.goal = best->goal;
  out.yaw = best->yaw;
  route_valid_ = false;
  return true;
}

void planner::route_on_the_way(const std::vector<std::size_t>& along) {
  const double reach = params_.on_the_way;
  if (!(reach > 0.0) || along.empty()) {
    return;
  }
  // Route position of each trail point on the route, so that the places near a stacked
  // opening are looked up in the trail's grid instead of walking the route for each opening.
  constexpr std::uint32_t kOff = std::numeric_limits<std::uint32_t>::max();
  on_route_.resize(trail_.size(), kOff);
  for (std::size_t k = along.size(); k-- > 0;) {
    on_route_[along[k]] = static_cast<std::uint32_t>(k);
  }
  // The first route point from which a candidate was seen wins: it is the shortest detour,
  // and the route to it is the start of the one to the top, so no second search is needed.
  std::size_t cut = along.size();
  const stacked_opening* best = nullptr;
  const auto consider = [&](const stacked_opening& s) {
    if (s.seen_from >= trail_.size()) {
      return;
    }
    std::size_t at = along.size();
    trail_.for_each_within(trail_[s.seen_from], params_.link,
                           [&](std::size_t k) { at = std::min<std::size_t>(at, on_route_[k]); });
    if (at >= cut) {
      return;
    }
    bool passes = false;
    trail_.for_each_within(s.goal, reach,
                           [&](std::size_t k) { passes = passes || on_route_[k] != kOff; });
    if (passes && distance(s.goal, route_top_) >= 1e-9 && detour_candidate(s)) {
      cut = at;
      best = &s;
    }
  };
  for (const stacked_opening& s : stack_) {
    consider(s);
  }
  if (stack_.empty()) {
    for (const stacked_opening& s : quiet_) {
      consider(s);
    }
  }
  for (const std::size_t k : along) {
    on_route_[k] = kOff;
  }
  if (best == nullptr) {
    return;
  }
  route_.resize(cut + 1);
  route_target_ = best->goal;
  route_yaw_ = best->yaw;
  route_detour_ = true;
}

bool planner::route_to_top(const pose& robot, planned_goal& out) {
  const point here{robot.x, robot.y};
  while (!stack_.empty() || !quiet_.empty() || !narrow_.empty()) {
    if (stack_.empty()) {
      // Nothing left that reveals anything: the openings that seemed to reveal nothing, most
      // recent on top, then those only a narrow way leads to, before the end. Each is then an
      // opening like any other: its failures defer it, and at fail_limit blacklist it.
      stack_.swap(quiet_.empty() ? narrow_ : quiet_);
      route_valid_ = false;
    }
    const stacked_opening top = stack_.back();
    // A timed-out goal's trail ends short of its place, often within the novelty radius (DWA
    // dithering a corridor's width away, round a corner the laser cannot see past): that is no
    // visit, and dropping the place would end the run with the maze beyond it unseen. Such a
    // place goes once it is reached or given up. An abort says nothing of the kind: move_base
    // refused the place, or the robot stood where it could not move at all.
    const std::size_t k = strike_near(top.goal);
    const bool short_of = k < strikes_.size() && strikes_[k].timed_out;
    if ((!is_new(top.goal, top.radius) && !short_of) || !worth(top.goal)) {
      stack_.pop_back();
      route_valid_ = false;
      continue;
    }
    // An opening on the way that has been reached (or deferred) since: plan to the top again.
    // The target is a copy of its entry: found again by equal coordinates, no square root
    // per entry.
    const auto is_target = [&](const stacked_opening& s) {
      return s.goal.x == route_target_.x && s.goal.y == route_target_.y && detour_candidate(s);
    };
    const bool detour_gone = route_detour_ &&
                             std::none_of(stack_.begin(), stack_.end(), is_target) &&
                             std::none_of(quiet_.begin(), quiet_.end(), is_target);
    if (!route_valid_ || distance(route_top_, top.goal) > 1e-9 || detour_gone) {
      const std::size_t from = trail_.nearest_index(here, 4.0 * params_.trail_spacing + 0.5);
      const std::size_t start = from < trail_.size() ? from : trail_.size() - 1;
      const std::vector<std::size_t> along = trail_route_indices(
          trail_, start, std::min(top.seen_from, trail_.size() - 1), params_.link, blacklist_);
      route_.clear();
      for (const std::size_t k : along) {
        route_.push_back(trail_[k]);
      }
      if (route_.empty()) {
        stack_.pop_back();  // no way back there along the trail
        route_valid_ = false;
        continue;
      }
      route_valid_ = true;
      route_top_ = top.goal;
      route_target_ = top.goal;
      route_yaw_ = top.yaw;
      route_detour_ = false;
      route_on_the_way(along);
      route_.push_back(route_target_);
      route_done_ = 0;
    }
    // Skip the part of the route already behind the robot: restart from its nearest point not
    // behind the last restart. A route that passes one place twice (up a spur of the trail and
    // back) would otherwise send the robot between its two passes for ever.
    std::size_t nearest = route_done_;
    double nearest_d = std::numeric_limits<double>::infinity();
    for (std::size_t k = route_done_; k < route_.size(); ++k) {
      const double d = distance(route_[k], here);
      if (d < nearest_d) {
        nearest_d = d;
        nearest = k;
      }
    }
    route_done_ = nearest;
    std::vector<point> rest{here};
    rest.insert(rest.end(), route_.begin() + static_cast<std::ptrdiff_t>(nearest), route_.end());
    if (polyline_length(rest) <= params_.hop) {
      out.kind = planned_goal::opening_goal;
      out.goal = route_target_;
      out.yaw = route_yaw_;
    } else {
      // The farthest point of the route within `hop` along it: a place the robot has been (a
      // point between two of them may cut a corner where the trail passed it twice).
      out.kind = planned_goal::route_goal;
      out.goal = rest.size() > 1 ? rest[1] : rest[0];
      double along = 0.0;
      for (std::size_t k = 1; k < rest.size(); ++k) {
        along += distance(rest[k - 1], rest[k]);
        if (along > params_.hop) {
          break;
        }
        out.goal = rest[k];
      }
      if (distance(out.goal, here) < params_.trail_spacing) {
        // The next point is more than a hop away: a long straight leg, which the robot drove
        // or saw clear. Stop a hop along it.
        out.goal = point_along(rest, params_.hop);
      }
      if (blacklist_.contains(out.goal)) {
        stack_.pop_back();  // the way back failed there before
        route_valid_ = false;
        continue;
      }
      out.yaw = std::atan2(out.goal.y - here.y, out.goal.x - here.x);
      if (distance(out.goal, here) < 1e-6) {
        out.yaw = robot.yaw;
      }
    }
    out.narrow = top.narrow;
    return true;
  }
  return false;
}

planned_goal planner::last_look(const pose& robot, const pose& sensor, const scan_view& scan) {
  planned_goal out;
  out.kind = planned_goal::finished;
  const double c = params_.openings.clearance;
  if (!(own_clearance(scan, c) < c)) {
    return out;  // clear of every return: the end stands
  }
  // Only here, not on every look: in ordinary runs the robot often stops a little nearer a wall
  // than the clearance, and the openings it sees from there stay what they always were.
  const opening_params saved = params_.openings;
  params_.openings.own_distance = true;
  out = next(robot, sensor, scan);
  params_.openings = saved;
  if (out.kind == planned_goal::finished && step_out(robot, sensor, scan, out)) {
    last_goal_ = out;
    last_from_ = {robot.x, robot.y};
    last_target_ = out.goal;
  }
  return out;
}

bool planner::step_out(const pose& robot, const pose& sensor, const scan_view& scan,
                       planned_goal& out) {
  const point here{robot.x, robot.y};
  if (!finite(here) || !std::isfinite(sensor.x) || !std::isfinite(sensor.y) ||
      !std::isfinite(sensor.yaw)) {
    return false;
  }
  // Once per place (a step that failed leaves the robot where it was), and a few in a row at
  // most: move_base stops up to its goal tolerance short of a step, which may need another.
  constexpr double kSamePlace = 0.05;  // m
  constexpr int kStepsInRow = 3;
  if (steps_in_row_ >= kStepsInRow ||
      std::any_of(stepped_.begin(), stepped_.end(),
                  [&](const point& p) { return distance(p, here) < kSamePlace; })) {
    return false;
  }
  // Far enough to reach the middle of a passage three clearances wide from against its wall.
  const double c = params_.openings.clearance;
  point local{0.0, 0.0};
  if (!step_away(scan, params_.openings, 3.0 * c, local)) {
    return false;
  }
  stepped_.push_back(here);
  ++steps_in_row_;
  const double cs = std::cos(sensor.yaw), sn = std::sin(sensor.yaw);
  out.kind = planned_goal::step_goal;
  out.goal = {sensor.x + cs * local.x - sn * local.y, sensor.y + sn * local.x + cs * local.y};
  out.yaw = wrap_angle(sensor.yaw + std::atan2(local.y, local.x));
  route_valid_ = false;
  return true;
}

bool planner::near_goal(const pose& robot, double dist) const {
  if (!goal_pending()) {
    return false;
  }
  // A goal that began this near is no stop to save: handing it over at once would only replace
  // it by the next one the same place gives, poll after poll.
  const point g = last_goal_.goal;
  // With a shadow in sight that no new opening can look into, only to an opening beyond the goal
  // (on from where the goal was sent): handed over to one back the other way, the robot turns
  // back short of the goal, its place counts as visited once the trail has passed near, and
  // what only its view would have shown is never looked at (a pocket behind the end of a wall,
  // seen from a spot where a nearby corner leaves no straight way towards it). Going on, the
  // robot keeps looking that way.
  const double ax = g.x - last_from_.x, ay = g.y - last_from_.y;
  return distance(last_from_, g) >= 2.0 * dist && distance({robot.x, robot.y}, g) < dist &&
         std::any_of(last_new_.begin(), last_new_.end(), [&](const stacked_opening& o) {
           return !deferred(o.goal) && distance(o.goal, g) > params_.novelty_radius &&
                  worth(o.goal) &&
                  (unanswered_.empty() || (o.goal.x - g.x) * ax + (o.goal.y - g.y) * ay > 0.0);
         });
}

bool planner::pending_place(point& place) const {
  if (!goal_pending()) {
    return false;
  }
  place = last_target_;
  return true;
}

void planner::take_back(const point& p) {
  const std::size_t k = strike_near(p);
  if (k < strikes_.size() && strikes_[k].count > 0) {
    --strikes_[k].count;
  }
}

void planner::outcome(goal_result result, bool counts) {
  if (!goal_pending()) {
    return;
  }
  const point g = last_goal_.goal;
  // A leg toward an opening on the way defers that opening, not the top of the stack.
  const bool opening = last_to_opening_;
  const bool step = last_goal_.kind == planned_goal::step_goal;
  last_goal_.kind = planned_goal::none;
  if (step) {
    return;  // no place to count against: the step is tried once per place anyway
  }
  steps_in_row_ = 0;
  // A leg of a route back ends at a trail point, where the robot has been: its failure counts
  // against the opening the route leads to, so the trail stays open for other routes.
  point bad = g;
  bool failed = result == goal_result::failed;
  if (result == goal_result::succeeded && frontier_target_) {
    looked_.add(g, params_.blacklist_radius);
  }
  if (result == goal_result::succeeded && opening) {
    // Reached: its place, deferred before, is an ordinary visited one again.
    const std::size_t k = strike_near(g);
    if (k < strikes_.size()) {
      strikes_.erase(strikes_.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  if (result == goal_result::aborted || result == goal_result::timed_out) {
    bad = last_target_;
    auto s = strikes_.begin() + static_cast<std::ptrdiff_t>(strike_near(bad));
    if (s == strikes_.end()) {
      strikes_.push_back({bad, 0, false});
      s = strikes_.end() - 1;
    }
    s->timed_out = s->timed_out || result == goal_result::timed_out;
    // An entry with no strike left still defers its place.
    if (counts && ++s->count >= params_.fail_limit) {
      strikes_.erase(s);
      failed = true;
    } else {
      defer(bad, opening);
    }
    route_valid_ = false;
  }
  if (failed) {
    blacklist_.add(bad, params_.blacklist_radius);
    drop_near(bad, params_.blacklist_radius);
    route_valid_ = false;
  }
}

}  // namespace gap
}  // namespace tavo_maze_explorer

#include "tavo_maze_explorer/gap_openings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "gap_detail.h"

namespace tavo_maze_explorer {
namespace gap {

using detail::kInf;
using detail::kNearSlack;
using detail::near_clearance;
using detail::return_points;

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
  // Returns as points in the sensor frame, and each beam's unit vector and bearing in [0, 2 pi).
  std::vector<double> ux(n), uy(n), bearing(n), px, py;
  px.reserve(n);
  py.reserve(n);
  std::vector<std::pair<double, std::size_t>> by_bearing;  // (bearing, index in px), returns > 0 m
  by_bearing.reserve(n);
  double nearest = kInf;
  for (std::size_t k = 0; k < n; ++k) {
    const double a = scan.angle_min + static_cast<double>(k) * scan.angle_increment;
    ux[k] = std::cos(a);
    uy[k] = std::sin(a);
    bearing[k] = std::fmod(a, detail::kTwoPi);
    if (bearing[k] < 0.0) {
      bearing[k] += detail::kTwoPi;
    }
    const float r = (*scan.ranges)[k];
    if (std::isnan(r) || r == std::numeric_limits<float>::infinity()) {
      continue;
    }
    // -inf: something nearer than the laser measures; put it at range_min.
    const double rr = std::isinf(r) ? near_limit : std::max(0.0, static_cast<double>(r));
    px.push_back(rr * ux[k]);
    py.push_back(rr * uy[k]);
    if (rr > 0.0) {  // one at the sensor itself lies on no path beyond it
      by_bearing.push_back({bearing[k], px.size() - 1});
      nearest = std::min(nearest, rr);
    }
  }
  std::sort(by_bearing.begin(), by_bearing.end());
  const double free_max = std::isfinite(scan.range_max) ? scan.range_max : params.max_depth;
  // A robot standing nearer than c to a return must not be boxed in by where it stands: the
  // path may then keep the distance the robot has now (a little less, for rounding) instead
  // of c. Standing at least c from every return, c holds unchanged.
  const double need = params.own_distance ? std::min(c, near_clearance(scan, px, py, c)) : c;
  // A return at range rho whose bearing lies delta off a beam's is rho |sin delta| from the
  // beam's line, and behind the sensor beyond 90 degrees: no return of the scan comes within
  // `need` of a path farther off than asin(need / nearest), so only those within that bearing
  // (and 1e-6 rad more, for rounding) are tested. O(beams x returns in that cone): a small one
  // while the robot stands clear of the walls, not the whole scan for every beam.
  const double cone =
      std::isfinite(need) && need >= 0.0
          ? std::min(detail::kTwoPi / 4.0, std::asin(std::min(1.0, need / nearest))) + 1e-6
          : detail::kTwoPi / 2.0;
  const auto bearing_at_least = [&](double b) {
    return static_cast<std::size_t>(
        std::lower_bound(by_bearing.begin(), by_bearing.end(), std::make_pair(b, std::size_t{0})) -
        by_bearing.begin());
  };
  for (std::size_t k = 0; k < n; ++k) {
    const float r = (*scan.ranges)[k];
    if (std::isnan(r) || r == -std::numeric_limits<float>::infinity()) {
      continue;
    }
    double d = std::isinf(r) ? free_max - params.margin : static_cast<double>(r) - params.margin;
    d = std::min(d, params.max_depth);
    // The returns with bearings in [bearing - cone, bearing + cone], as up to two runs of
    // by_bearing when the cone crosses bearing 0.
    std::size_t runs[2][2] = {{0, 0}, {0, 0}};
    const double lo = bearing[k] - cone, hi = bearing[k] + cone;
    if (cone >= detail::kTwoPi / 2.0) {
      runs[0][1] = by_bearing.size();
    } else if (lo < 0.0) {
      runs[0][0] = bearing_at_least(lo + detail::kTwoPi);
      runs[0][1] = by_bearing.size();
      runs[1][1] = bearing_at_least(hi);
    } else if (hi >= detail::kTwoPi) {
      runs[0][0] = bearing_at_least(lo);
      runs[0][1] = by_bearing.size();
      runs[1][1] = bearing_at_least(hi - detail::kTwoPi);
    } else {
      runs[0][0] = bearing_at_least(lo);
      runs[0][1] = bearing_at_least(hi);
    }
    for (int run = 0; run < 2; ++run) {
      for (std::size_t q = runs[run][0]; q < runs[run][1] && d > c; ++q) {
        const std::size_t j = by_bearing[q].second;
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
    }
    depth[k] = d > c ? d : 0.0;
  }
  return depth;
}

std::vector<opening> find_openings(const scan_view& scan, const opening_params& params) {
  std::vector<float> filled;
  const scan_view view = bridge_dropouts(scan, params.jump, filled);
  return detail::openings_of(view, params, usable_depths(view, params), range_noise(view));
}

namespace detail {

std::vector<opening> openings_of(const scan_view& scan, const opening_params& params,
                                 const std::vector<double>& depth, double noise) {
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
  const std::vector<point> shadows = occlusion_points(scan, params.jump, noise);
  for (opening& o : out) {
    const auto lo = static_cast<std::ptrdiff_t>(o.first) - 1;
    auto hi = static_cast<std::ptrdiff_t>(o.last) + 1;
    if (o.last < o.first) {
      hi += static_cast<std::ptrdiff_t>(n);  // across the seam
    }
    o.reveals = sector_reveals(scan, lo, hi, params.jump, noise);
  }
  if (!full_turn) {
    // What lies beyond either end of a partial scan is unknown; the opening nearest that end
    // answers for it even where beams too short for a goal (a wall beside the robot) lie
    // between, or whether it reveals would hang on whether those beams clear min_depth.
    // The runs never wrap here, and `out` is in beam order.
    out.front().reveals = true;
    out.back().reveals = true;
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

}  // namespace detail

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

}  // namespace gap
}  // namespace tavo_maze_explorer

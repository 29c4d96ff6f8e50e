// Occlusion edges and dropouts of one laser scan for the gap strategy: where neighbouring
// returns hide something between them, how noisy the returns are, and the returns a laser lost.
#include "tavo_maze_explorer/gap_edges.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "gap_detail.h"

namespace tavo_maze_explorer {
namespace gap {

using detail::is_full_turn;
using detail::kInf;

namespace {

// Returns this close to the line of a surface lie on it (m). Half a 0.05 m map cell: a return
// a cell off the line may be the far wall of a side opening seen through a one-beam window.
constexpr double kSurfaceTolerance = 0.025;
// The most that noise may widen kSurfaceTolerance to (m): half the default jump.
constexpr double kMaxSurfaceTolerance = 0.1;
// Returns scattered more than this (m, standard deviation) make a noisy scan; below it the
// occlusion tests stay as for a perfect laser. Ranges rounded to 5 mm, or the steps of a wall
// on a grid of cells seen at a slant, scatter less.
constexpr double kNoisyScan = 0.006;
// The longest run of dropouts (beams) that bridge_dropouts() fills in between two returns on
// one surface farther apart than `gap`: a laser drops single returns, a wider run is more
// likely a way through (a door in a wall seen end to end has many beams).
constexpr std::size_t kDropoutRun = 2;
// In a noisy scan, a gap between neighbouring returns this many times the near side's own
// spacing breaks the surface (the returns of a wall seen at a slant spread gradually).
constexpr double kSpacingJump = 3.0;
// Neighbouring ranges closer than this (m) count as one smooth surface for range_noise().
constexpr double kSmoothStep = 0.1;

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

// Range along the unit beam (ux, uy) from the sensor to the line through p and q; +inf when
// the beam runs parallel to it or away from it.
double ray_to_line(double ux, double uy, const point& p, const point& q) {
  const double ex = q.x - p.x, ey = q.y - p.y;
  const double den = ux * ey - uy * ex;
  if (std::fabs(den) < 1e-12) {
    return kInf;
  }
  const double t = (p.x * ey - p.y * ex) / den;
  return t > 0.0 ? t : kInf;
}

// Whether `far` lies on the continuation of the straight surface through `outer` and `near`
// (ahead of `near`, within kSurfaceTolerance of it).
bool on_surface(const point& outer, const point& near, const point& far) {
  const double dx = near.x - outer.x, dy = near.y - outer.y;
  const double len = std::hypot(dx, dy);
  if (len < 1e-6) {
    return false;
  }
  // Perpendicular distance of the far return from that surface, and that it lies ahead.
  const double along = ((far.x - near.x) * dx + (far.y - near.y) * dy) / len;
  const double off = std::fabs((far.x - near.x) * dy - (far.y - near.y) * dx) / len;
  return along > 0.0 && off <= kSurfaceTolerance;
}

// Which side of the surface that return `on` (of beam `beam`) lies on the return `other` lies,
// seen from the sensor (the origin): 1 behind it, -1 on the sensor's side, 0 nearer it than
// returns of the given noise (standard deviation, m) scatter that surface there. The surface is
// a line fitted through `on` and up to kSurfacePoints more returns beyond it (beam `step` after
// beam, while they stay on one surface, up to kSurfaceLength from it), so that it scatters less
// than a line through two noisy returns. 1 when no such return is there.
int side_of_surface(const scan_view& scan, std::ptrdiff_t beam, std::ptrdiff_t step,
                    const point& on, const point& other, double jump, double noise) {
  // Enough returns for a line 0.5 m long, so that a fine laser's closely spaced returns fit as
  // steady a line as a coarse one's.
  constexpr int kSurfacePoints = 24;
  constexpr double kSurfaceLength = 0.5;  // m
  std::vector<point> pts{on};
  double last_gap = kInf;
  bool skipped = false;
  for (int i = 1; i <= kSurfacePoints; ++i) {
    point p{0.0, 0.0};
    // Along one surface the returns spread out gradually: a gap wider than 1.5 times the last
    // (and than `jump`) is another surface.
    if (!return_of(scan, beam + step * i, p)) {
      if (skipped) {
        break;
      }
      skipped = true;  // one beam that dropped out does not end the surface
      continue;
    }
    if (pts.size() > 1 && distance(p, pts.back()) > std::max(jump, 1.5 * last_gap)) {
      break;
    }
    last_gap = distance(p, pts.back());
    pts.push_back(p);
    if (distance(p, on) >= kSurfaceLength) {
      break;
    }
  }
  if (pts.size() < 2) {
    return 1;
  }
  // Total least squares: the line through the centroid along the principal direction.
  const double m = static_cast<double>(pts.size());
  double cx = 0.0, cy = 0.0;
  for (const point& p : pts) {
    cx += p.x / m;
    cy += p.y / m;
  }
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (const point& p : pts) {
    sxx += (p.x - cx) * (p.x - cx);
    syy += (p.y - cy) * (p.y - cy);
    sxy += (p.x - cx) * (p.y - cy);
  }
  const double theta = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
  const double ux = std::cos(theta), uy = std::sin(theta);
  const double spread = sxx * ux * ux + 2.0 * sxy * ux * uy + syy * uy * uy;  // sum of along^2
  const auto side = [&](const point& p) { return (p.x - cx) * uy - (p.y - cy) * ux; };
  // Deviation of the fitted line where `other` lies: its offset and its slope.
  const double along = (other.x - cx) * ux + (other.y - cy) * uy;
  const double sd = noise * std::sqrt(1.0 / m + (spread > 1e-12 ? along * along / spread : 1e6));
  const double tolerance = std::max(kSurfaceTolerance, std::min(3.0 * sd, kMaxSurfaceTolerance));
  const double sensor_side = side({0.0, 0.0});
  const double far_side = side(other);
  const double behind = sensor_side > 0.0 ? -far_side : far_side;
  return behind > tolerance ? 1 : (behind < -tolerance ? -1 : 0);
}

// Whether the returns of beams k and j (both usable, j after k; neighbours, or the two either
// side of a run of dropouts) are an occlusion edge: more than `jump` apart, and the farther one
// not on the continuation of the surface the nearer one lies on (the line through it and its
// other neighbour). A wall seen at a grazing angle spreads its returns far apart, yet its rays
// skim it and leave nothing behind it unseen. In a noisy scan (`noise` above kNoisyScan) a
// line through two noisy returns, stretched out to the far one, may pass anywhere, and so miss
// an edge as readily as make one. There each side's surface is a line fitted through several
// returns, with the tolerance the noise needs where the other return lies: no edge when the
// near return lies on the far one's surface (a grazing wall, whose farther returns lie wider
// apart and fit the steadier line) or the far one on the sensor's side of the near one's (a
// concave corner), nor when it is too near the near one's to tell and the gap is no wider than
// kSpacingJump times the near side's own spacing.
bool edge_between(const scan_view& scan, std::ptrdiff_t k, std::ptrdiff_t j, const point& pk,
                  const point& pj, double jump, double noise) {
  // Noise spreads the distance between two returns too: a gap just over `jump` may be one just
  // under it.
  const double spread = noise > kNoisyScan ? 2.0 * std::sqrt(2.0) * noise : 0.0;
  if (distance(pk, pj) <= jump + spread) {
    return false;
  }
  const bool k_near = std::hypot(pk.x, pk.y) < std::hypot(pj.x, pj.y);
  const point& near = k_near ? pk : pj;
  const point& far = k_near ? pj : pk;
  point outer{0.0, 0.0};
  const bool have_outer = return_of(scan, k_near ? k - 1 : j + 1, outer);
  if (noise > kNoisyScan) {
    // The near return on the far one's surface: a wall at a slant, whose farther returns lie
    // the wider apart, so that its line is steadier from the far side.
    if (side_of_surface(scan, k_near ? j : k, k_near ? 1 : -1, far, near, jump, noise) == 0) {
      return false;
    }
    const int side = side_of_surface(scan, k_near ? k : j, k_near ? -1 : 1, near, far, jump, noise);
    // Too near the surface to tell by its line: a gap far wider than the near side's own
    // spacing is a break in it, not the surface going on at a slant.
    return side > 0 || (side == 0 && (!have_outer ||
                                      distance(near, far) > kSpacingJump * distance(outer, near)));
  }
  return !(have_outer && on_surface(outer, near, far));
}

// Whether a run of a beam or two without a return between beams k and j (j after k, both
// usable) hides nothing, by the tests edge_between() makes: the returns either side meet in a
// concave corner (the far one clearly on the sensor's side of the near one's surface) or lie on
// one straight surface (for a perfect laser the far one on the continuation of the near one's
// surface; in a noisy scan the near one on the far one's surface traced back, or near the near
// one's fitted surface with a gap no wider than its spacing allows for the beams between).
bool short_gap_closed(const scan_view& scan, std::ptrdiff_t k, std::ptrdiff_t j, const point& pk,
                      const point& pj, double jump, double noise) {
  const bool k_near = std::hypot(pk.x, pk.y) < std::hypot(pj.x, pj.y);
  const point& near = k_near ? pk : pj;
  const point& far = k_near ? pj : pk;
  const int side = side_of_surface(scan, k_near ? k : j, k_near ? -1 : 1, near, far, jump, noise);
  if (side < 0) {
    return true;
  }
  // The near return's other neighbour, past one more beam that dropped out if need be.
  const std::ptrdiff_t step = k_near ? -1 : 1;
  const std::ptrdiff_t near_beam = k_near ? k : j;
  point outer{0.0, 0.0};
  std::ptrdiff_t apart = 1;  // beams between the near return and `outer`
  bool have_outer = return_of(scan, near_beam + step, outer);
  if (!have_outer) {
    apart = 2;
    have_outer = return_of(scan, near_beam + 2 * step, outer);
  }
  if (!(noise > kNoisyScan)) {
    return have_outer && on_surface(outer, near, far);
  }
  if (side_of_surface(scan, k_near ? j : k, -step, far, near, jump, noise) == 0) {
    return true;
  }
  const double spacing = distance(outer, near) / static_cast<double>(apart);
  return side == 0 && have_outer &&
         distance(near, far) <= (kSpacingJump + static_cast<double>(j - k - 1)) * spacing;
}

}  // namespace

double range_noise(const scan_view& scan) {
  const std::size_t n = scan.ranges == nullptr ? 0 : scan.ranges->size();
  if (n < 3) {
    return 0.0;
  }
  std::vector<double> second;
  second.reserve(n);
  const std::vector<float>& r = *scan.ranges;
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const double a = r[k - 1], b = r[k], c = r[k + 1];
    if (std::isfinite(a) && std::isfinite(b) && std::isfinite(c) &&
        std::fabs(a - b) < kSmoothStep && std::fabs(c - b) < kSmoothStep) {
      second.push_back(std::fabs(a - 2.0 * b + c));
    }
  }
  constexpr std::size_t kEnough = 8;  // second differences for a median worth the name
  if (second.size() < kEnough) {
    return 0.0;
  }
  auto mid = second.begin() + static_cast<std::ptrdiff_t>(second.size() / 2);
  std::nth_element(second.begin(), mid, second.end());
  // The second difference of independent noise has sqrt(6) times its deviation, and the median
  // of a Gaussian's magnitude is 0.6745 deviations.
  return *mid / (0.6745 * std::sqrt(6.0));
}

bool sector_reveals(const scan_view& scan, std::ptrdiff_t first, std::ptrdiff_t last, double jump) {
  return sector_reveals(scan, first, last, jump, range_noise(scan));
}

bool sector_reveals(const scan_view& scan, std::ptrdiff_t first, std::ptrdiff_t last, double jump,
                    double noise) {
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
    if (have_prev && edge_between(scan, i - 1, i, prev, here, jump, noise)) {
      return true;
    }
    prev = here;
    have_prev = true;
  }
  return false;
}

std::vector<point> occlusion_points(const scan_view& scan, double jump) {
  return occlusion_points(scan, jump, range_noise(scan));
}

std::vector<point> occlusion_points(const scan_view& scan, double jump, double noise) {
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
        !edge_between(scan, k, k + 1, pk, pj, jump, noise)) {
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

scan_view bridge_dropouts(const scan_view& scan, double gap, std::vector<float>& storage) {
  scan_view out = scan;
  if (scan.ranges == nullptr) {
    return out;
  }
  if (scan.ranges == &storage) {
    return out;  // filled in already
  }
  storage = *scan.ranges;
  out.ranges = &storage;
  const std::size_t n = storage.size();
  if (n < 3 || !(gap > 0.0) || !std::isfinite(scan.angle_min) ||
      !std::isfinite(scan.angle_increment)) {
    return out;
  }
  const auto dropped = [&](std::size_t k) {
    return std::isnan(storage[k]) || storage[k] == std::numeric_limits<float>::infinity();
  };
  // Only a short run between returns farther apart than `gap` needs the noise, so a scan
  // without dropouts never estimates it. From the scan as it came: storage changes as runs are
  // filled in.
  double noise = -1.0;
  const auto noise_of_scan = [&]() {
    if (noise < 0.0) {
      noise = range_noise(scan);
    }
    return noise;
  };
  const auto at = [&](std::size_t k) {
    const double a = scan.angle_min + static_cast<double>(k) * scan.angle_increment;
    const double r = static_cast<double>(storage[k]);
    return point{r * std::cos(a), r * std::sin(a)};
  };
  // A full turn is swept from a beam with a return, so that no run is cut by the seam.
  const bool wrap = is_full_turn(scan, n);
  std::size_t start = 0;
  if (wrap) {
    while (start < n && !std::isfinite(storage[start])) {
      ++start;
    }
    if (start == n) {
      return out;
    }
  }
  constexpr float kNoReturn = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < n;) {
    if (!dropped((start + i) % n)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && dropped((start + j) % n)) {
      ++j;
    }
    // The beams either side of the run; an end of a partial scan has none (NaN).
    const std::size_t before = (start + i + n - 1) % n, after = (start + j) % n;
    const float lo = wrap || i > 0 ? storage[before] : std::nanf("");
    const float hi = wrap || j < n ? storage[after] : std::nanf("");
    if (std::isfinite(lo) && std::isfinite(hi) &&
        (distance(at(before), at(after)) <= gap ||
         (j - i <= kDropoutRun &&
          short_gap_closed(out, static_cast<std::ptrdiff_t>(before),
                           static_cast<std::ptrdiff_t>(before + (j - i) + 1), at(before), at(after),
                           gap, noise_of_scan())))) {
      const point a = at(before), b = at(after);
      // The surfaces the two returns lie on, each through its other neighbour.
      point a_out{0.0, 0.0}, b_out{0.0, 0.0};
      const bool have_a = return_of(out, static_cast<std::ptrdiff_t>(before) - 1, a_out);
      const bool have_b = return_of(out, static_cast<std::ptrdiff_t>(before + (j - i)) + 2, b_out);
      const double fallback = std::min(lo, hi), far = std::max(lo, hi);
      for (std::size_t q = i; q < j; ++q) {
        const std::size_t k = (start + q) % n;
        const double ang = scan.angle_min + static_cast<double>(k) * scan.angle_increment;
        const double ux = std::cos(ang), uy = std::sin(ang);
        const double chord = ray_to_line(ux, uy, a, b);
        // On one straight surface the chord is that surface. In a concave corner it cuts the
        // corner: the beam meets the nearer of the two surfaces there, no farther than the
        // farther return.
        double t = kInf;
        if (have_a) {
          t = std::min(t, ray_to_line(ux, uy, a_out, a));
        }
        if (have_b) {
          t = std::min(t, ray_to_line(ux, uy, b, b_out));
        }
        t = std::isfinite(chord) ? (std::isfinite(t) ? std::min(std::max(t, chord), far) : chord)
                                 : fallback;
        storage[k] = static_cast<float>(t);
      }
    } else if (!(lo == -kNoReturn || hi == -kNoReturn)) {
      // A NaN beam elsewhere says nothing, yet blocks every goal whose disc it crosses. Amid
      // beams without a return it most likely had none either; between a return and beams
      // without one, the surface that return lies on is taken to go on, which keeps goals as
      // far from it as before. Between two returns that make an edge it stays unknown: either
      // surface may go on there, and a made-up return would make a corner of its own.
      // Each run of NaN beams by the beams either side of it: +inf ones of the same run, or
      // the run's own bounds.
      for (std::size_t q = i; q < j;) {
        if (!std::isnan(storage[(start + q) % n])) {
          ++q;
          continue;
        }
        std::size_t r = q;
        while (r < j && std::isnan(storage[(start + r) % n])) {
          ++r;
        }
        const float left = q > i ? kNoReturn : lo, right = r < j ? kNoReturn : hi;
        const bool left_return = std::isfinite(left), right_return = std::isfinite(right);
        const float fill = left_return && right_return                 ? std::nanf("")
                           : left_return                               ? left
                           : right_return                              ? right
                           : (left == kNoReturn || right == kNoReturn) ? kNoReturn
                                                                       : std::nanf("");
        for (std::size_t t = q; t < r; ++t) {
          storage[(start + t) % n] = fill;
        }
        q = r;
      }
    }
    i = j;
  }
  return out;
}

}  // namespace gap
}  // namespace tavo_maze_explorer

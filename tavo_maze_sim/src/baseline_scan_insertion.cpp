#include "tavo_maze_sim/baseline/scan_insertion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavo_maze_sim {
namespace baseline {
namespace {

// m past a return along its beam: the sim's (and a real laser's) return lies on the border of
// the wall cell it hit, and floor() would put a beam that arrives from above or right into the
// free cell in front of it.
constexpr double kPastReturn = 1e-4;
// Fraction of a cell: fan rays at most this far apart at their end leave no cell between them.
constexpr double kFanSpacing = 0.7;

struct Beam {
  bool usable = false;
  bool hit = false;
  bool bridged = false;       // no return, held at the line between two neighbouring returns
  double angle = 0.0;         // rad, map frame
  double length = 0.0;        // m: to the return, or the clearing cap
  double ex = 0.0, ey = 0.0;  // end point, map frame
};

// What a ray does to the cell that holds its end point. kOpen: clears it (nothing there within
// range, as the laser's own ray would cross it); kShort: leaves it (the ray stops at a return
// of a neighbouring beam, maybe on a wall's border); kReturn: marks it occupied; kJoin: a
// return joined between two beams marks only a cell that nothing has shown yet, so that a
// corner's cell which a beam crossed stays free where the joining line cuts it.
enum class End { kOpen, kShort, kReturn, kJoin };

// Exact grid traversal from (x, y) to (tx, ty) (Amanatides & Woo): every cell before the one
// holding the end point is cleared. unsure: the ray rests on a beam without a return, which says
// less than one that ended on a wall; where the grid holds a wall that several returns have
// confirmed, it is taken as a dropout there, and the ray clears neither that cell nor any
// beyond it. A wall marked once (a noisy return, a corner cut by a joining line) is cleared as
// before, so that it cannot close a corridor for good.
void traceRay(EvidenceGrid& g, double x, double y, double tx, double ty, End end, bool unsure) {
  const double inf = std::numeric_limits<double>::infinity();
  int i = g.cellX(x), j = g.cellY(y);
  const int ti = g.cellX(tx), tj = g.cellY(ty);
  const double dx = tx - x, dy = ty - y;
  const double len = std::hypot(dx, dy);
  const double res = g.resolution();
  const int step_i = dx > 0 ? 1 : -1, step_j = dy > 0 ? 1 : -1;
  const double ux = len > 0 ? dx / len : 0.0, uy = len > 0 ? dy / len : 0.0;
  const double eps = 1e-12;
  double t_max_x = std::abs(ux) < eps ? inf : (g.originX() + (i + (ux > 0 ? 1 : 0)) * res - x) / ux;
  double t_max_y = std::abs(uy) < eps ? inf : (g.originY() + (j + (uy > 0 ? 1 : 0)) * res - y) / uy;
  const double t_dx = std::abs(ux) < eps ? inf : res / std::abs(ux);
  const double t_dy = std::abs(uy) < eps ? inf : res / std::abs(uy);
  // Bounded: a ray crosses at most |di| + |dj| borders; the guard keeps a rounding slip finite.
  const int max_steps = std::abs(ti - i) + std::abs(tj - j) + 2;
  for (int n = 0; n <= max_steps; ++n) {
    if (i == ti && j == tj) {
      if (!g.inBounds(i, j) || end == End::kShort) return;
      if (end == End::kOpen) {
        if (!unsure || !g.confirmedWall(g.index(i, j))) g.observeFree(g.index(i, j));
        return;
      }
      const int k = g.index(i, j);
      if (end == End::kReturn || g.state(k) == Occupancy::kUnknown) g.observeOccupied(k);
      return;
    }
    if (g.inBounds(i, j)) {
      if (unsure && g.confirmedWall(g.index(i, j))) return;
      g.observeFree(g.index(i, j));
    }
    if (t_max_x < t_max_y) {
      if (t_max_x > len) return;
      t_max_x += t_dx;
      i += step_i;
    } else {
      if (t_max_y > len) return;
      t_max_y += t_dy;
      j += step_j;
    }
  }
}

// Distance (m) from (x, y) along heading `angle` to the segment from (ax, ay) to (bx, by); the
// nearer end's distance when the ray misses it or runs along it.
double toSegment(double x, double y, double angle, double ax, double ay, double bx, double by) {
  const double ux = std::cos(angle), uy = std::sin(angle);
  const double sx = bx - ax, sy = by - ay;
  const double denom = ux * sy - uy * sx;
  const double near = std::min(std::hypot(ax - x, ay - y), std::hypot(bx - x, by - y));
  if (std::abs(denom) < 1e-12) return near;
  const double t = ((ax - x) * sy - (ay - y) * sx) / denom;  // along the ray
  const double s = ((ax - x) * uy - (ay - y) * ux) / denom;  // along the segment, 0..1 on it
  return t > 0.0 && s >= 0.0 && s <= 1.0 ? t : near;
}

// Holds each run of usable beams without a return at the line between the returns that bound
// it when the run is a dropout: where that line crosses one of its beams the grid already holds
// a wall confirmed by earlier scans, or the run is at most `run` beams long and the two returns lie
// within `bridge` m of each other. A real laser loses returns on a wall, and taking such a beam
// as a clear view out to the cap would erase the wall and map the cells behind it. A run not
// bounded by returns on both sides (the scan's edge, a NaN, or an open view) stays as it is.
// Reads the grid as it was before this scan. Returns the beams held.
int bridgeDropouts(const EvidenceGrid& g, std::vector<Beam>& beams, double x, double y,
                   bool full_turn, double bridge, int run) {
  const int n = static_cast<int>(beams.size());
  auto open = [&](int b) { return beams[b].usable && !beams[b].hit; };
  int held = 0;
  int first = 0;
  if (full_turn) {
    // Start past a beam that is not open, so that no run is cut at the wrap.
    while (first < n && open(first)) ++first;
    if (first == n) return 0;
  }
  for (int k = 0; k < n; ++k) {
    const int b = (first + k) % n;
    if (!open(b)) continue;
    const int before = b - 1 >= 0 ? b - 1 : (full_turn ? n - 1 : -1);
    int end = b;  // the last open beam of the run
    int steps = 0;
    while (steps + 1 < n && open((end + 1) % n) && (full_turn || end + 1 < n)) {
      end = (end + 1) % n;
      ++steps;
    }
    k += steps;
    const int after = end + 1 < n ? end + 1 : (full_turn ? 0 : -1);
    if (before < 0 || after < 0 || !beams[before].hit || !beams[after].hit) continue;
    const Beam& a = beams[before];
    const Beam& c = beams[after];
    bool wall = steps + 1 <= run && std::hypot(c.ex - a.ex, c.ey - a.ey) <= bridge;
    // Half a cell either side of the line: a noisy return puts it off the wall's border.
    const double half = 0.5 * g.resolution();
    for (int r = b; !wall; r = (r + 1) % n) {
      const Beam& beam = beams[r];
      const double t = toSegment(x, y, beam.angle, a.ex, a.ey, c.ex, c.ey);
      for (const double d : {t - half, t, t + half}) {
        const double px = x + d * std::cos(beam.angle), py = y + d * std::sin(beam.angle);
        const int ci = g.cellX(px), cj = g.cellY(py);
        wall = wall || (g.inBounds(ci, cj) && g.confirmedWall(g.index(ci, cj)));
      }
      if (r == end) break;
    }
    if (!wall) continue;
    // Not past the nearer return either: a corner that faces the laser lies in front of the line.
    const double nearer = std::min(a.length, c.length);
    for (int r = b;; r = (r + 1) % n) {
      Beam& beam = beams[r];
      beam.length =
          std::min({beam.length, nearer, toSegment(x, y, beam.angle, a.ex, a.ey, c.ex, c.ey)});
      beam.ex = x + beam.length * std::cos(beam.angle);
      beam.ey = y + beam.length * std::sin(beam.angle);
      beam.bridged = true;
      ++held;
      if (r == end) break;
    }
  }
  return held;
}

}  // namespace

InsertStats insertScan(EvidenceGrid& grid, const PlacedScan& scan, const InsertParams& params) {
  InsertStats stats;
  const double inc = scan.angle_increment;
  if (!std::isfinite(scan.x) || !std::isfinite(scan.y) || !std::isfinite(scan.yaw) ||
      !std::isfinite(scan.angle_min) || !std::isfinite(inc) || inc <= 0.0 ||
      !std::isfinite(scan.range_max) || scan.range_max <= 0.0 || scan.ranges.empty())
    return stats;
  const double range_min = std::isfinite(scan.range_min) ? std::max(scan.range_min, 0.0) : 0.0;
  const double cap = std::min(params.no_return_clear, scan.range_max);
  const int n = static_cast<int>(scan.ranges.size());
  std::vector<Beam> beams(n);
  double reach = 0.0;
  for (int b = 0; b < n; ++b) {
    Beam& beam = beams[b];
    const double r = scan.ranges[b];
    beam.angle = scan.yaw + scan.angle_min + b * inc;
    if (std::isnan(r) || r < range_min || r == -std::numeric_limits<double>::infinity()) {
      ++stats.skipped;
      continue;
    }
    beam.usable = true;
    beam.hit = std::isfinite(r) && r <= scan.range_max;
    beam.length = beam.hit ? r : cap;
    if (!beam.hit && cap <= 0.0) beam.usable = false;
    if (!beam.usable) {
      ++stats.skipped;
      continue;
    }
    beam.ex = scan.x + beam.length * std::cos(beam.angle);
    beam.ey = scan.y + beam.length * std::sin(beam.angle);
    reach = std::max(reach, beam.length);
    ++stats.beams;
  }
  if (stats.beams == 0) return stats;
  // The sweep closes on its first beam when the scan is a full turn: a run of dropouts may wrap.
  const bool full_turn = std::abs(n * inc - 2.0 * M_PI) < 0.5 * inc;
  stats.bridged =
      bridgeDropouts(grid, beams, scan.x, scan.y, full_turn, params.bridge, params.bridge_run);
  // The box of the beams' ends (a fan's rays end between two of them), not the laser's whole
  // reach: in a maze most beams end far short of it.
  const double huge = std::numeric_limits<double>::infinity();
  double x0 = huge, x1 = -huge, y0 = huge, y1 = -huge;
  auto cover = [&](double px, double py) {
    x0 = std::min(x0, px);
    x1 = std::max(x1, px);
    y0 = std::min(y0, py);
    y1 = std::max(y1, py);
  };
  cover(scan.x, scan.y);
  for (const Beam& beam : beams)
    if (beam.usable) cover(beam.ex, beam.ey);
  // Arcs of rays without a return bulge past the chord between two beam ends: by at most
  // reach * (1 - cos(inc / 2)), far less than a cell for any usable increment.
  const double pad = 2.0 * grid.resolution() + reach * (1.0 - std::cos(std::min(inc, M_PI) / 2));
  if (!grid.include(x0 - pad, y0 - pad, x1 + pad, y1 + pad)) return InsertStats{};

  auto cast = [&](double angle, double length, End end, bool unsure) {
    const double l = end == End::kReturn || end == End::kJoin ? length + kPastReturn : length;
    traceRay(grid, scan.x, scan.y, scan.x + l * std::cos(angle), scan.y + l * std::sin(angle), end,
             unsure);
    ++stats.rays;
  };
  auto open = [](const Beam& beam) { return !beam.hit && !beam.bridged; };
  for (const Beam& beam : beams)
    if (beam.usable)
      cast(beam.angle, beam.length,
           beam.hit       ? End::kReturn
           : beam.bridged ? End::kShort
                          : End::kOpen,
           open(beam));

  // The fan between beam b and the next.
  const int pairs = full_turn ? n : n - 1;
  const double spacing = kFanSpacing * grid.resolution();
  for (int b = 0; b < pairs; ++b) {
    const Beam& a = beams[b];
    const Beam& c = beams[(b + 1) % n];
    if (!a.usable || !c.usable) continue;
    const double gap = std::hypot(c.ex - a.ex, c.ey - a.ey);
    const bool surface = a.hit && c.hit && gap <= params.join;
    const double arc = std::max(a.length, c.length) * inc;
    const int fill = static_cast<int>(std::ceil(std::max(arc, surface ? gap : 0.0) / spacing)) - 1;
    for (int k = 1; k <= fill; ++k) {
      const double f = static_cast<double>(k) / (fill + 1);
      if (surface) {
        const double dx = a.ex + f * (c.ex - a.ex) - scan.x, dy = a.ey + f * (c.ey - a.ey) - scan.y;
        cast(std::atan2(dy, dx), std::hypot(dx, dy), End::kJoin, false);
      } else {
        const bool held = a.hit || c.hit || a.bridged || c.bridged;
        cast(a.angle + f * inc, std::min(a.length, c.length), held ? End::kShort : End::kOpen,
             open(a) || open(c));
      }
    }
  }
  return stats;
}

void clearFootprint(EvidenceGrid& grid, double x, double y, double radius) {
  if (!std::isfinite(x) || !std::isfinite(y) || !(radius > 0.0)) return;
  if (!grid.include(x - radius, y - radius, x + radius, y + radius)) return;
  const int i0 = grid.cellX(x - radius), i1 = grid.cellX(x + radius);
  const int j0 = grid.cellY(y - radius), j1 = grid.cellY(y + radius);
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      if (!grid.inBounds(i, j)) continue;
      const double dx = grid.centerX(i) - x, dy = grid.centerY(j) - y;
      if (dx * dx + dy * dy > radius * radius) continue;
      const int k = grid.index(i, j);
      if (grid.state(k) != Occupancy::kFree) grid.observeFree(k);
    }
  }
}

}  // namespace baseline
}  // namespace tavo_maze_sim

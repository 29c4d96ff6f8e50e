#include "tavo_maze_sim/laser.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "tavo_maze_sim/raycast.h"

namespace tavo_maze_sim {
namespace {

// The dropout draws come from a stream of their own, so that the default (no dropouts) draws
// nothing extra and the noise of a seed stays the same with dropouts or without.
std::mt19937 dropoutStream(uint32_t seed) {
  std::seed_seq seq{seed, 1u};
  return std::mt19937(seq);
}

}  // namespace

Laser::Laser(const LaserParams& p)
    : params_(p), noise_rng_(p.seed), dropout_rng_(dropoutStream(p.seed)) {
  if (p.beams < 1 || p.beams > 100000 || !(p.rate > 0.0) || !(p.range_max > p.range_min) ||
      p.range_min < 0.0)
    throw std::invalid_argument("laser: need beams >= 1, rate > 0, 0 <= range_min < range_max");
  if (!(p.fov_deg > 0.0) || !std::isfinite(p.fov_deg))
    throw std::invalid_argument("laser: the field of view must be more than 0 degrees");
  if (!(p.dropout >= 0.0 && p.dropout < 1.0))
    throw std::invalid_argument("laser: the dropout share must be in [0, 1)");
  if (!(p.noise_std >= 0.0) || !std::isfinite(p.noise_std))
    throw std::invalid_argument("laser: the noise must be a finite number >= 0");
  full_turn_ = p.fov_deg >= 360.0;
  if (full_turn_) {
    angle_min_ = -M_PI;
    increment_ = 2.0 * M_PI / p.beams;
  } else {
    if (p.beams < 2)
      throw std::invalid_argument("laser: a field of view under 360 degrees needs 2 beams or more");
    const double fov = p.fov_deg * M_PI / 180.0;
    angle_min_ = -0.5 * fov;
    increment_ = fov / (p.beams - 1);
  }
}

double Laser::beamAngle(int b) const {
  const double a = angle_min_ + b * increment_;
  return params_.upside_down ? -a : a;
}

void Laser::scan(const Grid& grid, const Pose& base, Coverage* seen, std::vector<float>& ranges) {
  const LaserParams& lp = params_;
  const double lx = base.x + lp.offset_x * std::cos(base.theta);
  const double ly = base.y + lp.offset_x * std::sin(base.theta);
  const float inf = std::numeric_limits<float>::infinity();
  const float nothing = lp.dropout_nan ? std::numeric_limits<float>::quiet_NaN() : inf;
  ranges.resize(lp.beams);
  for (int b = 0; b < lp.beams; ++b) {
    const bool dropped = lp.dropout > 0.0 && unit_(dropout_rng_) < lp.dropout;
    // Summed in this order so that an upright full-turn laser casts exactly the directions
    // it always has (same run records bit for bit).
    const double a = lp.upside_down ? base.theta - (angle_min_ + b * increment_)
                                    : base.theta + angle_min_ + b * increment_;
    // A dropped beam is cast too, marking nothing seen, and draws its noise, so that the beams
    // that return carry the same values as with no dropouts.
    double r = seen && !dropped
                   ? castRay(grid, lx, ly, a, lp.range_max, [seen](int k) { seen->markSeen(k); })
                   : castRay(grid, lx, ly, a, lp.range_max);
    if (std::isfinite(r) && lp.noise_std > 0.0) r += lp.noise_std * noise_(noise_rng_);
    if (dropped)
      ranges[b] = nothing;
    else if (!std::isfinite(r) || r > lp.range_max)
      ranges[b] = inf;
    else if (r < lp.range_min)
      ranges[b] = -inf;  // too close to measure, as drivers report it
    else
      ranges[b] = static_cast<float>(r);
  }
}

}  // namespace tavo_maze_sim

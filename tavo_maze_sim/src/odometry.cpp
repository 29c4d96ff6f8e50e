#include "tavo_maze_sim/odometry.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace tavo_maze_sim {

Pose compose(const Pose& a, const Pose& b) {
  const double c = std::cos(a.theta), s = std::sin(a.theta);
  return {a.x + c * b.x - s * b.y, a.y + s * b.x + c * b.y, normalizeAngle(a.theta + b.theta)};
}

Pose inverse(const Pose& a) {
  const double c = std::cos(a.theta), s = std::sin(a.theta);
  return {-c * a.x - s * a.y, s * a.x - c * a.y, normalizeAngle(-a.theta)};
}

Odometry::Odometry(const OdomParams& p, const Pose& start) : pose_(start) {
  if (!(p.drift >= 0.0 && p.drift < 1.0))
    throw std::invalid_argument("odometry: the drift share must be in [0, 1)");
  if (!(p.yaw_drift >= 0.0) || !std::isfinite(p.yaw_drift))
    throw std::invalid_argument("odometry: the yaw drift must be a finite number >= 0");
  drifts_ = p.drift > 0.0 || p.yaw_drift > 0.0;
  // Its own stream, apart from the laser's, so that the laser's returns stay those of the seed.
  std::seed_seq seq{p.seed, 2u};
  std::mt19937 rng(seq);
  const uint32_t bits = rng();
  auto sign = [bits](int k) { return (bits >> k) & 1u ? -1.0 : 1.0; };
  scale_error_ = sign(0) * p.drift;
  yaw_per_m_ = sign(1) * p.yaw_drift;
  yaw_per_rad_ = sign(2) * p.yaw_drift;
}

void Odometry::measuredVelocity(double v, double w, double& v_odom, double& w_odom) const {
  v_odom = v * (1.0 + scale_error_);
  w_odom = w + yaw_per_m_ * v + yaw_per_rad_ * w;
}

void Odometry::update(const Pose& before, const Pose& after) {
  if (!drifts_) {
    // Exactly the true pose: what the simulator has always published.
    pose_ = after;
    return;
  }
  // The step as the encoders see it: an arc of length ds (signed, along the mean heading)
  // and a turn of dtheta; the robot drives straight or turns, so this is exact per step.
  const double dtheta = normalizeAngle(after.theta - before.theta);
  const double mid = before.theta + 0.5 * dtheta;
  const double ds = (after.x - before.x) * std::cos(mid) + (after.y - before.y) * std::sin(mid);
  const double ds_odom = ds * (1.0 + scale_error_);
  const double dtheta_odom = dtheta + yaw_per_m_ * ds + yaw_per_rad_ * dtheta;
  const double mid_odom = pose_.theta + 0.5 * dtheta_odom;
  pose_.x += ds_odom * std::cos(mid_odom);
  pose_.y += ds_odom * std::sin(mid_odom);
  pose_.theta = normalizeAngle(pose_.theta + dtheta_odom);
}

}  // namespace tavo_maze_sim

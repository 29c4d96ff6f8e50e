/*
 * Turns random draws into goal poses and supplies numeric checks for distances, scans and waiting.
 * Angles are passed in degrees and become radians only for the trigonometry. The functions keep no
 * state of their own; a draw advances the caller's generator.
 */
#include "tavo_maze_explorer/explore_math.h"

#include <tf2/LinearMath/Matrix3x3.h>
#include <tf2/LinearMath/Quaternion.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavo_maze_explorer {

double yaw_degrees(double qx, double qy, double qz, double qw) {
  const tf2::Quaternion q(qx, qy, qz, qw);
  const tf2::Matrix3x3 m(q);
  double roll = 0.0;
  double pitch = 0.0;
  double yaw = 0.0;
  m.getRPY(roll, pitch, yaw, 1);
  return 180.0 * yaw / kPi;
}

// For th = 60 this gives -30 to 120. Below -90 the bounds come out reversed: th = -100 gives 50
// and 40.
std::pair<double, double> angle_bounds(double th) { return {-th / 2.0, th / 2.0 + 90.0}; }

double draw_between(double lower, double upper, std::mt19937& gen) {
  if (lower <= upper) {
    std::uniform_real_distribution<double> dis(lower, upper);
    return dis(gen);
  }
  // Reversed bounds: the same canonical draw the distribution would make, without passing
  // the distribution bounds that violate its precondition (a hardened library aborts on them).
  const double u = std::generate_canonical<double, std::numeric_limits<double>::digits>(gen);
  // The width is negative here, so values run down from lower: bounds 50 and 40 with u = 0.25 give
  // 47.5.
  return u * (upper - lower) + lower;
}

sample_geometry make_sample(double dist_draw, double angle_draw, double th) {
  sample_geometry s{};
  s.rand_dist = static_cast<float>(dist_draw);
  s.rand_angle = static_cast<float>(angle_draw);
  // The division happens in single precision, the addition of the heading in double.
  s.goal_angle = static_cast<float>(s.rand_angle / 10 + th);
  // The position uses the undivided angle, with sine for x: distance 2 at 90 degrees lands near
  // (2, 0), while for th = 0 the heading is 9 degrees.
  const double r = s.rand_angle * kPi / 180.0;
  s.x = static_cast<float>(s.rand_dist * std::sin(r));
  s.y = static_cast<float>(s.rand_dist * std::cos(r));
  tf2::Quaternion q;
  q.setRPY(0.0, 0.0, s.goal_angle * kPi / 180.0);
  s.qx = static_cast<float>(q.x());
  s.qy = static_cast<float>(q.y());
  s.qz = static_cast<float>(q.z());
  s.qw = static_cast<float>(q.w());
  return s;
}

// The zone is a square with its edge excluded; a NaN coordinate compares false and so counts as
// not close.
bool is_close(double nx, double ny, double cx, double cy, double range_visited_node) {
  const double h = 0.3 * range_visited_node;
  return h > std::fabs(nx - cx) && h > std::fabs(ny - cy);
}

bool first_extremes(const std::vector<float>& values, std::size_t& min_index,
                    std::size_t& max_index) {
  if (values.empty()) {
    return false;
  }
  // min_element and max_element both keep the earliest of equal entries.
  min_index =
      static_cast<std::size_t>(std::min_element(values.begin(), values.end()) - values.begin());
  max_index =
      static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
  return true;
}

bool all_finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

double sim_wait_slice(double left_s, double sim_s, double wall_s, double slice, double fine) {
  if (!(sim_s > 0.0) || !(wall_s > 0.0)) {
    return slice;
  }
  // With 2 s left and 4 s simulated per 1 s of wall time, 0.5 s of wall time remains, so a slice
  // of 1 yields fine.
  const double wall_left = left_s * wall_s / sim_s;
  return std::isfinite(wall_left) && wall_left < slice ? fine : slice;
}

}  // namespace tavo_maze_explorer

// Pure computations of the explorer: no ROS master, no node handle, no clock.
// Everything here is called by the node on its main thread and by the unit tests directly.
#ifndef TAVO_MAZE_EXPLORER_EXPLORE_MATH_H
#define TAVO_MAZE_EXPLORER_EXPLORE_MATH_H

#include <cstddef>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

namespace tavo_maze_explorer {

// π to double precision, as the heading conversions use it.
constexpr double kPi = 3.141592653589793;

// Heading (yaw about the vertical axis) of a unit quaternion, in degrees, as tf2's
// Matrix3x3::getRPY gives it with solution number 1; the conversion multiplies by 180 before
// dividing by π, so that a quarter turn gives 90 within the same rounding as the node prints.
double yaw_degrees(double qx, double qy, double qz, double qw);

// Bounds of the sampled angle for a robot heading th (degrees): -th/2 and th/2 + 90, in this
// order. For headings below -90 the first exceeds the second.
std::pair<double, double> angle_bounds(double th);

// One draw of lower + (upper - lower) * u with u uniform in [0, 1), taking from gen exactly what
// std::uniform_real_distribution<double> takes. For lower <= upper it is that distribution;
// for lower > upper (which the standard distribution forbids) it is the same formula.
double draw_between(double lower, double upper, std::mt19937& gen);

// The candidate goal in the robot frame, built from the two draws. The single-precision fields
// are rounded where the sampler stores them; orientation is (0, 0, qz, qw) rounded to float.
struct sample_geometry {
  float rand_dist;   // metres
  float rand_angle;  // degrees; 0 along the robot's +y axis, 90 along +x
  float goal_angle;  // heading of the candidate in the robot frame, degrees
  float x;           // metres, robot frame
  float y;           // metres, robot frame
  double qx, qy, qz, qw;
};

// dist_draw and angle_draw are the doubles that the two distributions produced; th is the
// robot's heading in degrees.
sample_geometry make_sample(double dist_draw, double angle_draw, double th);

// True when the candidate (cx, cy) lies inside the closeness zone of the node (nx, ny): both
// axis distances strictly below 0.3 * range_visited_node. NaN never counts as close.
bool is_close(double nx, double ny, double cx, double cy, double range_visited_node);

// True when no value is NaN or infinite: the test every pose and length passes before it may
// reach a goal, a marker or the closeness test.
bool all_finite(std::initializer_list<double> values);

// Indices of the first smallest and first largest entry under operator< (a NaN in the first
// place stays both, NaN elsewhere is never chosen). Empty input gives false.
bool first_extremes(const std::vector<float>& values, std::size_t& min_index,
                    std::size_t& max_index);

// Wall seconds to sleep before the next look at a simulated clock, in a wait whose deadline is
// left_s simulated seconds away and which has seen the clock advance sim_s simulated seconds in
// wall_s wall seconds: `slice` as a rule, `fine` once the deadline falls within one slice at the
// clock's pace so far. The wait then ends within about `fine` of the clock passing its deadline,
// while the stretch before costs few wake-ups (at x30 one 1 ms slice is 0.03 s simulated). A
// clock that has not moved yet, or a pace that is not a positive finite number, gives `slice`.
double sim_wait_slice(double left_s, double sim_s, double wall_s, double slice, double fine);

}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_EXPLORE_MATH_H

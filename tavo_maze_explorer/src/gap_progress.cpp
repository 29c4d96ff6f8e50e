#include "tavo_maze_explorer/gap_progress.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavo_maze_explorer {
namespace gap {

namespace {

bool finite_point(const point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

bool timeout_excused(const point& start, const point& end, const point& goal, double closest_before,
                     double min_progress) {
  if (!(min_progress > 0.0) || !finite_point(start) || !finite_point(end) || !finite_point(goal) ||
      std::isnan(closest_before)) {
    return false;
  }
  const double before = std::min(distance(start, goal), closest_before);
  return before - distance(end, goal) >= min_progress;
}

bool timeout_excuses::judge(const point& start, const point& end, const point& goal,
                            double min_progress, double radius) {
  auto it = std::find_if(places_.begin(), places_.end(),
                         [&](const place& p) { return distance(p.goal, goal) <= radius; });
  const double closest =
      it == places_.end() ? std::numeric_limits<double>::infinity() : it->closest;
  if (!timeout_excused(start, end, goal, closest, min_progress)) {
    return false;
  }
  const double now = distance(end, goal);
  if (it == places_.end()) {
    places_.push_back({goal, now});
  } else {
    *it = {goal, now};  // the newest goal stands for the place
  }
  return true;
}

}  // namespace gap
}  // namespace tavo_maze_explorer

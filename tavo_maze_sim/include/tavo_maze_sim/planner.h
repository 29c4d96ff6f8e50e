// Global planner: A* on the grid, 8-connected, on cells whose clearance (distance from the
// cell centre to the nearest blocked cell) is at least the inflation radius. Cells with little
// clearance cost more, so that paths keep to the middle of corridors.
#pragma once

#include <vector>

#include "tavo_maze_sim/grid.h"

namespace tavo_maze_sim {

enum class PlanStatus { kOk, kStartBlocked, kGoalOffMap, kGoalBlocked, kNoPath };
const char* toString(PlanStatus s);

struct Plan {
  PlanStatus status = PlanStatus::kNoPath;
  std::vector<Point> path;  // from the start to the goal, in metres; empty unless kOk
};

class Planner {
 public:
  // inflation_radius: robot radius plus a safety margin, in metres.
  // preferred_clearance: clearance above which a cell costs no extra.
  Planner(const Grid& grid, double inflation_radius, double preferred_clearance = 0.3);

  Plan plan(const Point& start, const Point& goal) const;
  bool lethal(int i, int j) const;
  double clearance(int i, int j) const { return clearance_[grid_.index(i, j)]; }
  const Grid& grid() const { return grid_; }

 private:
  const Grid& grid_;
  double inflation_;
  double preferred_;
  std::vector<float> clearance_;
  // Scratch space of A*, reused between calls so that a plan does not allocate.
  mutable std::vector<float> cost_;
  mutable std::vector<int> parent_;
  mutable std::vector<uint32_t> visit_mark_;
  mutable uint32_t epoch_ = 0;
};

}  // namespace tavo_maze_sim

// Coverage of the free cells reachable from the start: cells seen by the laser and cells swept
// by the robot's disc. Counts are kept incrementally, so each update costs only the cells it
// touches, whatever the length of the run.
#pragma once

#include <vector>

#include "tavo_maze_sim/grid.h"

namespace tavo_maze_sim {

class Coverage {
 public:
  // Reachable: free cells 4-connected to the start's cell. Throws MapError if the start is
  // not on a free cell.
  Coverage(const Grid& grid, const Point& start);

  void markSeen(int index) {
    if (reachable_[index] && !seen_[index]) {
      seen_[index] = 1;
      ++seen_count_;
    }
  }
  // Marks the cells whose centre lies within `radius` of (x, y).
  void markSwept(double x, double y, double radius);

  int reachableCount() const { return reachable_count_; }
  int seenCount() const { return seen_count_; }
  int sweptCount() const { return swept_count_; }
  double seenFraction() const { return static_cast<double>(seen_count_) / reachable_count_; }
  double sweptFraction() const { return static_cast<double>(swept_count_) / reachable_count_; }
  bool reachable(int index) const { return reachable_[index] != 0; }
  bool seen(int index) const { return seen_[index] != 0; }
  bool swept(int index) const { return swept_[index] != 0; }

 private:
  const Grid& grid_;
  std::vector<uint8_t> reachable_, seen_, swept_;
  int reachable_count_ = 0, seen_count_ = 0, swept_count_ = 0;
};

}  // namespace tavo_maze_sim

// What the gap strategy keeps on its depth-first stack of openings, and how a goal toward one
// ended, without ROS. Metres and radians in the node's map_frame.
#ifndef TAVO_MAZE_EXPLORER_GAP_STACK_H
#define TAVO_MAZE_EXPLORER_GAP_STACK_H

#include <tavo_maze_explorer/gap_scan.h>

#include <cstddef>
#include <string>

namespace tavo_maze_explorer {
namespace gap {

// which it was seen (the route back ends there).
struct stacked_opening {
  point goal;
  double yaw;
  std::size_t seen_from;
  double radius;  // novelty radius of this goal
};

// How a goal ended, as the node reports it.
// aborted: the server gave up (may succeed from elsewhere); failed: refused outright. A goal
// handed over near its end (HANDED_OVER) counts as succeeded.
enum class goal_result { succeeded, aborted, failed, timed_out, other };
goal_result result_of(const std::string& outcome);

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_STACK_H

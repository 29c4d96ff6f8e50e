// Whether the failed goals of the gap strategy count against their places while the robot does
// not move. No ROS; lengths in metres in the node's map_frame. Not thread-safe: the node calls it
// from its main thread only.
#ifndef TAVO_MAZE_EXPLORER_GAP_PROGRESS_H
#define TAVO_MAZE_EXPLORER_GAP_PROGRESS_H

#include <tavo_maze_explorer/gap_math.h>

#include <vector>

namespace tavo_maze_explorer {
namespace gap {

// Tells a stuck robot from an unreachable place. A robot wedged beside a wall (its footprint in a
// costmap cell it may not occupy) gets every goal ABORTED, whatever the place: counted, those
// failures would blacklist one place after the other and end the run as if nothing were left.
// A streak is a run of aborted or timed-out goals during which the robot stayed within `still`
// of where the first of them ended (its poses when each later goal was sent and when it ended).
// Once a streak holds goals toward two places (farther apart than `same_place`), or a time-out
// after its first goal (the robot stood still for a whole time-out although move_base had a
// plan: it aborts unplannable goals sooner), the robot is judged stuck: that goal and every later
// one of the streak do not count, and the strikes the streak counted before are taken back.
// Aborts toward one place alone, the robot standing still, count as before (the place may be
// unplannable), so do failures while it moves. Any
// other outcome, a goal during which the robot moved, or a non-finite pose ends the streak;
// `failed` (a goal refused, or one the caller knows the place is to blame for, such as an abort
// for want of a global plan) counts and leaves the streak as it is.
struct stuck_verdict {
  bool counts = true;            // the failure counts toward fail_limit
  bool judged_stuck = false;     // this goal made the streak a stuck one (once per streak)
  std::vector<point> take_back;  // places of the streak's counted strikes, one entry per strike
};

class stuck_watch {
 public:
  // `place`: where the goal's failure counts (a route leg's target opening). `still` 0 or less
  // (or NaN) never judges stuck.
  stuck_verdict judge(const point& sent_from, const point& ended_at, const point& place,
                      goal_result result, double still, double same_place);
  bool stuck() const { return stuck_; }
  // Failed goals in the current streak (0: none), and where it began.
  std::size_t streak() const { return goals_; }
  const point& at() const { return anchor_; }

 private:
  void end();

  point anchor_{0.0, 0.0};
  std::size_t goals_ = 0;
  bool stuck_ = false;
  std::vector<point> counted_;  // places counted in this streak while it was not judged stuck
};

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_PROGRESS_H

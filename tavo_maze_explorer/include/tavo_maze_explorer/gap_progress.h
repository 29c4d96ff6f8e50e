// Whether a goal of the gap strategy that timed out counts against its place. A real move_base
// is slow in 0.6 m corridors (its local planner slows near walls and turns on the spot), so a
// goal can time out while the robot is still closing in on it: that is no evidence that the
// place is unreachable. No ROS; lengths in metres in the node's map_frame. Not thread-safe: the
// node calls it from its main thread only.
#ifndef TAVO_MAZE_EXPLORER_GAP_PROGRESS_H
#define TAVO_MAZE_EXPLORER_GAP_PROGRESS_H

#include <tavo_maze_explorer/gap_math.h>

#include <vector>

namespace tavo_maze_explorer {
namespace gap {

// A goal at `goal` was sent with the robot at `start` and timed out with the robot at `end`.
// The time-out is excused when the robot ended at least `min_progress` closer to the goal than
// it had been before: than at `start`, and than `closest_before` (where an earlier excused
// time-out of the same place left it; +inf when there was none). Every excuse of one place thus
// brings the robot min_progress closer, so a place is excused at most (its distance /
// min_progress) times. A `min_progress` that is not positive, or any non-finite position, never
// excuses.
bool timeout_excused(const point& start, const point& end, const point& goal, double closest_before,
                     double min_progress);

// timeout_excused over the goals of a run: remembers, per place (goals within `radius` of each
// other are one place), how close the last excused time-out left the robot.
class timeout_excuses {
 public:
  // Judges one time-out; an excused one updates the place's closest distance.
  bool judge(const point& start, const point& end, const point& goal, double min_progress,
             double radius);
  std::size_t places() const { return places_.size(); }

 private:
  struct place {
    point goal;
    double closest;
  };
  std::vector<place> places_;
};

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_PROGRESS_H

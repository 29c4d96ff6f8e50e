// A goal taken from memory (a route leg on the trail, a stacked opening, a frontier of the seen
// record) held against the scan of now, without ROS. In the odometry frame of a robot without a
// map, what was recorded long ago has drifted against what the laser shows now: such a goal can
// lie in a wall, and move_base spends its whole planner patience before it aborts it. Lengths in
// metres; the goal and the sensor pose in the node's map_frame. Pure functions, safe from any
// thread.
#ifndef TAVO_MAZE_EXPLORER_GAP_GOAL_CHECK_H
#define TAVO_MAZE_EXPLORER_GAP_GOAL_CHECK_H

#include <tavo_maze_explorer/gap_scan.h>

#include <vector>

namespace tavo_maze_explorer {
namespace gap {

struct goal_check_params {
  double clearance = 0.2;  // a goal keeps this from every return of the scan
  double shift = 0.5;      // farthest a goal in a wall is moved to free space
  double step = 0.05;      // spacing of the spots tried around it
  // A goal whose beam and both its neighbours return short of it (by more than the clearance),
  // the goal no more than this past those returns, counts as in that wall too: a place recorded
  // in a frame that has drifted lands just behind a wall as often as in it. A goal round a
  // corner, where the record is true, looks the same: 0 leaves such goals alone.
  double behind = 0.0;
};

struct goal_check {
  // clear: the scan shows the goal's disc free. unseen: no return within the clearance of the
  // goal (nor one it lies up to `behind` past), but no beam shows its disc free either (out of
  // range, behind a wall or the sensor's back): nothing to hold against it. moved: a return lies
  // within the clearance (or just before the goal), and `goal` is the nearest spot within
  // `shift` whose disc the scan shows free. blocked: a return within the clearance and no such
  // spot (or the goal or the pose is not finite); a goal only past returns with no such spot
  // is unseen.
  enum verdict_t { clear, unseen, moved, blocked } verdict = blocked;
  point goal{0.0, 0.0};
};

goal_check check_goal(const scan_view& scan, const pose& sensor, const point& goal,
                      const goal_check_params& params = goal_check_params());

// The way memory gives to a goal (a polyline from where the robot stands, the goal last: a
// route's trail points, a path through the seen record) held against the scan of now. A goal
// that drift has carried into a wall the laser cannot see lies, as often as not, behind a wall
// it can: the remembered way runs through that wall's face, where a goal round a corner is
// reached by a way that bends round the corner in free space. clear: the way meets no return.
// moved: it does, and `goal` is the farthest spot before the first such meeting whose disc of
// `clearance` the scan shows free, at least `min_progress` from the way's start. blocked: it
// meets one and no such spot is left (or the way or the pose is not finite).
goal_check check_way(const scan_view& scan, const pose& sensor, const std::vector<point>& way,
                     const goal_check_params& params = goal_check_params(),
                     double min_progress = 0.3);

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_GOAL_CHECK_H

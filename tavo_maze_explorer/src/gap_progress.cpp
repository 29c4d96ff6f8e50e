#include "tavo_maze_explorer/gap_progress.h"

#include <algorithm>

namespace tavo_maze_explorer {
namespace gap {

void stuck_watch::end() {
  goals_ = 0;
  stuck_ = false;
  counted_.clear();
}

stuck_verdict stuck_watch::judge(const point& sent_from, const point& ended_at, const point& place,
                                 goal_result result, double still, double same_place) {
  stuck_verdict v;
  if (result == goal_result::failed) {
    return v;
  }
  if ((result != goal_result::aborted && result != goal_result::timed_out) || !finite(sent_from) ||
      !finite(ended_at) || !finite(place) || !(still > 0.0)) {
    end();
    return v;
  }
  if (goals_ == 0 || distance(sent_from, anchor_) > still || distance(ended_at, anchor_) > still) {
    // The first failure where the robot now stands; one that drove here starts a streak too
    // (the robot may have wedged itself on the way).
    end();
    anchor_ = ended_at;
  }
  ++goals_;
  // A time-out that is not the streak's first had its whole time-out to drive and the robot did
  // not leave the spot. move_base gives up on a place it cannot plan to (ABORTED) before the
  // explorer's time-out runs out, so this one had a plan: the robot, not the place, is the trouble.
  const bool stood_through_timeout = result == goal_result::timed_out && goals_ >= 2;
  if (!stuck_ && (stood_through_timeout ||
                  std::any_of(counted_.begin(), counted_.end(),
                              [&](const point& p) { return distance(p, place) > same_place; }))) {
    stuck_ = true;
    v.judged_stuck = true;
    v.take_back.swap(counted_);
  }
  v.counts = !stuck_;
  if (v.counts) {
    counted_.push_back(place);
  }
  return v;
}

}  // namespace gap
}  // namespace tavo_maze_explorer

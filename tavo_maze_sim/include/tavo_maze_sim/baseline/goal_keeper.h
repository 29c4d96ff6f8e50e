// The frontier baseline's decisions between plans: keep the goal it is driving to, replace it,
// or end; and what a goal's end teaches it (failures, blacklisted places).
#pragma once

#include <optional>
#include <vector>

#include "tavo_maze_sim/baseline/frontiers.h"
#include "tavo_maze_sim/baseline/goal_choice.h"

namespace tavo_maze_sim {
namespace baseline {

enum class GoalEnd { kSucceeded, kFailed, kTimedOut, kPreempted };

struct KeeperParams {
  // m of score by which another cluster must beat the current one to take its place: without it
  // two clusters of about the same score would swap the goal to and fro.
  double hysteresis = 1.0;
  // m: a new goal for the same cluster is sent only when it lies this far from the current goal.
  double replan_distance = 0.35;
  // m: the current cluster is still there when a cluster has a cell this near to its frontier
  // point (frontiers move as the robot looks into them).
  double track = 0.4;
  // m: a goal that succeeded and is chosen again within this distance, with the robot standing
  // there, gained nothing: it counts as a failure of the place.
  double stand = 0.3;
};

struct Decision {
  enum Kind { kKeep, kSend, kFinished };
  Kind kind = kKeep;
  Candidate goal;  // kSend: the goal to send
};

class GoalKeeper {
 public:
  GoalKeeper(const KeeperParams& params, const Blacklist& blacklist)
      : params_(params), blacklist_(blacklist) {}

  // One plan: cands from candidates() (best first), made with this keeper's blacklist, of the
  // clusters they index. kFinished when none is left.
  Decision decide(const std::vector<Candidate>& cands, const std::vector<Cluster>& clusters,
                  const EvidenceGrid& grid, double robot_x, double robot_y);

  // The goal sent last ended (a replacement sent by decide() is no end). kFailed: ABORTED,
  // REJECTED or LOST; kPreempted: cancelled by someone else, which counts nothing.
  void goalEnded(GoalEnd end);

  bool active() const { return current_.has_value(); }
  const std::optional<Candidate>& current() const { return current_; }
  const Blacklist& blacklist() const { return blacklist_; }
  int failures() const { return failures_; }

 private:
  bool tracked(const Cluster& cluster, const EvidenceGrid& grid) const;

  KeeperParams params_;
  Blacklist blacklist_;
  std::optional<Candidate> current_;
  // The goal that succeeded last, until the next decision looks at it.
  std::optional<Candidate> reached_;
  int failures_ = 0;
};

}  // namespace baseline
}  // namespace tavo_maze_sim

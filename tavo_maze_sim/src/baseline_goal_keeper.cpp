/*
 * Decides in each planning round whether to send a new goal, keep the current one or finish.
 * decide() compares fresh candidates with the goal it last adopted, and goalEnded() clears that
 * goal and records how it ended. A success is only provisional: the next decide() turns it into a
 * failure if the best goal is still where the robot stands.
 */
#include "tavo_maze_sim/baseline/goal_keeper.h"

#include <cmath>

namespace tavo_maze_sim {
namespace baseline {

// Compares with the frontier point, not the goal, since clusters are renumbered on each
// computation. Needs a current goal.
bool GoalKeeper::tracked(const Cluster& cluster, const EvidenceGrid& g) const {
  const int w = g.width();
  for (int k : cluster.cells) {
    if (std::hypot(g.centerX(k % w) - current_->fx, g.centerY(k / w) - current_->fy) <=
        params_.track)
      return true;
  }
  return false;
}

// Expects candidates sorted best first, with cluster numbers that index the given clusters.
Decision GoalKeeper::decide(const std::vector<Candidate>& cands,
                            const std::vector<Cluster>& clusters, const EvidenceGrid& grid,
                            double robot_x, double robot_y) {
  Decision d;
  // Goals on a place blacklisted since the candidates were made are skipped.
  std::vector<const Candidate*> usable;
  for (const Candidate& c : cands)
    if (!blacklist_.blocked(c.gx, c.gy)) usable.push_back(&c);

  if (reached_) {
    const Candidate r = *reached_;
    // Cleared at once, so that a success is judged by one round only.
    reached_.reset();
    if (!usable.empty() && !current_ &&
        std::hypot(usable.front()->gx - r.gx, usable.front()->gy - r.gy) <= params_.stand &&
        std::hypot(robot_x - r.gx, robot_y - r.gy) <= params_.stand) {
      ++failures_;
      // Only the failure that reaches the limit can newly block candidates, so the list is
      // filtered again just then.
      if (blacklist_.fail(r.gx, r.gy)) {
        std::vector<const Candidate*> left;
        for (const Candidate* c : usable)
          if (!blacklist_.blocked(c->gx, c->gy)) left.push_back(c);
        usable.swap(left);
      }
    }
  }
  if (usable.empty()) {
    d.kind = Decision::kFinished;
    current_.reset();
    return d;
  }
  const Candidate& best = *usable.front();
  if (!current_) {
    d.kind = Decision::kSend;
  } else {
    const Candidate* same = nullptr;
    for (const Candidate* c : usable) {
      if (tracked(clusters[c->cluster], grid)) {
        same = c;
        break;
      }
    }
    // Its cluster gone, or beaten by more than the hysteresis: the best takes its place.
    if (!same || best.score < same->score - params_.hysteresis) {
      d.kind = Decision::kSend;
    } else if (std::hypot(same->gx - current_->gx, same->gy - current_->gy) >
               params_.replan_distance) {
      d.kind = Decision::kSend;
      d.goal = *same;
      current_ = *same;
      return d;
    } else {
      // The stored goal is left alone, so small shifts add up against it until they exceed the
      // replan distance.
      return d;  // kKeep
    }
  }
  // The best is where the robot already goes: nothing to send.
  if (current_ && std::hypot(best.gx - current_->gx, best.gy - current_->gy) <= grid.resolution()) {
    // Adopted without sending, so that tracking follows the new frontier point.
    current_ = best;
    return Decision{};
  }
  d.goal = best;
  current_ = best;
  return d;
}

void GoalKeeper::goalEnded(GoalEnd end) {
  // Ignores an end without a current goal, so one goal cannot be counted twice.
  if (!current_) return;
  const Candidate c = *current_;
  current_.reset();
  switch (end) {
    case GoalEnd::kSucceeded:
      reached_ = c;
      break;
    case GoalEnd::kFailed:
    case GoalEnd::kTimedOut:
      ++failures_;
      blacklist_.fail(c.gx, c.gy);
      break;
    case GoalEnd::kPreempted:
      break;
  }
}

}  // namespace baseline
}  // namespace tavo_maze_sim

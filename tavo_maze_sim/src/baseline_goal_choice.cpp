/*
 * Turns frontier clusters into goals the robot can reach, at most one per cluster, sorted with the
 * lowest score first. Around each cluster a search through free cells gathers standing places that
 * have a path, enough clearance and no blacklisted place near them. The one nearest the cluster's
 * middle becomes the goal, facing along the path that leads to it. The blacklist counts failures
 * by place, so repeated trouble at nearly the same goal adds up.
 */
#include "tavo_maze_sim/baseline/goal_choice.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace tavo_maze_sim {
namespace baseline {
namespace {

const int kDi[8] = {1, -1, 0, 0, 1, 1, -1, -1};
const int kDj[8] = {0, 0, 1, -1, 1, -1, 1, -1};
// Cells back along the path from the goal that set its approach direction.
constexpr int kApproachCells = 6;

// Uses the chord over the last cells rather than the last step, which could only point in one of
// eight directions. Four cells right and then two diagonally up give atan2(2, 6), about 0.32 rad,
// where the last step alone would give 0.79. A goal in the start cell gets 0.
double approachYaw(const EvidenceGrid& g, const PathCosts& costs, int cell) {
  int back = cell;
  for (int n = 0; n < kApproachCells && costs.parent[back] >= 0; ++n) back = costs.parent[back];
  const int w = g.width();
  const double dx = g.centerX(cell % w) - g.centerX(back % w);
  const double dy = g.centerY(cell / w) - g.centerY(back / w);
  return dx == 0.0 && dy == 0.0 ? 0.0 : std::atan2(dy, dx);
}

}  // namespace

// Charges the nearest place within the radius, or opens a new one that keeps this position. True
// is returned only by the failure that reaches the limit: with a limit of 3, successive calls give
// false, false, true, false.
bool Blacklist::fail(double x, double y) {
  Place* nearest = nullptr;
  double best = radius_;
  for (Place& p : places_) {
    const double d = std::hypot(p.x - x, p.y - y);
    if (d <= best) {
      best = d;
      nearest = &p;
    }
  }
  if (!nearest) {
    places_.push_back({x, y, 0});
    // Taken after the push, which may move the vector's elements.
    nearest = &places_.back();
  }
  return ++nearest->failures == limit_;
}

bool Blacklist::blocked(double x, double y) const {
  for (const Place& p : places_)
    if (p.failures >= limit_ && std::hypot(p.x - x, p.y - y) <= radius_) return true;
  return false;
}

int Blacklist::blacklistedCount() const {
  return static_cast<int>(std::count_if(places_.begin(), places_.end(),
                                        [&](const Place& p) { return p.failures >= limit_; }));
}

std::vector<Candidate> candidates(const EvidenceGrid& g, const std::vector<Cluster>& clusters,
                                  const Fields& fields, const PathCosts& costs,
                                  const Blacklist& blacklist, const ChoiceParams& params) {
  std::vector<Candidate> out;
  const int w = g.width();
  const double res = g.resolution();
  const float inf = std::numeric_limits<float>::infinity();
  // Geodesic distance from the current cluster, reset cell by cell after each cluster.
  std::vector<float> near(g.size(), inf);
  std::vector<int> touched;
  std::vector<int> source(g.size(), -1);
  for (size_t c = 0; c < clusters.size(); ++c) {
    const Cluster& cl = clusters[c];
    if (static_cast<int>(cl.cells.size()) < params.min_cells) continue;
    // Dial's buckets would do; the neighbourhood is small, a deque with relaxation is enough.
    std::deque<int> open;
    for (int k : cl.cells) {
      near[k] = 0.0f;
      source[k] = k;
      touched.push_back(k);
      open.push_back(k);
    }
    struct Pick {
      int cell = -1;
      float path = 0.0f;
    };
    std::vector<Pick> strict, loose;
    while (!open.empty()) {
      const int k = open.front();
      open.pop_front();
      const int i = k % w, j = k / w;
      // An infinite cost means that the robot has no path to the cell.
      if (std::isfinite(costs.cost[k]) && fields.occupied[k] >= params.clearance) {
        const double x = g.centerX(i), y = g.centerY(j);
        if (!blacklist.blocked(x, y)) {
          // A cell whose distance improves is visited again and may be listed twice; this does not
          // alter the choice below.
          const Pick p{k, costs.cost[k]};
          (fields.blocked[k] >= params.clearance ? strict : loose).push_back(p);
        }
      }
      for (int m = 0; m < 8; ++m) {
        const int ni = i + kDi[m], nj = j + kDj[m];
        if (!g.inBounds(ni, nj)) continue;
        const int nk = g.index(ni, nj);
        if (g.state(nk) != Occupancy::kFree) continue;
        const float nd = near[k] + static_cast<float>(m >= 4 ? res * std::sqrt(2.0) : res);
        if (nd > params.search || nd >= near[nk]) continue;
        // Infinity means not yet reached by this cluster, so each cell is noted once for the
        // reset.
        if (!std::isfinite(near[nk])) touched.push_back(nk);
        near[nk] = nd;
        // Carries the frontier cell that the shortest way found starts from; it becomes the
        // candidate's fx, fy, by which GoalKeeper recognises the cluster later.
        source[nk] = source[k];
        open.push_back(nk);
      }
    }
    // Cells that miss the clearance in the blocked field serve only when the cluster offers
    // nothing better, and the candidate is then flagged as relaxed.
    std::vector<Pick>& picks = strict.empty() ? loose : strict;
    if (!picks.empty()) {
      // Nearest to the cluster's middle: its nearest end may lie where a corner hides what the
      // frontier opens onto.
      const Pick* best = &picks.front();
      double best_d = inf;
      for (const Pick& p : picks) {
        const double d = std::hypot(g.centerX(p.cell % w) - cl.cx, g.centerY(p.cell / w) - cl.cy);
        if (d < best_d) {
          best_d = d;
          best = &p;
        }
      }
      Candidate cand;
      cand.cluster = static_cast<int>(c);
      cand.cell = best->cell;
      cand.gx = g.centerX(best->cell % w);
      cand.gy = g.centerY(best->cell / w);
      cand.yaw = approachYaw(g, costs, best->cell);
      const int f = source[best->cell];
      cand.fx = g.centerX(f % w);
      cand.fy = g.centerY(f / w);
      cand.path = best->path;
      cand.size = cl.cells.size() * res;
      // Lower is better, and the score may be negative. With a gain of 2, a 4 m path to a 1 m
      // frontier scores 2 and beats a 3 m path to a 0.25 m one, at 2.5.
      cand.score = cand.path - params.gain * cand.size;
      cand.relaxed = strict.empty();
      out.push_back(cand);
    }
    for (int k : touched) {
      near[k] = inf;
      source[k] = -1;
    }
    touched.clear();
  }
  // GoalKeeper takes the front element as the best, so this order must hold. Equal scores may come
  // in any order.
  std::sort(out.begin(), out.end(),
            [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
  return out;
}

}  // namespace baseline
}  // namespace tavo_maze_sim

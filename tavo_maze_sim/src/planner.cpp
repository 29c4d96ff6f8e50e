/*
 * Plans paths on the grid with A*, keeping the robot's centre away from obstacles. The constructor
 * computes each cell's clearance once, so the clearances reflect the grid as it was then. plan()
 * reads them twice over: as a hard limit through lethal(), and as a soft penalty that pulls paths
 * towards the middle of corridors. The cost, parent and mark arrays are scratch space reused
 * between calls even though plan() is const, so calls on one Planner must not overlap.
 */
#include "tavo_maze_sim/planner.h"

#include <algorithm>
#include <limits>
#include <queue>

namespace tavo_maze_sim {
namespace {

// The four straight moves come first and the four diagonals last; the loops rely on this when they
// test m < 4 for the step length and m >= 4 for corner checks.
constexpr int kDi[8] = {1, -1, 0, 0, 1, 1, -1, -1};
constexpr int kDj[8] = {0, 0, 1, -1, 1, -1, 1, -1};
constexpr float kSqrt2 = 1.41421356f;

struct QueueItem {
  float key;
  int index;
  // std::priority_queue puts the largest item on top by default; comparing with std::greater
  // through this operator puts the smallest key there.
  bool operator>(const QueueItem& o) const { return key > o.key; }
};
using MinQueue = std::priority_queue<QueueItem, std::vector<QueueItem>, std::greater<QueueItem>>;

}  // namespace

const char* toString(PlanStatus s) {
  switch (s) {
    case PlanStatus::kOk:
      return "ok";
    case PlanStatus::kStartBlocked:
      return "the robot is in an obstacle";
    case PlanStatus::kGoalOffMap:
      return "the goal is off the map";
    case PlanStatus::kGoalBlocked:
      return "the goal is in or too near an obstacle";
    case PlanStatus::kNoPath:
      return "no path to the goal";
  }
  return "?";
}

Planner::Planner(const Grid& grid, double inflation_radius, double preferred_clearance)
    : grid_(grid), inflation_(inflation_radius), preferred_(preferred_clearance) {
  // Chamfer distance transform seeded at blocked cells and at the map border: centre-to-centre
  // distance, then minus half a cell to approximate the distance to the blocked cell's edge.
  const int w = grid.width(), h = grid.height(), n = grid.size();
  const float res = static_cast<float>(grid.resolution());
  std::vector<float> d(n, std::numeric_limits<float>::infinity());
  MinQueue q;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const int k = grid.index(i, j);
      float seed = std::numeric_limits<float>::infinity();
      if (grid.blocked(i, j)) {
        seed = 0.0f;
      } else {
        // A cell in the outermost row or column has edge 0 and gets one cell width as its seed, as
        // if a wall stood right outside.
        const int edge = std::min(std::min(i, w - 1 - i), std::min(j, h - 1 - j));
        seed = (edge + 1) * res;  // the cell just outside the map counts as blocked
      }
      d[k] = seed;
      if (std::isfinite(seed)) q.push({seed, k});
    }
  }
  while (!q.empty()) {
    const auto [dist, k] = q.top();
    q.pop();
    // The queue cannot lower a key in place, so an improved cell is pushed again and its older,
    // longer entries are dropped here.
    if (dist > d[k]) continue;
    const int i = k % w, j = k / w;
    for (int m = 0; m < 8; ++m) {
      const int ni = i + kDi[m], nj = j + kDj[m];
      if (!grid.inBounds(ni, nj)) continue;
      const int nk = grid.index(ni, nj);
      const float nd = dist + res * (m < 4 ? 1.0f : kSqrt2);
      if (nd < d[nk]) {
        d[nk] = nd;
        q.push({nd, nk});
      }
    }
  }
  clearance_.resize(n);
  // With 0.05 m cells, a free cell right beside a wall has d = 0.05 and so a clearance of 0.025 m.
  // Cells that are not free get 0.
  for (int k = 0; k < n; ++k)
    clearance_[k] = grid.at(k) == Cell::kFree ? std::max(0.0f, d[k] - 0.5f * res) : 0.0f;
  cost_.assign(n, 0.0f);
  parent_.assign(n, -1);
  visit_mark_.assign(n, 0);
}

// clearance_ is indexed only once blocked() has returned false. A clearance exactly equal to the
// inflation radius is still allowed.
bool Planner::lethal(int i, int j) const {
  return grid_.blocked(i, j) || clearance_[grid_.index(i, j)] < inflation_;
}

Plan Planner::plan(const Point& start, const Point& goal) const {
  Plan out;
  const int gi = grid_.cellX(goal.x), gj = grid_.cellY(goal.y);
  if (!std::isfinite(goal.x) || !std::isfinite(goal.y) || !grid_.inBounds(gi, gj)) {
    out.status = PlanStatus::kGoalOffMap;
    return out;
  }
  if (lethal(gi, gj)) {
    out.status = PlanStatus::kGoalBlocked;
    return out;
  }
  const int si = grid_.cellX(start.x), sj = grid_.cellY(start.y);
  // Only a blocked start is refused, whereas the goal must also keep the inflation distance; a
  // start too near a wall is handled by the escape rule below.
  if (grid_.blocked(si, sj)) {
    out.status = PlanStatus::kStartBlocked;
    return out;
  }
  const int w = grid_.width();
  const int start_k = grid_.index(si, sj), goal_k = grid_.index(gi, gj);
  const float res = static_cast<float>(grid_.resolution());
  // Raising the epoch makes all marks from earlier calls outdated without clearing the arrays.
  // When the counter wraps to 0 the marks are reset, or very old ones could match again.
  if (++epoch_ == 0) {
    std::fill(visit_mark_.begin(), visit_mark_.end(), 0);
    epoch_ = 1;
  }
  // Octile distance, the shortest 8-connected route on an empty grid: 3 cells across and 1 up
  // gives 3.414 cell widths. Penalties only add to the real cost, so this does not overestimate,
  // which A* needs to find the cheapest path.
  auto heuristic = [&](int k) {
    const int di = std::abs(k % w - gi), dj = std::abs(k / w - gj);
    return res * (std::max(di, dj) + (kSqrt2 - 1.0f) * std::min(di, dj));
  };
  // A robot that grazes a wall starts on a lethal cell: it may leave it through other lethal
  // (but free) cells, never enter one again once out.
  const bool escaping = lethal(si, sj);
  MinQueue q;
  cost_[start_k] = 0.0f;
  parent_[start_k] = -1;
  visit_mark_[start_k] = epoch_;
  q.push({heuristic(start_k), start_k});
  bool found = false;
  while (!q.empty()) {
    const auto [key, k] = q.top();
    q.pop();
    if (k == goal_k) {
      found = true;
      break;
    }
    const float g = cost_[k];
    // The key holds cost plus heuristic, so subtracting the heuristic recovers the cost at push
    // time. The small tolerance absorbs float rounding, which could otherwise discard a current
    // entry.
    if (key - heuristic(k) > g + 1e-4f) continue;  // stale entry
    const int i = k % w, j = k / w;
    const bool from_lethal = lethal(i, j);
    for (int m = 0; m < 8; ++m) {
      const int ni = i + kDi[m], nj = j + kDj[m];
      if (grid_.blocked(ni, nj)) continue;
      const bool to_lethal = lethal(ni, nj);
      if (to_lethal && !(escaping && from_lethal)) continue;
      // A diagonal step needs both cells beside it unblocked, or the path would cut a wall corner
      // or slip between two blocked cells that touch diagonally.
      if (m >= 4 && (grid_.blocked(i + kDi[m], j) || grid_.blocked(i, j + kDj[m]))) continue;
      const int nk = grid_.index(ni, nj);
      const float c = clearance_[nk];
      // The factor grows linearly as clearance falls below the preferred value: at half of it the
      // penalty is 1.5, so the step costs 2.5 times its length. A preferred clearance of 0 takes
      // the first branch and avoids the division.
      const float penalty =
          c >= preferred_ ? 0.0f : 3.0f * (1.0f - c / static_cast<float>(preferred_));
      const float ng = g + res * (m < 4 ? 1.0f : kSqrt2) * (1.0f + penalty);
      // The mark is tested first because cost_ still holds values from earlier calls.
      if (visit_mark_[nk] != epoch_ || ng < cost_[nk]) {
        visit_mark_[nk] = epoch_;
        cost_[nk] = ng;
        parent_[nk] = k;
        q.push({ng + heuristic(nk), nk});
      }
    }
  }
  if (!found) {
    out.status = PlanStatus::kNoPath;
    return out;
  }
  std::vector<int> cells;
  for (int k = goal_k; k != -1; k = parent_[k]) cells.push_back(k);
  std::reverse(cells.begin(), cells.end());
  out.path.reserve(cells.size() + 1);
  out.path.push_back(start);
  // The end cells are skipped because the exact start and goal points stand in for their centres.
  // If both lie in one cell, the loop does not run and the path is just those two points.
  for (size_t n = 1; n + 1 < cells.size(); ++n)
    out.path.push_back({grid_.centerX(cells[n] % w), grid_.centerY(cells[n] / w)});
  out.path.push_back(goal);
  out.status = PlanStatus::kOk;
  return out;
}

}  // namespace tavo_maze_sim

// Where the frontier baseline could go next: one goal per frontier cluster, scored by path cost
// minus a gain for the cluster's size, and the places it has given up on.
#pragma once

#include <vector>

#include "tavo_maze_sim/baseline/evidence_grid.h"
#include "tavo_maze_sim/baseline/frontiers.h"

namespace tavo_maze_sim {
namespace baseline {

// Places where goals failed (ABORTED or timed out, or reached with nothing gained): a place
// whose failures reach `limit` is blacklisted, and no goal goes within `radius` of it again.
class Blacklist {
 public:
  struct Place {
    double x = 0.0, y = 0.0;  // m, map frame: the first failed goal's
    int failures = 0;
  };
  explicit Blacklist(double radius = 0.3, int limit = 2) : radius_(radius), limit_(limit) {}
  // Counts a failure at the nearest place within radius (a new place when there is none).
  // Returns true when this failure blacklisted it.
  bool fail(double x, double y);
  bool blocked(double x, double y) const;
  const std::vector<Place>& places() const { return places_; }
  int blacklistedCount() const;

 private:
  double radius_;
  int limit_;
  std::vector<Place> places_;
};

struct ChoiceParams {
  double clearance = 0.15;  // m from occupied and unknown cells for a goal
  double gain = 1.0;        // m of path a metre of frontier (cluster cells x resolution) is worth
  double search = 0.6;      // m through free cells from a cluster within which its goal may lie
  int min_cells = 1;        // smaller clusters are ignored
};

struct Candidate {
  int cluster = -1;           // index into the clusters it was made from
  int cell = -1;              // grid index of the goal
  double gx = 0.0, gy = 0.0;  // m, goal (a cell centre)
  double yaw = 0.0;           // rad, the direction in which the path arrives
  double fx = 0.0, fy = 0.0;  // m, the cluster's cell nearest to the goal
  double path = 0.0;          // m of path from the robot
  double size = 0.0;          // m, cluster cells x resolution
  double score = 0.0;         // path - gain * size: lower is better
  // No cell kept `clearance` from the unknown there; the goal keeps it from walls only.
  bool relaxed = false;
};

// Distance fields the choice reads (distanceTo() of the same grid): from occupied cells, and
// from occupied or unknown ones.
struct Fields {
  std::vector<float> occupied, blocked;
};

// For each cluster of at least min_cells, the free cell within `search` of it (through free
// cells) that the robot reaches (costs) and that keeps `clearance` from walls and the unknown
// and lies on no blacklisted place, the one nearest to the cluster's middle (cx, cy); where no
// cell keeps the clearance from the unknown, one that keeps it from walls (relaxed). Clusters
// without such a cell get none. Sorted by score, best first.
std::vector<Candidate> candidates(const EvidenceGrid& grid, const std::vector<Cluster>& clusters,
                                  const Fields& fields, const PathCosts& costs,
                                  const Blacklist& blacklist, const ChoiceParams& params);

}  // namespace baseline
}  // namespace tavo_maze_sim

// Places where goals of the gap strategy failed, without ROS: circles in the node's map_frame
// (metres). Not thread-safe: the node uses it from its main thread only.
#ifndef TAVO_MAZE_EXPLORER_GAP_BLACKLIST_H
#define TAVO_MAZE_EXPLORER_GAP_BLACKLIST_H

#include <tavo_maze_explorer/gap_scan.h>

#include <cstddef>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {

// Circles around goals that failed; small, searched linearly.
class blacklist {
 public:
  void add(const point& p, double radius) { zones_.push_back({p, radius}); }
  bool contains(const point& p) const;
  std::size_t size() const { return zones_.size(); }

 private:
  struct zone {
    point centre;
    double radius;
  };
  std::vector<zone> zones_;
};

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_BLACKLIST_H

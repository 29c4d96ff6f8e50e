// The visited-node discs built the plain way, one Marker after another, and serialized: the
// bytes that the node's published array must equal. Kept apart from src/node_discs.cpp on
// purpose, so that no test compares the node's disc template with itself.
#ifndef TAVO_MAZE_EXPLORER_TEST_REFERENCE_DISCS_H
#define TAVO_MAZE_EXPLORER_TEST_REFERENCE_DISCS_H

#include <ros/time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct disc_at {
  double x;  // m, in `frame`
  double y;
};

// A visualization_msgs/MarkerArray of one disc per entry of `at` (id = index), serialized.
// `range` is the visited-node range in m; every disc carries `stamp`.
std::vector<std::uint8_t> disc_bytes(const std::vector<disc_at>& at, const std::string& frame,
                                     double range, const ros::Time& stamp);

// The same for any list of nodes with doubles x and y.
template <typename Node>
std::vector<std::uint8_t> disc_bytes(const std::vector<Node>& nodes, const std::string& frame,
                                     double range, const ros::Time& stamp) {
  std::vector<disc_at> at;
  at.reserve(nodes.size());
  for (const Node& n : nodes) at.push_back({n.x, n.y});
  return disc_bytes(at, frame, range, stamp);
}

}  // namespace reference

#endif  // TAVO_MAZE_EXPLORER_TEST_REFERENCE_DISCS_H

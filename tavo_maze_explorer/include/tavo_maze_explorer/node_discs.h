// The visited-node discs as one serialized visualization_msgs/MarkerArray, kept from one
// publication to the next. No ROS master, no node handle: message serialization only.
//
// The bytes equal those of an array built marker by marker (frame `map_frame`, ns
// "marker_nodes", id = index, a CYLINDER at (x, y, 0) with the identity orientation, scale
// 0.3 * range_visited_node, 0.3 * range_visited_node, 0.1, colour 0, 0, 0.6, 0.2, lifetime 0,
// every stamp the one given). Every update rewrites stamp and position of every disc from the
// nodes as they are now, so a list edited in place can never leave an old position behind;
// discs are appended or dropped to follow the list's length, and the whole array is rebuilt
// when the frame or the disc size changes.
#ifndef TAVO_MAZE_EXPLORER_NODE_DISCS_H
#define TAVO_MAZE_EXPLORER_NODE_DISCS_H

#include <ros/message_traits.h>
#include <ros/serialization.h>
#include <ros/time.h>
#include <visualization_msgs/MarkerArray.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavo_maze_explorer {

// Bytes of a serialized visualization_msgs/MarkerArray, published as they are.
struct serialized_marker_array {
  const std::vector<std::uint8_t>* bytes;
};

class node_discs {
 public:
  // Brings the array up to date with `nodes` (Node has doubles x and y) and returns its bytes.
  template <typename Node>
  const std::vector<std::uint8_t>& update(const std::vector<Node>& nodes,
                                          const std::string& map_frame, double range_visited_node,
                                          const ros::Time& stamp);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // Number of times the array was built from scratch (for tests).
  std::size_t rebuilds() const { return rebuilds_; }

 private:
  // Makes the disc template for this frame and size and empties the array.
  void rebuild(const std::string& map_frame, double diameter);
  // Grows or shrinks the array to n discs; new discs are copies of the template with their id.
  void resize(std::size_t n);
  void put(std::size_t i, std::uint32_t sec, std::uint32_t nsec, double x, double y) {
    std::uint8_t* d = bytes_.data() + count_prefix + i * disc_.size();
    std::memcpy(d + stamp_at_, &sec, sizeof sec);
    std::memcpy(d + stamp_at_ + sizeof sec, &nsec, sizeof nsec);
    std::memcpy(d + position_at_, &x, sizeof x);
    std::memcpy(d + position_at_ + sizeof x, &y, sizeof y);
  }

  static constexpr std::size_t count_prefix = sizeof(std::uint32_t);

  bool built_ = false;
  std::string frame_;
  std::uint64_t diameter_bits_ = 0;
  std::vector<std::uint8_t> disc_;  // one serialized disc: id 0, stamp 0, position (0, 0, 0)
  std::size_t stamp_at_ = 0;        // offsets of the fields patched per disc
  std::size_t id_at_ = 0;
  std::size_t position_at_ = 0;
  std::size_t count_ = 0;
  std::size_t rebuilds_ = 0;
  std::vector<std::uint8_t> bytes_;  // the array: disc count, then the discs
};

template <typename Node>
const std::vector<std::uint8_t>& node_discs::update(const std::vector<Node>& nodes,
                                                    const std::string& map_frame,
                                                    double range_visited_node,
                                                    const ros::Time& stamp) {
  const double diameter = 0.3 * range_visited_node;
  std::uint64_t diameter_bits = 0;
  std::memcpy(&diameter_bits, &diameter, sizeof diameter_bits);
  if (!built_ || map_frame != frame_ || diameter_bits != diameter_bits_) {
    rebuild(map_frame, diameter);
  }
  resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    put(i, stamp.sec, stamp.nsec, nodes[i].x, nodes[i].y);
  }
  return bytes_;
}

}  // namespace tavo_maze_explorer

namespace ros {
namespace message_traits {
// The same type on the wire as visualization_msgs/MarkerArray.
template <>
struct MD5Sum<tavo_maze_explorer::serialized_marker_array> {
  static const char* value() { return MD5Sum<visualization_msgs::MarkerArray>::value(); }
  static const char* value(const tavo_maze_explorer::serialized_marker_array&) { return value(); }
};
template <>
struct DataType<tavo_maze_explorer::serialized_marker_array> {
  static const char* value() { return DataType<visualization_msgs::MarkerArray>::value(); }
  static const char* value(const tavo_maze_explorer::serialized_marker_array&) { return value(); }
};
template <>
struct Definition<tavo_maze_explorer::serialized_marker_array> {
  static const char* value() { return Definition<visualization_msgs::MarkerArray>::value(); }
  static const char* value(const tavo_maze_explorer::serialized_marker_array&) { return value(); }
};
}  // namespace message_traits

namespace serialization {
template <>
struct Serializer<tavo_maze_explorer::serialized_marker_array> {
  template <typename Stream>
  static void write(Stream& stream, const tavo_maze_explorer::serialized_marker_array& m) {
    const std::vector<std::uint8_t>& b = *m.bytes;
    if (!b.empty()) {
      std::memcpy(stream.advance(static_cast<std::uint32_t>(b.size())), b.data(), b.size());
    }
  }
  static std::uint32_t serializedLength(const tavo_maze_explorer::serialized_marker_array& m) {
    return static_cast<std::uint32_t>(m.bytes->size());
  }
};
}  // namespace serialization
}  // namespace ros

#endif  // TAVO_MAZE_EXPLORER_NODE_DISCS_H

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
//
// Publishing hands roscpp the buffer itself, not a copy. A buffer that a publication still
// holds (queued for a subscriber, being written to a socket) is never written again: the next
// update takes another one, so at most a few arrays exist at a time.
#ifndef TAVO_MAZE_EXPLORER_NODE_DISCS_H
#define TAVO_MAZE_EXPLORER_NODE_DISCS_H

#include <ros/message_traits.h>
#include <ros/serialization.h>
#include <ros/time.h>
#include <visualization_msgs/MarkerArray.h>
#include <boost/shared_array.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavo_maze_explorer {

// A serialized visualization_msgs/MarkerArray, published as it is: `buf` holds the 4-byte
// length that roscpp sends first, then the `length` bytes of the message.
struct serialized_marker_array {
  boost::shared_array<std::uint8_t> buf;
  std::uint32_t length = 0;
  const std::uint8_t* begin() const { return buf.get() + sizeof(std::uint32_t); }
  const std::uint8_t* end() const { return begin() + length; }
};

class node_discs {
 public:
  // Brings an array up to date with `nodes` (Node has doubles x and y) and returns it.
  template <typename Node>
  serialized_marker_array update(const std::vector<Node>& nodes, const std::string& map_frame,
                                 double range_visited_node, const ros::Time& stamp);

  // Number of times the disc template was made anew (for tests).
  std::size_t rebuilds() const { return rebuilds_; }

 private:
  struct buffer {
    boost::shared_array<std::uint8_t> data;
    std::size_t capacity = 0;  // bytes
    std::size_t count = 0;     // discs laid out for `generation`
    std::size_t generation = 0;
  };
  static constexpr std::size_t prefix = 2 * sizeof(std::uint32_t);  // length, disc count

  // Makes the disc template for this frame and size; every buffer is then laid out anew.
  void rebuild(const std::string& map_frame, double diameter);
  // A buffer that no publication holds, laid out with n discs of the current template.
  buffer& take(std::size_t n);
  static void put(std::uint8_t* disc, std::size_t stamp_at, std::size_t position_at,
                  std::uint32_t sec, std::uint32_t nsec, double x, double y) {
    std::memcpy(disc + stamp_at, &sec, sizeof sec);
    std::memcpy(disc + stamp_at + sizeof sec, &nsec, sizeof nsec);
    std::memcpy(disc + position_at, &x, sizeof x);
    std::memcpy(disc + position_at + sizeof x, &y, sizeof y);
  }

  bool built_ = false;
  std::string frame_;
  std::uint64_t diameter_bits_ = 0;
  std::size_t generation_ = 0;
  std::vector<std::uint8_t> disc_;  // one serialized disc: id 0, stamp 0, position (0, 0, 0)
  std::size_t stamp_at_ = 0;        // offsets of the fields written per disc
  std::size_t id_at_ = 0;
  std::size_t position_at_ = 0;
  std::size_t rebuilds_ = 0;
  std::vector<buffer> pool_;
};

template <typename Node>
serialized_marker_array node_discs::update(const std::vector<Node>& nodes,
                                           const std::string& map_frame, double range_visited_node,
                                           const ros::Time& stamp) {
  const double diameter = 0.3 * range_visited_node;
  std::uint64_t diameter_bits = 0;
  std::memcpy(&diameter_bits, &diameter, sizeof diameter_bits);
  if (!built_ || map_frame != frame_ || diameter_bits != diameter_bits_) {
    rebuild(map_frame, diameter);
  }
  buffer& b = take(nodes.size());
  std::uint8_t* disc = b.data.get() + prefix;
  for (std::size_t i = 0; i < nodes.size(); ++i, disc += disc_.size()) {
    put(disc, stamp_at_, position_at_, stamp.sec, stamp.nsec, nodes[i].x, nodes[i].y);
  }
  serialized_marker_array out;
  out.buf = b.data;
  out.length =
      static_cast<std::uint32_t>(prefix - sizeof(std::uint32_t) + nodes.size() * disc_.size());
  return out;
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
    std::memcpy(stream.advance(m.length), m.begin(), m.length);
  }
  static std::uint32_t serializedLength(const tavo_maze_explorer::serialized_marker_array& m) {
    return m.length;
  }
};

// Publisher::publish serializes through this: the publication shares the buffer, no copy.
template <>
inline SerializedMessage serializeMessage<tavo_maze_explorer::serialized_marker_array>(
    const tavo_maze_explorer::serialized_marker_array& m) {
  SerializedMessage s(m.buf, m.length + sizeof(std::uint32_t));
  s.message_start = m.buf.get() + sizeof(std::uint32_t);
  return s;
}
}  // namespace serialization
}  // namespace ros

#endif  // TAVO_MAZE_EXPLORER_NODE_DISCS_H

#include "tavo_maze_explorer/node_discs.h"

#include <visualization_msgs/Marker.h>

namespace tavo_maze_explorer {

void node_discs::rebuild(const std::string& map_frame, double diameter) {
  visualization_msgs::Marker marker;
  marker.header.frame_id = map_frame;
  marker.ns = "marker_nodes";
  marker.id = 0;
  marker.type = visualization_msgs::Marker::CYLINDER;
  marker.action = visualization_msgs::Marker::ADD;
  marker.pose.orientation.w = 1.0;
  marker.scale.x = diameter;
  marker.scale.y = diameter;
  marker.scale.z = 0.1;
  marker.color.r = 0.0f;
  marker.color.g = 0.0f;
  marker.color.b = 0.6f;
  marker.color.a = 0.2f;
  marker.lifetime = ros::Duration(0);

  namespace ser = ros::serialization;
  disc_.assign(ser::serializationLength(marker), 0);
  ser::OStream out(disc_.data(), static_cast<std::uint32_t>(disc_.size()));
  ser::serialize(out, marker);
  // Field order on the wire: header (seq, stamp, frame_id), ns, id, type, action, pose...
  stamp_at_ = sizeof(marker.header.seq);
  id_at_ = ser::serializationLength(marker.header) + ser::serializationLength(marker.ns);
  position_at_ = id_at_ + sizeof(marker.id) + sizeof(marker.type) + sizeof(marker.action);

  frame_ = map_frame;
  std::memcpy(&diameter_bits_, &diameter, sizeof diameter_bits_);
  built_ = true;
  ++rebuilds_;
  count_ = 0;
  bytes_.assign(count_prefix, 0);
}

void node_discs::resize(std::size_t n) {
  if (n == count_) {
    return;
  }
  bytes_.resize(count_prefix + n * disc_.size());
  for (std::size_t i = count_; i < n; ++i) {
    std::uint8_t* d = bytes_.data() + count_prefix + i * disc_.size();
    std::memcpy(d, disc_.data(), disc_.size());
    // The marker's id is an int, counted like the index.
    const auto id = static_cast<std::int32_t>(i);
    std::memcpy(d + id_at_, &id, sizeof id);
  }
  count_ = n;
  const auto count = static_cast<std::uint32_t>(n);
  std::memcpy(bytes_.data(), &count, sizeof count);
}

}  // namespace tavo_maze_explorer

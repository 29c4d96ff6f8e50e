#include "tavo_maze_explorer/node_discs.h"

#include <visualization_msgs/Marker.h>

#include <algorithm>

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
  ++generation_;
}

node_discs::buffer& node_discs::take(std::size_t n) {
  // A buffer whose only owner is the pool: no publication holds it any more. The count is an
  // acquire load and a publication drops its share with a release, so whatever it still read
  // of the bytes happened before they are written here.
  buffer* free = nullptr;
  for (buffer& b : pool_) {
    if (!b.data || b.data.use_count() == 1) {
      free = &b;
      break;
    }
  }
  if (free == nullptr) {
    // Every kept buffer is still out: take a new one; a slot's old buffer lives on with the
    // publication that holds it.
    constexpr std::size_t kept = 3;
    if (pool_.size() < kept) {
      pool_.emplace_back();
      free = &pool_.back();
    } else {
      free = &pool_[generation_ % kept];
      *free = buffer{};
    }
  }
  buffer& b = *free;
  if (b.generation != generation_) {
    b.count = 0;
    b.generation = generation_;
  }
  const std::size_t needed = prefix + n * disc_.size();
  if (b.capacity < needed) {
    // Room for growth: the list gains one node per cycle.
    const std::size_t capacity = std::max(needed, b.capacity + b.capacity / 2);
    boost::shared_array<std::uint8_t> grown(new std::uint8_t[capacity]);
    if (b.data) {
      std::memcpy(grown.get(), b.data.get(), prefix + b.count * disc_.size());
    }
    b.data = grown;
    b.capacity = capacity;
  }
  for (std::size_t i = b.count; i < n; ++i) {
    std::uint8_t* d = b.data.get() + prefix + i * disc_.size();
    std::memcpy(d, disc_.data(), disc_.size());
    // The marker's id is an int, counted like the index.
    const auto id = static_cast<std::int32_t>(i);
    std::memcpy(d + id_at_, &id, sizeof id);
  }
  b.count = n;
  const auto length = static_cast<std::uint32_t>(needed - sizeof(std::uint32_t));
  const auto count = static_cast<std::uint32_t>(n);
  std::memcpy(b.data.get(), &length, sizeof length);
  std::memcpy(b.data.get() + sizeof length, &count, sizeof count);
  return b;
}

}  // namespace tavo_maze_explorer

/*
 * Builds a complete visualization_msgs/MarkerArray in memory, one blue translucent cylinder per
 * position, and serializes it in one pass into a buffer of the computed length. Nothing is kept
 * between calls, so the bytes depend on the arguments alone.
 */
#include "reference_discs.h"

#include <ros/serialization.h>
#include <visualization_msgs/MarkerArray.h>

namespace reference {

std::vector<std::uint8_t> disc_bytes(const std::vector<disc_at>& at, const std::string& frame,
                                     double range, const ros::Time& stamp) {
  visualization_msgs::MarkerArray markerArray;
  int cnt = 0;
  for (const disc_at& n : at) {
    visualization_msgs::Marker marker;
    marker.header.frame_id = frame;
    marker.header.stamp = stamp;
    marker.ns = "marker_nodes";
    marker.id = cnt;
    marker.type = visualization_msgs::Marker::CYLINDER;
    marker.action = visualization_msgs::Marker::ADD;
    marker.pose.position.x = n.x;
    marker.pose.position.y = n.y;
    marker.pose.position.z = 0.0;
    marker.pose.orientation.x = 0.0;
    marker.pose.orientation.y = 0.0;
    marker.pose.orientation.z = 0.0;
    marker.pose.orientation.w = 1.0;
    // Scale is a full diameter, so a range of 2.0 gives a disc 0.6 m across. A zero, NaN or
    // infinite range goes into the message unchanged.
    marker.scale.x = 0.3 * range;
    marker.scale.y = 0.3 * range;
    marker.scale.z = 0.1;
    marker.color.r = 0.0f;
    marker.color.g = 0.0f;
    marker.color.b = 0.6f;
    marker.color.a = 0.2f;
    marker.lifetime = ros::Duration(0);
    markerArray.markers.push_back(marker);
    ++cnt;
  }
  // The bytes start with the marker count, so an empty list still gives four zero bytes.
  std::vector<std::uint8_t> out(ros::serialization::serializationLength(markerArray));
  ros::serialization::OStream s(out.data(), static_cast<std::uint32_t>(out.size()));
  ros::serialization::serialize(s, markerArray);
  return out;
}

}  // namespace reference

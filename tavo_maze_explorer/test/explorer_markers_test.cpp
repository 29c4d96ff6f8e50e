// The goal cube and the visited-node discs as rviz gets them, on a live explorer with a real
// master: colours, frames, ids, the empty array, and the discs' bytes on the wire.
#include <gtest/gtest.h>
#include <visualization_msgs/Marker.h>
#include <visualization_msgs/MarkerArray.h>

#include <ros/serialization.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "explorer_fixture.h"
#include "probe.h"
#include "reference_discs.h"

namespace {

// Publishes the explorer's goal cube and visited-node discs through its own publishers and checks
// them as a subscriber receives them. The fixture adds two subscriptions whose callbacks append to
// cubes and arrays, so a test sets members on the explorer, publishes, then waits with spin_until
// for the expected count before it reads an element. The last test subscribes to the disc topic a
// second time with a type that keeps the raw bytes, which needs the ROS traits and the serializer
// specialised ahead of it, and compares them with a reference construction.
class ExplorerMarkers : public ExplorerStrategy {
 protected:
  void SetUp() override {
    ExplorerStrategy::SetUp();
    sub_cube = nh.subscribe<visualization_msgs::Marker>(
        "/visualization_marker", 10,
        [this](const visualization_msgs::MarkerConstPtr& m) { cubes.push_back(*m); });
    sub_discs = nh.subscribe<visualization_msgs::MarkerArray>(
        "/visualization_marker_array", 10,
        [this](const visualization_msgs::MarkerArrayConstPtr& m) { arrays.push_back(*m); });
    // A message published before the connection stands would be lost, and the exact counts in the
    // tests would then never be reached. A fatal failure here keeps the test body from running.
    ASSERT_TRUE(spin_until([this] {
      return e->pub_goal_marker.getNumSubscribers() > 0 &&
             e->pub_visited_nodes.getNumSubscribers() > 0;
    }));
  }
  ros::NodeHandle nh;
  ros::Subscriber sub_cube, sub_discs;
  std::vector<visualization_msgs::Marker> cubes;
  std::vector<visualization_msgs::MarkerArray> arrays;
};

}  // namespace

TEST_F(ExplorerMarkers, GoalCubeGreenOrRedInTheFixedMapFrame) {
  // Before any goal the cube stands at the default pose.
  e->pub_marker_goal(false);
  ASSERT_TRUE(spin_until([this] { return cubes.size() == 1; }));
  EXPECT_EQ(cubes[0].pose.position.x, 0.0);
  // A default quaternion is all zeros, so w is 0 and not 1: the goal's pose goes out as it is,
  // without being turned into a valid rotation.
  EXPECT_EQ(cubes[0].pose.orientation.w, 0.0);
  EXPECT_FLOAT_EQ(cubes[0].color.r, 1.0f);
  EXPECT_FLOAT_EQ(cubes[0].color.g, 0.0f);

  // The frame is changed to show that the cube does not follow it: the header is still expected to
  // say map. The discs do follow this member.
  e->map_frame = "odom";
  e->goal.pose.position.x = 1.25;
  e->goal.pose.position.y = -0.5;
  // A quaternion holds half angles, so sin(0.25) and cos(0.25) stand for a yaw of 0.5 rad.
  e->goal.pose.orientation.z = std::sin(0.25);
  e->goal.pose.orientation.w = std::cos(0.25);
  const ros::Time before = ros::Time::now();
  e->pub_marker_goal(true);
  ASSERT_TRUE(spin_until([this] { return cubes.size() == 2; }));
  const visualization_msgs::Marker& m = cubes[1];
  EXPECT_EQ(m.header.frame_id, "map");
  EXPECT_GE(m.header.stamp, before);
  EXPECT_EQ(m.ns, "goal_marker");
  EXPECT_EQ(m.id, 0);
  EXPECT_EQ(m.type, visualization_msgs::Marker::CUBE);
  EXPECT_EQ(m.action, visualization_msgs::Marker::ADD);
  EXPECT_EQ(m.pose.position.x, 1.25);
  EXPECT_EQ(m.pose.position.y, -0.5);
  EXPECT_EQ(m.pose.orientation.z, std::sin(0.25));
  EXPECT_EQ(m.scale.x, 0.3);
  EXPECT_EQ(m.scale.y, 0.3);
  EXPECT_EQ(m.scale.z, 0.3);
  // The colour fields are 32-bit floats, hence the f suffixes: comparing with the double 0.4 would
  // fail, since 0.4f widened is a different number. The scale fields are doubles and take plain
  // literals.
  EXPECT_EQ(m.color.r, 0.0f);
  EXPECT_EQ(m.color.g, 1.0f);
  EXPECT_EQ(m.color.b, 0.0f);
  EXPECT_EQ(m.color.a, 0.4f);
  // A lifetime of zero tells rviz to keep the marker until it is replaced or deleted.
  EXPECT_EQ(m.lifetime, ros::Duration(0));
  EXPECT_FALSE(m.frame_locked);
  EXPECT_TRUE(m.points.empty());
  EXPECT_TRUE(m.text.empty());
}

// An empty list must still publish, as an array with no markers, rather than stay silent.
TEST_F(ExplorerMarkers, OneDiscPerNodeIdsByIndexAndTheEmptyArray) {
  e->pub_marker_nodes();
  ASSERT_TRUE(spin_until([this] { return arrays.size() == 1; }));
  EXPECT_TRUE(arrays[0].markers.empty());

  e->map_frame = "odom";
  e->range_visited_node = 2.0;
  // The first two nodes are identical on purpose: duplicates are not merged, and each gets its own
  // disc and id. The 45 degree headings must leave no trace, as each disc is expected with the
  // identity orientation.
  e->visited_nodes = {{0.5, 0.5, 45.0}, {0.5, 0.5, 45.0}, {-1.0, 2.0, 0.0}};
  e->pub_marker_nodes();
  ASSERT_TRUE(spin_until([this] { return arrays.size() == 2; }));
  const auto& ms = arrays[1].markers;
  ASSERT_EQ(ms.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const visualization_msgs::Marker& m = ms[i];
    EXPECT_EQ(m.id, i);
    EXPECT_EQ(m.header.frame_id, "odom");
    EXPECT_EQ(m.ns, "marker_nodes");
    EXPECT_EQ(m.type, visualization_msgs::Marker::CYLINDER);
    EXPECT_EQ(m.action, visualization_msgs::Marker::ADD);
    EXPECT_EQ(m.pose.position.x, e->visited_nodes[i].x);
    EXPECT_EQ(m.pose.position.y, e->visited_nodes[i].y);
    EXPECT_EQ(m.pose.position.z, 0.0);
    EXPECT_EQ(m.pose.orientation.w, 1.0);
    EXPECT_EQ(m.pose.orientation.z, 0.0);
    // The width depends on range_visited_node, 2.0 here for a disc 0.6 across. The comparison
    // allows for the rounding of a computed value.
    EXPECT_DOUBLE_EQ(m.scale.x, 0.6);
    EXPECT_DOUBLE_EQ(m.scale.y, 0.6);
    EXPECT_DOUBLE_EQ(m.scale.z, 0.1);
    EXPECT_EQ(m.color.r, 0.0f);
    EXPECT_EQ(m.color.b, 0.6f);
    EXPECT_EQ(m.color.a, 0.2f);
    EXPECT_EQ(m.lifetime, ros::Duration(0));
  }
  EXPECT_EQ(ms[0].pose.position.x, ms[1].pose.position.x);
}

// The goal at x = 4 and the candidate at x = 3 differ so that the cube's position tells which of
// the two was drawn.
TEST_F(ExplorerMarkers, CompareShowsThePreviousGoalInRedFirst) {
  e->show_marker = true;
  e->goal.pose.position.x = 4.0;
  e->visited_nodes = {{0.0, 0.0, 0.0}};
  geometry_msgs::PoseStamped far;
  far.pose.position.x = 3.0;
  EXPECT_TRUE(e->call_compare(far));
  ASSERT_TRUE(spin_until([this] { return cubes.size() == 1; }));
  EXPECT_EQ(cubes[0].color.r, 1.0f);
  EXPECT_EQ(cubes[0].pose.position.x, 4.0) << "the cube shows the last goal, not the candidate";

  e->show_marker = false;
  EXPECT_TRUE(e->call_compare(far));
  // The predicate never holds, so this is a fixed 0.3 s wait in which an unwanted cube could still
  // arrive.
  spin_until([] { return false; }, 0.3);
  EXPECT_EQ(cubes.size(), 1u);
}

namespace {

// A MarkerArray subscriber that keeps the bytes as they came over the wire.
struct wire_bytes {
  std::vector<std::uint8_t> data;
};

}  // namespace

namespace ros {
namespace message_traits {
// roscpp refuses a connection whose checksum differs from the publisher's, so this type passes on
// the checksum of MarkerArray. The type name and definition below are borrowed in the same way.
template <>
struct MD5Sum<wire_bytes> {
  static const char* value() { return MD5Sum<visualization_msgs::MarkerArray>::value(); }
  static const char* value(const wire_bytes&) { return value(); }
};
template <>
struct DataType<wire_bytes> {
  static const char* value() { return DataType<visualization_msgs::MarkerArray>::value(); }
  static const char* value(const wire_bytes&) { return value(); }
};
template <>
struct Definition<wire_bytes> {
  static const char* value() { return Definition<visualization_msgs::MarkerArray>::value(); }
  static const char* value(const wire_bytes&) { return value(); }
};
}  // namespace message_traits
namespace serialization {
template <>
struct Serializer<wire_bytes> {
  // Copies what is left in the stream without decoding it, so the test sees the exact encoding,
  // including NaN values that would never compare equal as numbers.
  template <typename Stream>
  static void read(Stream& stream, wire_bytes& m) {
    m.data.assign(stream.getData(), stream.getData() + stream.getLength());
  }
  static uint32_t serializedLength(const wire_bytes& m) {
    return static_cast<uint32_t>(m.data.size());
  }
};
}  // namespace serialization
}  // namespace ros

TEST_F(ExplorerMarkers, PublishedDiscsEqualTheArrayBuiltDiscByDisc) {
  // Declared before the subscriber, whose callback refers to it: locals are destroyed in reverse
  // order, so the subscription ends first.
  std::vector<wire_bytes> wire;
  ros::Subscriber raw = nh.subscribe<wire_bytes>(
      "/visualization_marker_array", 10,
      [&](const boost::shared_ptr<const wire_bytes>& m) { wire.push_back(*m); });
  // Both subscriptions share the process's one connection to the topic.
  ASSERT_TRUE(spin_until([&] { return e->pub_visited_nodes.getNumSubscribers() > 0; }));
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> xy(-5.0, 5.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The steps build on each other and are not reset in between. They grow, shrink, clear and edit
  // the list, and change frame and range, so discs carried over from an earlier publish would show
  // as differing bytes.
  const std::function<void()> steps[] = {
      [] {},
      [&] {
        e->append_nodes({1.5, -2.0, 90.0});
      },
      [&] {
        for (int k = 0; k < 300; ++k) e->append_nodes({xy(rng), xy(rng), 0.0});
      },
      [&] {
        e->visited_nodes.push_back({nan, std::numeric_limits<double>::infinity(), 0.0});
      },
      [&] { e->map_frame = "odom"; },
      [&] { e->range_visited_node = 2.5; },
      [&] { e->range_visited_node = nan; },
      [&] {
        e->range_visited_node = 1.0;
        // Index 7 exists because the list holds 1 + 300 + 1 = 302 nodes by now. The edit leaves
        // the length unchanged, so the size alone does not reveal it.
        e->visited_nodes[7] = {-9.0, 9.0, 0.0};
        e->visited_nodes.front().y = 1e300;
      },
      [&] { e->visited_nodes.resize(20); },
      [&] {
        e->visited_nodes = {{0.5, 0.5, 45.0}, {0.5, 0.5, 45.0}, {-1.0, 2.0, 0.0}};
      },
      [&] { e->visited_nodes.clear(); },
      [&] {
        e->append_nodes({3.0, 3.0, 0.0});
      }};
  for (std::size_t s = 0; s < std::size(steps); ++s) {
    steps[s]();
    // Emptied before each publish, so that a size of one means this step's message and not an
    // earlier one.
    wire.clear();
    arrays.clear();
    const ros::Time before = ros::Time::now();
    e->pub_marker_nodes();
    const ros::Time after = ros::Time::now();
    ASSERT_TRUE(spin_until([&] { return wire.size() == 1 && arrays.size() == 1; })) << s;
    // The straightforward construction, with the one stamp the node gave every disc.
    ros::Time stamp;
    // MarkerArray has no header of its own, so an empty array offers no stamp to read; the zero
    // stamp then goes to a reference without discs.
    if (!arrays[0].markers.empty()) {
      stamp = arrays[0].markers.front().header.stamp;
      EXPECT_GE(stamp, before);
      EXPECT_LE(stamp, after);
    }
    const std::vector<std::uint8_t> expected =
        reference::disc_bytes(e->visited_nodes, e->map_frame, e->range_visited_node, stamp);
    // Stops at the first mismatch, as the later steps start from the same state.
    ASSERT_EQ(wire[0].data, expected) << "step " << s;
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ros::init(argc, argv, "explorer_markers_test");
  // roscpp shuts the node down when its last NodeHandle goes; this one keeps it running between
  // tests, while fixtures come and go.
  ros::NodeHandle keep_alive;
  return RUN_ALL_TESTS();
}

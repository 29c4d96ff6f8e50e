// The two structures kept beside visited_nodes, without a ROS master: the closeness grid
// against a plain walk of the list, and the serialized discs against an array built marker by
// marker, byte for byte, through appends, edits, frame and size changes and odd values.
#include <gtest/gtest.h>
#include <ros/serialization.h>
#include <visualization_msgs/MarkerArray.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reference_discs.h"
#include "tavo_maze_explorer/closeness_index.h"
#include "tavo_maze_explorer/explore_math.h"
#include "tavo_maze_explorer/node_discs.h"

using tavo_maze_explorer::closeness_index;
using tavo_maze_explorer::is_close;
using tavo_maze_explorer::node_discs;

namespace {

// th takes no part in the expected results: walk and the reference discs read x and y alone.
struct node {
  double x;
  double y;
  double th;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

// The walk of the list that the grid must reproduce.
std::size_t walk(const std::vector<node>& nodes, double cx, double cy, double range) {
  // Going from the front makes the lowest index win when several nodes are close, so the grid has
  // to return the oldest one and not just any match.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (is_close(nodes[i].x, nodes[i].y, cx, cy, range)) return i;
  }
  return closeness_index::none;
}

// Candidates near every node (inside, on and just beyond the zone's edges) plus odd ones.
std::vector<std::pair<double, double>> probes_for(const std::vector<node>& nodes, double range,
                                                  std::mt19937& rng) {
  // Offset from a node to the edge of its zone: range 1.0 gives 0.3. A NaN or infinite range has
  // no usable edge, and then only the nodes' own positions are probed beside the odd candidates.
  const double h = 0.3 * range;
  std::vector<std::pair<double, double>> out = {{kNaN, 0.0},    {0.0, kNaN}, {kInf, 0.0},
                                                {-kInf, -kInf}, {0.0, 0.0},  {1e300, -1e300}};
  std::uniform_real_distribution<double> off(-1.5, 1.5);
  // The stride limits the probing to at most 40 nodes: 359 nodes give a stride of 9 and 40 probed
  // nodes. An empty list leaves just the six odd candidates.
  for (std::size_t i = 0; i < nodes.size(); i += 1 + nodes.size() / 40) {
    const node& n = nodes[i];
    out.emplace_back(n.x, n.y);
    if (std::isfinite(h)) {
      out.emplace_back(n.x + h, n.y);
      out.emplace_back(n.x - h, n.y - h);
      // For a positive range this is one representable double inward from the corner (n.x + h, n.y
      // - h), where a rounding difference between grid and walk would show.
      out.emplace_back(std::nextafter(n.x + h, -kInf), std::nextafter(n.y - h, kInf));
      out.emplace_back(n.x + off(rng) * h, n.y + off(rng) * h);
    }
  }
  return out;
}

// Queries may change the index, so it is passed in by reference and carries its state from call to
// call. A failed ASSERT leaves only this helper; the calling test goes on.
void expect_same_as_walk(closeness_index& index, const std::vector<node>& nodes, double range,
                         std::mt19937& rng, const std::string& what) {
  for (const auto& p : probes_for(nodes, range, rng)) {
    ASSERT_EQ(index.first_close(nodes, p.first, p.second, range),
              walk(nodes, p.first, p.second, range))
        << what << ": range " << range << ", candidate (" << p.first << ", " << p.second << "), "
        << nodes.size() << " nodes";
  }
}

// side is half the width of the square: 3.0 spreads the nodes from -3 to 3 on both axes. Each call
// advances rng, so calls give different nodes, but the fixed seeds repeat them in every run.
std::vector<node> scatter(std::size_t n, double side, std::mt19937& rng) {
  std::uniform_real_distribution<double> xy(-side, side);
  std::vector<node> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({xy(rng), xy(rng), 0.0});
  return out;
}

}  // namespace

// One index serves all the ranges in turn, so nothing kept for one range may leak into the answers
// for the next. Range 1.0 comes first and again last to cover the return to an earlier value.
TEST(ClosenessIndex, SameAnswerAsTheWalkForEveryRangeAndOddValues) {
  std::mt19937 rng(3);
  // Clustered nodes with duplicates (several close nodes: the oldest must win), cells edges,
  // non-finite and huge coordinates.
  std::vector<node> nodes = scatter(300, 3.0, rng);
  // Copies of nodes 0, 3, 6 up to 147 go to the end. Each has a higher index than its original, so
  // a copy is never the right answer.
  for (int k = 0; k < 50; ++k) nodes.push_back(nodes[static_cast<std::size_t>(k) * 3]);
  const std::vector<node> odd = {{kNaN, 0.0, 0.0},    {0.0, kInf, 0.0},   {-kInf, kNaN, 0.0},
                                 {1e300, 1e300, 0.0}, {-kMax, kMax, 0.0}, {0.6, -0.6, 0.0},
                                 {1.2, 0.0, 0.0},     {-0.0, 0.0, 0.0},   {1e-300, -1e-300, 0.0}};
  // The nine odd nodes take indices 10 to 18, ahead of most ordinary ones. A grid that left them
  // out without counting them would return indices that are nine too low.
  nodes.insert(nodes.begin() + 10, odd.begin(), odd.end());
  const double ranges[] = {1.0,  0.5,  4.0,  1e-300, 1e-310, 1e300, kMax, 0.0,
                           -1.0, -0.0, kNaN, kInf,   -kInf,  2.0,   1.0};
  closeness_index index;
  for (double range : ranges) expect_same_as_walk(index, nodes, range, rng, "fixed list");
}

TEST(ClosenessIndex, FollowsAppendsAndEveryKindOfDirectEdit) {
  std::mt19937 rng(11);
  closeness_index index;
  const double range = 1.0;
  std::vector<node> nodes;
  // Queries the index before it has seen a single node; the expected answer is none for every
  // candidate.
  expect_same_as_walk(index, nodes, range, rng, "empty");
  for (int k = 0; k < 200; ++k) {
    nodes.push_back(scatter(1, 4.0, rng)[0]);
    if (k % 17 == 0) expect_same_as_walk(index, nodes, range, rng, "appends");
  }
  // The last query in the loop came at k = 187, so 12 appended nodes are still unseen here. The
  // next call has to take them in without raising this count.
  const std::size_t built = index.rebuilds();
  expect_same_as_walk(index, nodes, range, rng, "appends");
  EXPECT_EQ(index.rebuilds(), built) << "pure appends need no rebuild";

  struct edit {
    const char* what;
    std::function<void(std::vector<node>&)> apply;
  };
  // The edits run in this order on one list, each starting from what the previous one left.
  // Several keep the length, so a check of the size alone would miss them.
  const edit edits[] = {{"clear", [](std::vector<node>& v) { v.clear(); }},
                        {"clear and refill with other nodes",
                         [&](std::vector<node>& v) {
                           const std::size_t n = v.size();
                           v = scatter(n, 4.0, rng);
                         }},
                        {"shrink", [](std::vector<node>& v) { v.resize(v.size() / 2); }},
                        {"overwrite the first",
                         [](std::vector<node>& v) {
                           v.front() = {9.0, 9.0, 0.0};
                         }},
                        {"overwrite the last",
                         [](std::vector<node>& v) {
                           v.back() = {-9.0, 9.0, 0.0};
                         }},
                        {"pop and push another", [](std::vector<node>& v) {
                           v.pop_back();
                           v.push_back({5.0, -5.0, 0.0});
                         }}};
  for (const edit& e : edits) {
    // Only the clear leaves the list empty. Without the refill, the later edits would call front,
    // back or pop_back on an empty vector, which is undefined.
    if (nodes.empty()) nodes = scatter(150, 4.0, rng);
    // Brings the index up to date with the current list, so that the edit alone is what the next
    // query has to notice.
    expect_same_as_walk(index, nodes, range, rng, "before the edit");
    e.apply(nodes);
    // The first query after the edit, aimed at the edited place, must already see it.
    for (const node& n : nodes) {
      ASSERT_EQ(index.first_close(nodes, n.x, n.y, range), walk(nodes, n.x, n.y, range)) << e.what;
    }
    // After the clear the loop above makes no query, so this call is then the first to meet the
    // empty list.
    expect_same_as_walk(index, nodes, range, rng, e.what);
  }
}

TEST(ClosenessIndex, AnOverwriteInTheMiddleIsSeenOnceTheCheckReachesIt) {
  std::mt19937 rng(5);
  closeness_index index;
  std::vector<node> nodes = scatter(400, 4.0, rng);
  // Makes the index take in the list before the edit. The nodes lie within 4 of the origin on each
  // axis, so nothing is close to (50, 50) yet.
  ASSERT_EQ(index.first_close(nodes, 50.0, 50.0, 1.0), closeness_index::none);
  nodes[200] = {50.0, 50.0, 0.0};
  // The moving window covers the list in size / 16 queries.
  bool seen = false;
  // Each query also moves the window on, so repeating the same one is enough. For 400 nodes the
  // loop allows up to 27 queries; until the window arrives, a stale answer is accepted.
  for (int q = 0; q <= 400 / 16 + 1 && !seen; ++q) {
    seen = index.first_close(nodes, 50.0, 50.0, 1.0) == 200;
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(index.first_close(nodes, 50.0, 50.0, 1.0), 200u);
}

TEST(NodeDiscs, ByteForByteThroughAppendsEditsFrameAndSizeChanges) {
  std::mt19937 rng(9);
  node_discs discs;
  std::vector<node> nodes;
  std::string frame = "map";
  double range = 1.0;
  ros::Time stamp(0, 0);
  struct step {
    const char* what;
    std::function<void()> apply;
  };
  // The steps change the shared nodes, frame, range and stamp by reference and build on one
  // another, so their order matters. Eight of them change the frame or the range, one changing
  // both at once; with the first build that makes the nine rebuilds expected at the end.
  const step steps[] = {
      {"empty list", [] {}},
      {"first append",
       [&] {
         nodes.push_back({1.5, -2.0, 90.0});
       }},
      {"a twin",
       [&] {
         // The twin's disc differs from the first one only in its id, 1 instead of 0.
         nodes.push_back({1.5, -2.0, 90.0});
       }},
      {"many appends, clock moves",
       [&] {
         for (const node& n : scatter(500, 6.0, rng)) nodes.push_back(n);
         // The new stamp has to reach the discs already in the array as well as the 500 new ones.
         stamp = ros::Time(1700000000, 999999999);
       }},
      {"nothing changed", [] {}},
      {"non-finite and extreme coordinates",
       [&] {
         // The comparison is on bytes, so the sign of a NaN and of -0.0 must survive. Testing
         // coordinates with == would not do: -0.0 equals 0.0, and NaN differs from itself.
         nodes.push_back({kNaN, -kNaN, 0.0});
         nodes.push_back({kInf, -kInf, 0.0});
         nodes.push_back({kMax, -0.0, 0.0});
         nodes.push_back({std::numeric_limits<double>::denorm_min(), 1e300, 0.0});
       }},
      {"frame change", [&] { frame = "odom"; }},
      {"longer frame", [&] { frame = "a_much_longer_fixed_frame_name"; }},
      {"empty frame", [&] { frame.clear(); }},
      {"size change", [&] { range = 2.0; }},
      {"range 0", [&] { range = 0.0; }},
      {"range NaN", [&] { range = kNaN; }},
      {"range inf", [&] { range = kInf; }},
      {"range back, clock back",
       [&] {
         range = 1.0;
         frame = "map";
         stamp = ros::Time(12, 5);
       }},
      {"overwrite entries in place",
       [&] {
         // Changes the first, a middle and the last entry at the same length. Unlike the closeness
         // index, the discs must show the middle change at the very next update.
         nodes[0] = {-7.0, 7.0, 0.0};
         nodes[nodes.size() / 2].x = 3.25;
         nodes.back().y = kNaN;
       }},
      {"shrink", [&] { nodes.resize(nodes.size() / 3); }},
      {"reassign with the same length", [&] { nodes = scatter(nodes.size(), 2.0, rng); }},
      {"clear", [&] { nodes.clear(); }},
      {"grow again after a clear", [&] { nodes = scatter(40, 2.0, rng); }}};
  for (const step& s : steps) {
    s.apply();
    const auto got = discs.update(nodes, frame, range, stamp);
    ASSERT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()),
              reference::disc_bytes(nodes, frame, range, stamp))
        << s.what;
  }
  // Appends and edits reuse the array; only a frame or size change rebuilds it.
  EXPECT_EQ(discs.rebuilds(), 9u);
}

TEST(NodeDiscs, AnArrayStillHeldByAPublicationIsNeverWrittenAgain) {
  std::mt19937 rng(2);
  node_discs discs;
  std::vector<node> nodes = scatter(50, 3.0, rng);
  // Up to five arrays held at once (a slow subscriber, a socket write in progress), with the
  // list, the frame and the clock changing in between: each keeps the bytes it was sent with.
  std::vector<std::pair<tavo_maze_explorer::serialized_marker_array, std::vector<std::uint8_t>>>
      held;
  for (int k = 0; k < 12; ++k) {
    nodes.push_back(scatter(1, 3.0, rng)[0]);
    // Also edits an old entry each round, so reusing a held array would alter bytes that were
    // already handed out.
    nodes[static_cast<std::size_t>(k)].x += 1.0;
    // Rounds 4 and 9 use the other frame, so the array is resized both ways while older ones are
    // still held.
    const std::string frame = k % 5 == 4 ? "odom" : "map";
    const auto a = discs.update(nodes, frame, 1.0, ros::Time(100 + k, 0));
    ASSERT_EQ(std::vector<std::uint8_t>(a.begin(), a.end()),
              reference::disc_bytes(nodes, frame, 1.0, ros::Time(100 + k, 0)))
        << k;
    // The handle is stored beside a deep copy of its bytes taken now; later rounds compare the
    // two.
    held.emplace_back(a, std::vector<std::uint8_t>(a.begin(), a.end()));
    // From round 5 on, one entry goes per round, at position 2, 0, 1 and so on, so the array freed
    // is not always the oldest.
    if (held.size() > 5) held.erase(held.begin() + (k % 3));  // released out of order
    for (const auto& h : held) {
      ASSERT_EQ(std::vector<std::uint8_t>(h.first.begin(), h.first.end()), h.second) << k;
    }
  }
}

TEST(NodeDiscs, PublishedTypeIsTheMarkerArray) {
  namespace mt = ros::message_traits;
  using raw = tavo_maze_explorer::serialized_marker_array;
  // roscpp matches publisher and subscriber by checksum and type name, so the raw type must report
  // those of the real message for subscribers to connect.
  EXPECT_STREQ(mt::md5sum<raw>(), mt::md5sum<visualization_msgs::MarkerArray>());
  EXPECT_STREQ(mt::datatype<raw>(), "visualization_msgs/MarkerArray");
  EXPECT_STREQ(mt::definition<raw>(), mt::definition<visualization_msgs::MarkerArray>());
  // What a publisher sends: length prefix and then exactly the cached bytes.
  node_discs discs;
  const std::vector<node> nodes = {{1.0, 2.0, 0.0}};
  const raw array = discs.update(nodes, "map", 1.0, ros::Time(3, 4));
  const std::vector<std::uint8_t> bytes(array.begin(), array.end());
  const ros::SerializedMessage m = ros::serialization::serializeMessage(array);
  // The extra 4 bytes are the length prefix that roscpp puts before a message; message_start
  // points just past it.
  ASSERT_EQ(m.num_bytes, bytes.size() + 4);
  std::uint32_t length = 0;
  std::memcpy(&length, m.buf.get(), sizeof length);
  EXPECT_EQ(length, bytes.size());
  EXPECT_EQ(std::vector<std::uint8_t>(m.message_start, m.message_start + bytes.size()), bytes);
  // Reads the bytes back as the ordinary message type, as a subscriber would.
  visualization_msgs::MarkerArray back;
  ros::serialization::deserializeMessage(m, back);
  ASSERT_EQ(back.markers.size(), 1u);
  EXPECT_EQ(back.markers[0].pose.position.y, 2.0);
  EXPECT_EQ(back.markers[0].header.stamp, ros::Time(3, 4));
}

// No ros::init is needed: every stamp is given explicitly and nothing here asks for the current
// time.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

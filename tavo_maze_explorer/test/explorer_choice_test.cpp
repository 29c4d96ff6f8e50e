// The choice of a strategy from /explorer_type and the order the node lists the known ones in,
// without a ROS master.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavo_maze_explorer/explorer_choice.h"

using namespace tavo_maze_explorer;

namespace {
using names = std::vector<std::string>;
}  // namespace

TEST(ExplorerChoice, ValuesOfExplorerType) {
  // pluginlib lists what it knows sorted by name, another package's plugins among ours.
  const names known = ordered_explorer_types({"acme/frontier", "gap", "rrt"});
  struct Case {
    const char* what;
    bool present;
    std::string value;
    std::string runs;
    // True only where a present, non-empty value equals no known name exactly: "GAP" and "gap "
    // both fall back to rrt with the flag set, while an empty value falls back without it.
    bool unknown;
  };
  const Case cases[] = {
      {"absent", false, "", "rrt", false},
      {"absent with a stale value", false, "gap", "rrt", false},
      {"empty", true, "", "rrt", false},
      {"rrt", true, "rrt", "rrt", false},
      {"gap", true, "gap", "gap", false},
      {"another package's plugin", true, "acme/frontier", "acme/frontier", false},
      {"its class name without the package", true, "frontier", "rrt", true},
      {"unknown", true, "frontier", "rrt", true},
      {"case differs", true, "GAP", "rrt", true},
      {"trailing blank", true, "gap ", "rrt", true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so a call that left it unwritten would fail in
    // either direction.
    bool unknown = !c.unknown;
    EXPECT_EQ(choose_explorer_type(c.present, c.value, known, unknown), c.runs) << c.what;
    EXPECT_EQ(unknown, c.unknown) << c.what;
  }
}

TEST(ExplorerChoice, NothingKnownStillRunsTheDefaultAndSaysSo) {
  bool unknown = false;
  // With an empty list even "gap" is unknown, and the fallback rrt is returned although the list
  // lacks it too.
  EXPECT_EQ(choose_explorer_type(true, "gap", {}, unknown), "rrt");
  EXPECT_TRUE(unknown);
}

TEST(ExplorerChoice, ListedDefaultFirstThenOursThenTheRest) {
  struct Case {
    const char* what;
    names declared;
    names listed;
  };
  // Names are only reordered and repeats dropped, never added: without rrt in the input, gap leads
  // and no default is inserted.
  const Case cases[] = {
      {"ours, sorted by pluginlib", {"gap", "rrt"}, {"rrt", "gap"}},
      {"others after ours", {"acme/a", "gap", "rrt", "zeta/b"}, {"rrt", "gap", "acme/a", "zeta/b"}},
      {"others keep their order", {"zeta/b", "acme/a"}, {"zeta/b", "acme/a"}},
      {"gap without rrt", {"acme/a", "gap"}, {"gap", "acme/a"}},
      {"a name twice", {"gap", "rrt", "gap", "acme/a", "acme/a"}, {"rrt", "gap", "acme/a"}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ordered_explorer_types(c.declared), c.listed) << c.what;
  }
}

TEST(ExplorerChoice, WarnListJoinsWithCommas) {
  EXPECT_EQ(join_types({"rrt", "gap", "acme/a"}), "rrt, gap, acme/a");
  EXPECT_EQ(join_types({"rrt"}), "rrt");
  // An empty list gives an empty string, with no stray separator.
  EXPECT_EQ(join_types({}), "");
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

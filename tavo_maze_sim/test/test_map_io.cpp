// Reading maps without ROS: the YAML and PGM or PNG files of map_server's format, what is wrong
// with a bad one, and every shipped map.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "tavo_maze_sim/map_io.h"
#include "tavo_maze_sim/maze_gen.h"
#include "tavo_maze_sim/robot.h"
#include "temp_dir.h"

namespace ts = tavo_maze_sim;
using tavo_maze_sim_test::TempDir;
using ts::Cell;
using ts::Grid;

namespace {

// The text ends in a newline so that cases can append a start_pose line to it.
const char* kGoodYaml =
    "image: m.pgm\nresolution: 0.1\norigin: [-1.0, 2.0, 0.0]\nnegate: 0\n"
    "occupied_thresh: 0.65\nfree_thresh: 0.196\n";

}  // namespace

TEST(MapLoading, RejectsBadFilesWithAClearReason) {
  // The zero byte is appended separately because building a string from a literal stops at the
  // first NUL. It is the last pixel, so the black cell is (1, 0), bottom right. With origin (-1,
  // 2) and 0.1 m cells, the "start in wall" pose (-0.85, 2.05) lies 0.15 m right and 0.05 m up, in
  // just that cell.
  const std::string pgm_ok = std::string("P5\n2 2\n255\n\xfe\xfe\xfe") + std::string(1, '\0');
  struct Case {
    const char* what;
    std::string yaml;  // empty: no yaml file at all
    std::string image;
    // A part of the error message that must appear, so each file has to fail for its own reason
    // and not for some other one.
    const char* expected;
  } cases[] = {
      {"missing yaml", "", pgm_ok, "cannot open map file"},
      {"not yaml", "image: [unclosed\n", pgm_ok, "not valid YAML"},
      {"yaml list", "- 1\n- 2\n", pgm_ok, "expected a YAML mapping"},
      {"no image key", "resolution: 0.1\norigin: [0, 0, 0]\n", pgm_ok, "missing key 'image'"},
      {"no resolution", "image: m.pgm\norigin: [0, 0, 0]\n", pgm_ok, "missing key 'resolution'"},
      {"text resolution", "image: m.pgm\nresolution: fine\norigin: [0, 0, 0]\n", pgm_ok,
       "'resolution' has the wrong type"},
      {"negative resolution", "image: m.pgm\nresolution: -0.1\norigin: [0, 0, 0]\n", pgm_ok,
       "resolution must be a positive"},
      {"short origin", "image: m.pgm\nresolution: 0.1\norigin: [0, 0]\n", pgm_ok, "origin must"},
      {"rotated origin", "image: m.pgm\nresolution: 0.1\norigin: [0, 0, 0.5]\n", pgm_ok,
       "rotated origin"},
      {"swapped thresholds",
       "image: m.pgm\nresolution: 0.1\norigin: [0, 0, 0]\nfree_thresh: 0.7\noccupied_thresh: 0.2\n",
       pgm_ok, "free_thresh < occupied_thresh"},
      {"bad negate", "image: m.pgm\nresolution: 0.1\norigin: [0, 0, 0]\nnegate: 3\n", pgm_ok,
       "negate must be 0 or 1"},
      {"missing image", "image: other.pgm\nresolution: 0.1\norigin: [0, 0, 0]\n", pgm_ok,
       "cannot open image"},
      {"wrong magic", kGoodYaml, "P6\n2 2\n255\n............", "not a PGM image"},
      {"bad header", kGoodYaml, "P5\n2 x\n255\n....", "bad height"},
      {"truncated pixels", kGoodYaml, "P5\n4 4\n255\n\xfe\xfe", "truncated"},
      {"ascii out of range", kGoodYaml, "P2\n2 1\n255\n10 300\n", "out of range"},
      {"no free cell", kGoodYaml, std::string("P5\n2 2\n255\n") + std::string(4, '\0'),
       "no free cell"},
      {"start in wall", std::string(kGoodYaml) + "start_pose: [-0.85, 2.05, 0]\n", pgm_ok,
       "start_pose is not on a free cell"},
      {"bad start", std::string(kGoodYaml) + "start_pose: [1, .nan, 0]\n", pgm_ok,
       "three finite numbers"},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so that none finds files left by the one before.
    TempDir dir;
    dir.file("m.pgm", c.image);
    // An empty yaml names a file that is never written, which is how the missing map file is
    // produced.
    const std::string yaml = c.yaml.empty() ? dir.path("absent.yaml") : dir.file("m.yaml", c.yaml);
    try {
      // A try block instead of EXPECT_THROW, because the message is checked too. An exception that
      // isn't a MapError leaves the loop and fails the whole test.
      ts::loadMap(yaml);
      ADD_FAILURE() << c.what << ": loaded without error";
    } catch (const ts::MapError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
          << c.what << ": got '" << e.what() << "'";
    }
  }
}

TEST(MapLoading, ReadsPgmThresholdsNegateAndRowOrder) {
  TempDir dir;
  // Top row: white, black; bottom row: mid grey (unknown), near white.
  dir.file("m.pgm", "P2\n# comment\n2 2\n255\n255 0\n128 240\n");
  // The image's first row is the top of the map, so it lands in grid row 1. Occupancy is (255 - v)
  // / 255: 255 gives 0, free; 0 gives 1, occupied; 128 gives 0.498, between the thresholds 0.196
  // and 0.65, so unknown; 240 gives 0.059, free.
  auto m = ts::loadMap(dir.file("m.yaml", kGoodYaml));
  ASSERT_EQ(m.grid.width(), 2);
  EXPECT_DOUBLE_EQ(m.grid.originX(), -1.0);
  EXPECT_DOUBLE_EQ(m.grid.originY(), 2.0);
  EXPECT_EQ(m.grid.at(0, 1), Cell::kFree);
  EXPECT_EQ(m.grid.at(1, 1), Cell::kOccupied);
  EXPECT_EQ(m.grid.at(0, 0), Cell::kUnknown);
  EXPECT_EQ(m.grid.at(1, 0), Cell::kFree);
  // A map without start_pose loads with no start instead of an invented one.
  EXPECT_FALSE(m.start.has_value());

  // The 9 is the length of "negate: 0". The new file sits beside m.pgm and names the same image,
  // so only the meaning of the pixels changes.
  dir.file("n.yaml", std::string(kGoodYaml).replace(std::string(kGoodYaml).find("negate: 0"), 9,
                                                    "negate: 1"));
  auto n = ts::loadMap(dir.path("n.yaml"));
  // Negated occupancy is v / 255, so white is now 1, occupied, and black is 0, free.
  EXPECT_EQ(n.grid.at(0, 1), Cell::kOccupied);
  EXPECT_EQ(n.grid.at(1, 1), Cell::kFree);
}

TEST(MapLoading, ReadsPng) {
  TempDir dir;
  // Rows are stored top first and differ from each other, so a flipped image or swapped width and
  // height would show in the cells below.
  const uint8_t px[] = {255, 0, 0, 255, 255, 255};  // 3 x 2 grey
  png_image image{};
  // libpng refuses the image unless the version is set and the rest of the struct starts zeroed.
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 2;
  image.format = PNG_FORMAT_GRAY;
  // The second zero is the row stride, which tells libpng that the rows are packed without gaps.
  ASSERT_TRUE(png_image_write_to_file(&image, dir.path("m.png").c_str(), 0, px, 0, nullptr));
  // The thresholds and negate are left out here, so this also needs the loader to accept a map
  // without them.
  auto m = ts::loadMap(dir.file("m.yaml", "image: m.png\nresolution: 0.5\norigin: [0, 0, 0]\n"));
  ASSERT_EQ(m.grid.width(), 3);
  ASSERT_EQ(m.grid.height(), 2);
  EXPECT_EQ(m.grid.at(0, 1), Cell::kFree);  // top row: white, black, black
  EXPECT_EQ(m.grid.at(1, 1), Cell::kOccupied);
  EXPECT_EQ(m.grid.at(2, 1), Cell::kOccupied);
  EXPECT_EQ(m.grid.at(0, 0), Cell::kFree);
  // One white pixel in the top row and three in the bottom one.
  EXPECT_EQ(m.grid.countFree(), 4);
}

TEST(MapLoading, SavedMazeLoadsBackUnchanged) {
  TempDir dir;
  // Rows and columns differ, so a save or load that swaps them fails on the sizes.
  ts::MazeShape shape;
  shape.rows = 3;
  shape.cols = 5;
  const auto maze = ts::generateMaze(shape);
  ts::saveMap(dir.path("maze.yaml"), maze.grid, maze.start);
  const auto loaded = ts::loadMap(dir.path("maze.yaml"));
  ASSERT_EQ(loaded.grid.width(), maze.grid.width());
  ASSERT_EQ(loaded.grid.height(), maze.grid.height());
  EXPECT_EQ(loaded.grid.cells(), maze.grid.cells());
  ASSERT_TRUE(loaded.start.has_value());
  // The pose passes through decimal text in the YAML file, so it is compared within a tolerance,
  // while the cells must match exactly.
  EXPECT_NEAR(loaded.start->x, maze.start.x, 1e-9);
  EXPECT_NEAR(loaded.start->y, maze.start.y, 1e-9);
}

TEST(MapLoading, ShippedMapsLoadAndStartInAFreeCell) {
  for (const char* name : {"maze_4x4", "maze_8x8", "maze_16x16", "open_room"}) {
    const auto m = ts::loadMap(std::string(MAPS_DIR) + "/" + name + ".yaml");
    // ASSERT and not EXPECT, since the start is dereferenced next. A map without one therefore
    // ends the test before the remaining maps are tried.
    ASSERT_TRUE(m.start.has_value()) << name;
    ts::Robot robot(m.grid, {}, *m.start);  // throws if the disc overlaps a wall
    EXPECT_FALSE(robot.collides(m.start->x, m.start->y)) << name;
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

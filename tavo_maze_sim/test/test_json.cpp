// The simulator's JSON text: numbers, strings, layouts and the run record built as a document.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "tavo_maze_sim/json.h"
#include "tavo_maze_sim/run_record.h"

namespace ts = tavo_maze_sim;
using ts::Json;

namespace {

// Binary mode keeps the bytes as they are, which the newline count in FileReadsBackAsTheDocument
// relies on. A file that can't be opened gives an empty string, and Json::parse then throws on it.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A record with one finished and one unfinished goal. Parameter values are JSON text, not plain
// strings: text has to go through jsonString to get its quotes, while a bare true is already valid
// and reads back as a boolean.
ts::RunRecord smallRecord() {
  ts::RunRecord r;
  r.maze = "maze_8x8";
  r.seed = 4;
  r.params = {{"speed", ts::jsonNumber(20)},
              {"map_yaml", ts::jsonString("/m.yaml")},
              {"external_move_base", "true"}};
  // A third has no short decimal form, so the file's 0.333333 differs from the double in the
  // document.
  r.sim_time = 1.0 / 3.0;
  r.goals.push_back({0, 1.0, 3.0, "map", 1.5, 2.5, ts::GoalOutcome::kAborted, "no path"});
  // Without an outcome this goal counts as RUNNING, and its NaN has to become null because JSON
  // has no NaN.
  r.goals.push_back({1, 3.0, -1.0, "map", NAN, 0.0, std::nullopt, ""});
  r.coverage = {{0.0, 0.1, 0.01}};
  r.path = {{0.4, 0.4}};
  return r;
}

}  // namespace

TEST(JsonText, NumbersKeepSixDigitsAndTheirTypes) {
  struct Case {
    Json value;
    const char* text;
  };
  // Six digits means significant digits, not decimals: 1234567.0 loses its last digit and becomes
  // 1.23457e+06, while the ten digits of the unsigned 4294967295 all stay.
  const Case cases[] = {
      {600.0, "600"},  // a whole double stays without ".0"
      {1.0 / 3.0, "0.333333"},
      {0.1 + 0.2, "0.3"},  // not nlohmann's 0.30000000000000004
      {-2.5e-7, "-2.5e-07"},
      {1234567.0, "1.23457e+06"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {4294967295u, "4294967295"},  // integers are never rounded
      {-7, "-7"},
      {true, "true"},
      {nullptr, "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(ts::jsonInline(c.value), c.text) << c.value.dump();
}

TEST(JsonText, StringsAreEscapedAndAlwaysValid) {
  struct Case {
    std::string in;
    std::string text;
  };
  const Case cases[] = {
      {"maze \"8x8\"", "\"maze \\\"8x8\\\"\""},
      {"a\\b\n\t\r", "\"a\\\\b\\n\\t\\r\""},
      {std::string("\x01", 1), "\"\\u0001\""},
      {"d\xc3\xa9j\xc3\xa0", "\"d\xc3\xa9j\xc3\xa0\""},  // UTF-8 passes as it is
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},    // not UTF-8: U+FFFD
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ts::jsonString(c.in), c.text);
    // The text must also parse by itself. The parser rejects invalid UTF-8, so the bad byte passes
    // only because it was replaced.
    EXPECT_NO_THROW(Json::parse(ts::jsonString(c.in))) << c.text;
  }
}

TEST(JsonText, LayoutsBreakWhereAsked) {
  const Json j = {{"a", 1}, {"b", Json::array({1.5, 2})}, {"c", "x"}};
  struct Case {
    const char* what;
    ts::JsonLayout layout;
    const char* text;
  };
  // The layout's fields in order: the indent, whether every member gets its own line, the members
  // that start a new line when the rest don't, and the arrays written one element a line. In the
  // last case "b" is such an array, so its elements stand two indents deep.
  const Case cases[] = {
      {"every member",
       {"  ", true, {}, {}},
       "{\n  \"a\": 1,\n  \"b\": [1.5, 2],\n  \"c\": \"x\"\n}"},
      {"one member", {" ", false, {"c"}, {}}, "{\"a\": 1, \"b\": [1.5, 2],\n \"c\": \"x\"}"},
      {"none", {" ", false, {}, {}}, "{\"a\": 1, \"b\": [1.5, 2], \"c\": \"x\"}"},
      {"rows",
       {"  ", true, {}, {"b"}},
       "{\n  \"a\": 1,\n  \"b\": [\n    1.5,\n    2\n  ],\n  \"c\": \"x\"\n}"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    ts::writeJson(out, j, c.layout);
    EXPECT_EQ(out.str(), c.text) << c.what;
    // A layout may change only the whitespace, so each text parses back to the same value.
    EXPECT_EQ(Json::parse(out.str()), j) << c.what;
  }
  std::ostringstream out;
  // Layouts place the members of an object, so an array at the top is refused.
  EXPECT_THROW(ts::writeJson(out, Json::array({1}), {}), std::invalid_argument);
}

TEST(RunRecord, FileReadsBackAsTheDocument) {
  // mkdtemp writes the name it chose over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/tavo_maze_sim_json_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/r.json";
  const ts::RunRecord r = smallRecord();
  ts::writeRunRecord(file, r);
  const std::string text = slurp(file);
  const Json back = Json::parse(text);
  const Json doc = ts::runRecordJson(r);
  // The file holds six digits, the document the doubles: compare as text of the file's form.
  EXPECT_EQ(ts::jsonInline(back), ts::jsonInline(doc));
  EXPECT_EQ(back["params"]["speed"], 20);
  EXPECT_EQ(back["params"]["external_move_base"], true);
  EXPECT_EQ(back["goals_by_outcome"], Json({{"ABORTED", 1}, {"RUNNING", 1}}));
  EXPECT_TRUE(back["goals"][1]["x"].is_null());
  EXPECT_TRUE(back["goals"][1]["ended"].is_null());
  // One member a line, one goal a line: 14 members, 2 goals, the braces and the goals' "]".
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14 + 2 + 2 + 1);
  // rmdir removes only an empty directory, so the file has to go first.
  std::remove(file.c_str());
  rmdir(dir);
}

TEST(RunRecord, AParameterThatIsNotJsonIsRefusedAndWritesNothing) {
  char dir[] = "/tmp/tavo_maze_sim_json_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/r.json";
  // In turn: no value, a word JSON lacks, the wrong quotes, two values where one belongs, and an
  // unclosed object.
  for (const char* bad : {"", "nan", "'x'", "1 2", "{"}) {
    ts::RunRecord r = smallRecord();
    r.params.emplace_back("bad", bad);
    EXPECT_THROW(ts::writeRunRecord(file, r), std::runtime_error) << bad;
    EXPECT_FALSE(std::ifstream(file).good()) << bad;
    EXPECT_FALSE(std::ifstream(file + ".tmp").good()) << bad;
  }
  rmdir(dir);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

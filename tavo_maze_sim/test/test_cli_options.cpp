// The simulator tools' command-line conventions (cli::Options), without running a tool.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavo_maze_sim/cli_options.h"

namespace cli = tavo_maze_sim::cli;

namespace {

// The options of a tool like maze_tour_bound and maze_gen together.
cli::Options toolOptions() {
  cli::Options o("tool", "tool MAP [--corridor M] [--seed N] [--cave]");
  // A value option carries a placeholder, M or N, which the help prints after its name; a flag has
  // none and refuses one given as --cave=1. With a single positional declared, a second bare
  // argument is an error.
  o.value("corridor", "M", "corridor").value("seed", "N", "seed").flag("cave", "a cave");
  o.positional("map");
  return o;
}

// Puts a program name in front, as argv[0] is not taken as an argument, and runs the parser with
// both streams captured so that usage and error texts stay out of the test log. The result is
// nullopt when the tool should go on, otherwise its exit status: 0 after help, 2 after a bad
// command line.
std::optional<int> parse(cli::Options& o, std::vector<const char*> args) {
  args.insert(args.begin(), "tool");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const auto status = o.parse(static_cast<int>(args.size()), args.data());
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return status;
}

}  // namespace

TEST(CliOptions, CommandLines) {
  struct Case {
    const char* what;
    std::vector<const char*> args;
    std::optional<int> status;  // nullopt: the tool goes on
    // Both are compared through text(), which gives an empty string for anything absent from the
    // command line.
    std::string map, corridor;
    bool cave;
  };
  // The token after --corridor is its value even with a leading dash, so -1 is accepted, while a
  // line ending at --corridor gives status 2. A repeated option keeps the later value, 2 over 1,
  // but a repeated map is refused.
  const std::vector<Case> cases = {
      {"nothing", {}, std::nullopt, "", "", false},
      {"all", {"m.yaml", "--corridor", "0.9", "--cave"}, std::nullopt, "m.yaml", "0.9", true},
      {"option first", {"--corridor", "0.9", "m.yaml"}, std::nullopt, "m.yaml", "0.9", false},
      {"with =", {"--corridor=1.2", "m.yaml"}, std::nullopt, "m.yaml", "1.2", false},
      {"a negative value", {"--corridor", "-1"}, std::nullopt, "", "-1", false},
      {"the last value wins", {"--corridor", "1", "--corridor", "2"}, std::nullopt, "", "2", false},
      {"help", {"--help"}, 0, "", "", false},
      {"-h", {"m.yaml", "-h"}, 0, "", "", false},
      {"unknown option", {"--bogus"}, 2, "", "", false},
      {"no guessing", {"--cor", "1"}, 2, "", "", false},
      {"a value missing", {"m.yaml", "--corridor"}, 2, "", "", false},
      {"a flag with a value", {"--cave=1"}, 2, "", "", false},
      {"two maps", {"a.yaml", "b.yaml"}, 2, "", "", false},
  };
  for (const Case& c : cases) {
    cli::Options o = toolOptions();
    EXPECT_EQ(parse(o, c.args), c.status) << c.what;
    // With an exit status the tool would stop here, so the stored values are not checked.
    if (c.status) continue;
    EXPECT_EQ(o.text("map"), c.map) << c.what;
    EXPECT_EQ(o.text("corridor"), c.corridor) << c.what;
    EXPECT_EQ(o.has("cave"), c.cave) << c.what;
  }
}

TEST(CliOptions, NumbersAreWholeStringsAndFinite) {
  struct Case {
    const char* text;
    bool number;
    bool whole;
    double value;
  };
  // 4294967295 is the largest uint32_t; one more is still a number but no longer whole. 1e3 counts
  // as whole because its value, 1000, decides and not its spelling.
  const Case cases[] = {
      {"0.6", true, false, 0.6},
      {"7", true, true, 7.0},
      {"1e3", true, true, 1000.0},
      {"4294967295", true, true, 4294967295.0},
      {"4294967296", true, false, 4294967296.0},
      {"-3", true, false, -3.0},
      {"5x", false, false, 0},
      {"abc", false, false, 0},
      {"", false, false, 0},
      {"inf", false, false, 0},
      {"nan", false, false, 0},
      {" 2", true, true, 2.0},  // strtod skips leading blanks
  };
  for (const Case& c : cases) {
    cli::Options o = toolOptions();
    ASSERT_EQ(parse(o, {"--seed", c.text}), std::nullopt) << c.text;
    // Neither preset equals a value in the table, so an untouched output can be told from a parsed
    // one.
    double v = -99.0;
    uint32_t n = 12345;
    // One capture spans both calls, so for text that both refuse, such as 5x, err holds whatever
    // either of them wrote.
    testing::internal::CaptureStderr();
    const bool number = o.number("seed", v);
    const bool whole = o.whole("seed", n);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(number, c.number) << c.text;
    EXPECT_EQ(whole, c.whole) << c.text;
    if (c.number) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    if (c.whole) {
      // The cast is exact here: whole cases lie within 0 to 4294967295, which a double holds
      // without rounding.
      EXPECT_EQ(n, static_cast<uint32_t>(c.value)) << c.text;
    } else {
      EXPECT_EQ(n, 12345u) << c.text;  // a refused value changes nothing
      EXPECT_NE(err.find("tool: --seed"), std::string::npos) << err;
    }
  }
}

TEST(CliOptions, AbsentOptionsKeepTheDefault) {
  cli::Options o = toolOptions();
  ASSERT_EQ(parse(o, {"m.yaml"}), std::nullopt);
  double corridor = 0.6;
  uint32_t seed = 1;
  // True means no bad value was met, not that the option was given, so a caller can preset its
  // default and stop only on false.
  EXPECT_TRUE(o.number("corridor", corridor));
  EXPECT_TRUE(o.whole("seed", seed));
  EXPECT_EQ(corridor, 0.6);
  EXPECT_EQ(seed, 1u);
}

TEST(CliOptions, HelpListsEveryOption) {
  cli::Options o = toolOptions();
  const char* argv[] = {"tool", "--help"};
  testing::internal::CaptureStdout();
  ASSERT_EQ(o.parse(2, argv), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(out.rfind("usage: tool MAP", 0), 0u) << out;
  for (const char* opt : {"--help", "--corridor M", "--seed N", "--cave"})
    EXPECT_NE(out.find(opt), std::string::npos) << opt << " in\n" << out;
}

TEST(CliOptions, ErrorsNameTheToolAndShowTheUsage) {
  cli::Options o = toolOptions();
  const char* argv[] = {"tool", "--bogus"};
  testing::internal::CaptureStderr();
  ASSERT_EQ(o.parse(2, argv), 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("tool: ", 0), 0u) << err;
  EXPECT_NE(err.find("--bogus"), std::string::npos) << err;
  // The leading newline requires the usage to begin a line of its own after the error message.
  EXPECT_NE(err.find("\nusage: tool MAP"), std::string::npos) << err;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

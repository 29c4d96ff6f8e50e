// The logger listing behind the node's ~get_loggers, without a master: level names, and that
// listing the loggers leaves log4cxx usable (roscpp's listing does not on log4cxx 1.x).
#include <gtest/gtest.h>
#include <log4cxx/level.h>
#include <ros/console.h>

#include <algorithm>

#include "tavo_maze_explorer/logger_services.h"

using tavo_maze_explorer::current_loggers;
using tavo_maze_explorer::level_name;
using tavo_maze_explorer::logger_entry;

TEST(LoggerServices, LevelNamesAsRoscppWritesThem) {
  const struct {
    int level;
    const char* name;
  } cases[] = {{log4cxx::Level::TRACE_INT, "debug"}, {log4cxx::Level::DEBUG_INT, "debug"},
               {log4cxx::Level::INFO_INT, "info"},   {log4cxx::Level::INFO_INT + 1, "info"},
               {log4cxx::Level::WARN_INT, "warn"},   {log4cxx::Level::ERROR_INT, "error"},
               {log4cxx::Level::FATAL_INT, "fatal"}, {log4cxx::Level::OFF_INT, "fatal"}};
  for (const auto& c : cases) EXPECT_EQ(level_name(c.level), c.name) << c.level;
}

TEST(LoggerServices, ListingShowsLevelsAndLoggingGoesOn) {
  ROS_INFO("first line: rosconsole is initialised");
  const std::string ours = ROSCONSOLE_DEFAULT_NAME;
  for (int i = 0; i < 50; ++i) {
    const auto level = (i % 2) ? ros::console::levels::Warn : ros::console::levels::Debug;
    ASSERT_TRUE(ros::console::set_logger_level(ours, level));
    ros::console::notifyLoggerLevelsChanged();
    const std::vector<logger_entry> loggers = current_loggers();
    const auto it = std::find_if(loggers.begin(), loggers.end(),
                                 [&](const logger_entry& e) { return e.name == ours; });
    ASSERT_NE(it, loggers.end()) << ours;
    EXPECT_EQ(it->level, (i % 2) ? "warn" : "debug");
    EXPECT_TRUE(std::is_sorted(
        loggers.begin(), loggers.end(),
        [](const logger_entry& a, const logger_entry& b) { return a.name < b.name; }));
    // The line after a listing is where roscpp's listing crashed the process.
    ROS_WARN("still logging after listing %d", i);
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

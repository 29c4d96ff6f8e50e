// The explorer under test as a live rrt, with the global keys the tests write cleared and Debug
// off around each test. Needs ros::init() and a master.
#ifndef TAVO_MAZE_EXPLORER_TEST_EXPLORER_FIXTURE_H
#define TAVO_MAZE_EXPLORER_TEST_EXPLORER_FIXTURE_H

#include <gtest/gtest.h>
#include <ros/ros.h>

#include <memory>

#include "probe.h"

class ExplorerStrategy : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* k : {"/max_dist", "/max_reject", "/show_marker", "/map_frame"}) {
      ros::param::del(k);
    }
    set_debug(false);
    e = std::make_unique<probe>();
    logs.clear();
  }
  void TearDown() override {
    e.reset();
    set_debug(false);
  }

  log_capture logs;
  std::unique_ptr<probe> e;
};

#endif  // TAVO_MAZE_EXPLORER_TEST_EXPLORER_FIXTURE_H

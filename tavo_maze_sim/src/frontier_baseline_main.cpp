// frontier_baseline_node: the frontier-exploration baseline of the benchmarks (not a strategy
// of tavo_explorer_node); see frontier_baseline_ros.h.
#include <ros/ros.h>
#include <tavo_maze_explorer/interrupt.h>
#include <tavo_maze_explorer/logger_services.h>

#include <cstdio>
#include <exception>

#include "frontier_baseline_ros.h"

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // roscpp's SIGINT handler shuts rosconsole down with ROS, and the last lines would be lost:
  // the explorer's handler only raises the flag that the node's waits watch, and a second
  // signal kills the process the usual way.
  tavo_maze_explorer::install_interrupt_handler();
  ros::init(argc, argv, "frontier_baseline", ros::init_options::NoSigintHandler);
  if (ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, ros::console::levels::Info))
    ros::console::notifyLoggerLevelsChanged();
  int rc = 1;
  {
    ros::NodeHandle nh, pnh("~");
    const tavo_maze_explorer::logger_services loggers;
    try {
      const tavo_maze_sim::baseline::BaselineParams params =
          tavo_maze_sim::baseline::readParams(pnh);
      tavo_maze_sim::baseline::BaselineNode node(nh, pnh, params);
      rc = node.run();
    } catch (const std::exception& e) {
      ROS_FATAL("frontier baseline: %s", e.what());
      rc = 1;
    }
  }
  ros::shutdown();
  return rc;
}

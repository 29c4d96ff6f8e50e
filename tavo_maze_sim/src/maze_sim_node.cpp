// maze_sim_node: the maze simulator; see README.md for its parameters and topics.
#include <ros/ros.h>
#include <tavo_maze_explorer/logger_services.h>

#include <cstdio>

#include "sim_ros.h"

int main(int argc, char** argv) {
  // Info lines go to stdout: line-buffered, the progress lines show when they are written, also
  // into a pipe or a file, and stay in order with the Warn and Error lines on stderr.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ros::init(argc, argv, "maze_sim_node");
  ros::NodeHandle nh, pnh("~");
  const tavo_maze_explorer::logger_services loggers;
  try {
    tavo_maze_sim::SimNode sim(nh, pnh);
    return sim.run();
  } catch (const std::exception& e) {
    ROS_FATAL("maze_sim: %s", e.what());
    return 1;
  }
}

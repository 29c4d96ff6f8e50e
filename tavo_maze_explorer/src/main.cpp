#include <ros/console.h>
#include <ros/ros.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tavo_maze_explorer/explorer_registry.h"
#include "tavo_maze_explorer/interrupt.h"
#include "tavo_maze_explorer/logger_services.h"

int main(int argc, char** argv) {
  // rosconsole writes Info and Debug to stdout and the rest to stderr. Line-buffered stdout
  // keeps both in order, and on time, when the output goes to a pipe or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The node handles SIGINT itself: roscpp's own handler would shut rosconsole down before the
  // explorer could log its shutdown lines. ros::ok() stays the test of a shutdown from the
  // master; the interrupt flag ends the loop and its waits.
  // Installed first, so that an interrupt during start-up already takes this path.
  tavo_maze_explorer::install_interrupt_handler();
  ros::init(argc, argv, "tavo_explorer_node", ros::init_options::NoSigintHandler);

  if (ros::console::set_logger_level(ROSCONSOLE_DEFAULT_NAME, ros::console::levels::Info)) {
    ros::console::notifyLoggerLevelsChanged();
  }

  // The strategy is chosen before any explorer exists; a value that is no string counts as
  // absent.
  std::string requested;
  const bool present = ros::param::get("/explorer_type", requested);
  bool unknown = false;
  const std::string type = tavo_maze_explorer::choose_explorer_type(present, requested, unknown);
  if (unknown) {
    std::string known;
    for (const std::string& t : tavo_maze_explorer::explorer_types()) {
      known += (known.empty() ? "" : ", ") + t;
    }
    ROS_WARN_STREAM("Unknown explorer_type '" << requested << "' (known types: " << known
                                              << "): running " << type);
  }

  ROS_INFO_STREAM("Started init of " << ros::this_node::getName());
  {
    // Before the explorer, so that ~get_loggers is safe from the node's first moments on.
    tavo_maze_explorer::logger_services loggers;
    const std::unique_ptr<tavo_explorer> explorer = tavo_maze_explorer::make_explorer(type);
    ROS_INFO_STREAM(*explorer);
    explorer->start();
  }
  ros::shutdown();
  return 0;
}

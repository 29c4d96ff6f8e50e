#include <ros/console.h>
#include <ros/ros.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "tavo_maze_explorer/explorer_choice.h"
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

  // The strategies pluginlib knows, read before any explorer exists. Without them no explorer,
  // not even the default, can be built: the run ends here, with an error and exit status 1.
  std::unique_ptr<tavo_maze_explorer::explorer_registry> registry;
  try {
    registry = std::make_unique<tavo_maze_explorer::explorer_registry>();
  } catch (const std::exception& e) {
    ROS_ERROR_STREAM("Cannot list the explorer plugins: " << e.what());
    ros::shutdown();
    return 1;
  }
  const std::vector<std::string> known = registry->types();

  // A value that is no string counts as absent.
  std::string requested;
  const bool present = ros::param::get("/explorer_type", requested);
  bool unknown = false;
  const std::string type =
      tavo_maze_explorer::choose_explorer_type(present, requested, known, unknown);
  if (unknown) {
    ROS_WARN_STREAM("Unknown explorer_type '"
                    << requested << "' (known types: " << tavo_maze_explorer::join_types(known)
                    << "): running " << type);
  }

  ROS_INFO_STREAM("Started init of " << ros::this_node::getName());
  int result = 0;
  {
    // Before the explorer, so that ~get_loggers is safe from the node's first moments on.
    tavo_maze_explorer::logger_services loggers;
    std::string error;
    const tavo_maze_explorer::explorer_ptr explorer = registry->make(type, error);
    if (explorer) {
      ROS_INFO_STREAM(*explorer);
      explorer->start();
    } else {
      ROS_ERROR_STREAM("Cannot build the explorer '" << type << "': " << error);
      result = 1;
    }
  }
  ros::shutdown();
  // The registry, and with it the plugin libraries, goes last: after the explorer's code has
  // run its destructors and ROS has stopped calling into it.
  registry.reset();
  return result;
}

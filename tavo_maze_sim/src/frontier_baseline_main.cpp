// frontier_baseline_node: the frontier-exploration baseline of the benchmarks (not a strategy
// of tavo_explorer_node); see frontier_baseline_ros.h.
#include <ros/ros.h>
#include <tavo_maze_explorer/logger_services.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>

#include "frontier_baseline_ros.h"

namespace {

// Lock-free, so that the signal handler may write it.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag must be lock-free");

extern "C" void onSignal(int /*signum*/) { g_stop.store(true); }

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // roscpp's SIGINT handler shuts rosconsole down with ROS, and the last lines would be lost:
  // this one only raises the flag that the node's waits watch. A second signal kills the
  // process the usual way (SA_RESETHAND).
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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
      tavo_maze_sim::baseline::BaselineNode node(nh, pnh, params, g_stop);
      rc = node.run();
    } catch (const std::exception& e) {
      ROS_FATAL("frontier baseline: %s", e.what());
      rc = 1;
    }
  }
  ros::shutdown();
  return rc;
}

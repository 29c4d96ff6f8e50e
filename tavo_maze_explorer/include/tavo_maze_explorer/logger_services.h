// A ~get_loggers service that survives Debian's rosconsole on log4cxx 1.x.
//
// roscpp answers ~get_loggers through ros::console::get_loggers, which on that combination
// releases log4cxx's logger hierarchy: the next log line of the process then crashes. Both nodes
// of this repository replace that one service with their own; roscpp's ~set_logger_level stays.
#ifndef TAVO_MAZE_EXPLORER_LOGGER_SERVICES_H
#define TAVO_MAZE_EXPLORER_LOGGER_SERVICES_H

#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <ros/spinner.h>

#include <string>
#include <vector>

namespace tavo_maze_explorer {

struct logger_entry {
  std::string name;
  std::string level;  // "debug", "info", "warn", "error" or "fatal", as roscpp writes them
};

// roscpp's word for a log4cxx level value: a level between two named ones counts as the lower.
std::string level_name(int log4cxx_level);

// Every logger log4cxx holds right now with its effective level, sorted by name. Needs no
// master; safe from any thread.
std::vector<logger_entry> current_loggers();

// While it lives, the node's ~get_loggers is ours: answered from current_loggers() on a thread of
// its own, so a node whose main thread is busy still answers, as with roscpp's service. Construct
// it after ros::init; it starts the node (through a node handle) when nothing else has.
class logger_services {
 public:
  logger_services();
  ~logger_services();
  logger_services(const logger_services&) = delete;
  logger_services& operator=(const logger_services&) = delete;

  // False when the service could not be taken over (a Warn line said why).
  bool active() const { return static_cast<bool>(get_loggers_); }

 private:
  ros::CallbackQueue queue_;
  ros::AsyncSpinner spinner_;
  ros::ServiceServer get_loggers_;
};

}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_LOGGER_SERVICES_H

#include "tavo_maze_explorer/logger_services.h"

#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <ros/service_manager.h>
#include <roscpp/GetLoggers.h>

#include <algorithm>

namespace tavo_maze_explorer {
namespace {

bool serve_get_loggers(roscpp::GetLoggers::Request& /*request*/,
                       roscpp::GetLoggers::Response& response) {
  for (const logger_entry& entry : current_loggers()) {
    roscpp::Logger logger;
    logger.name = entry.name;
    logger.level = entry.level;
    response.loggers.push_back(logger);
  }
  return true;
}

}  // namespace

std::string level_name(int log4cxx_level) {
  if (log4cxx_level >= log4cxx::Level::FATAL_INT) return "fatal";
  if (log4cxx_level >= log4cxx::Level::ERROR_INT) return "error";
  if (log4cxx_level >= log4cxx::Level::WARN_INT) return "warn";
  if (log4cxx_level >= log4cxx::Level::INFO_INT) return "info";
  return "debug";
}

std::vector<logger_entry> current_loggers() {
  std::vector<logger_entry> out;
  // The log manager hands out the repository as the shared pointer it keeps; rosconsole's
  // get_loggers wraps the raw pointer from Logger::getLoggerRepository in a second owner.
  for (const log4cxx::LoggerPtr& logger : log4cxx::LogManager::getCurrentLoggers()) {
    if (!logger) continue;
    LOG4CXX_ENCODE_CHAR(name, logger->getName());
    const log4cxx::LevelPtr level = logger->getEffectiveLevel();
    out.push_back({name, level_name(level ? level->toInt() : log4cxx::Level::INFO_INT)});
  }
  std::sort(out.begin(), out.end(),
            [](const logger_entry& a, const logger_entry& b) { return a.name < b.name; });
  return out;
}

logger_services::logger_services() : queue_(), spinner_(1, &queue_), get_loggers_() {
  // A node handle starts the node (and with it roscpp's own services) if nothing did yet; the
  // server keeps a copy, so the node's life is not shortened by this one going out of scope.
  ros::NodeHandle private_nh("~");
  const std::string name = private_nh.resolveName("get_loggers");
  if (!ros::ServiceManager::instance()->unadvertiseService(name)) {
    ROS_WARN_STREAM("roscpp's " << name << " was not found; it is left as it is");
    return;
  }
  ros::AdvertiseServiceOptions ops;
  ops.init<roscpp::GetLoggers::Request, roscpp::GetLoggers::Response>(name, &serve_get_loggers);
  ops.callback_queue = &queue_;
  get_loggers_ = private_nh.advertiseService(ops);
  if (!get_loggers_) {
    ROS_WARN_STREAM("Could not advertise " << name);
    return;
  }
  spinner_.start();
}

logger_services::~logger_services() {
  get_loggers_.shutdown();
  spinner_.stop();
}

}  // namespace tavo_maze_explorer

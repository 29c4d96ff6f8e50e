// Preloaded into a node we do not build (the real move_base, see launch/move_base.launch), so
// that its roscpp ~get_loggers no longer ends the process. Debian's rosconsole hands log4cxx
// 1.x a second owner of the logger repository in get_loggers, and the process dies when the
// service call returns. roscpp reaches get_loggers through the dynamic linker, so a definition
// loaded first (LD_PRELOAD) takes its place; it asks log4cxx through the shared pointer the log
// manager keeps, as our own nodes' logger services do.
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <ros/console.h>

#include <map>
#include <string>

namespace ros {
namespace console {

bool get_loggers(std::map<std::string, levels::Level>& loggers) {
  for (const log4cxx::LoggerPtr& logger : log4cxx::LogManager::getCurrentLoggers()) {
    if (!logger) continue;
    LOG4CXX_ENCODE_CHAR(name, logger->getName());
    const log4cxx::LevelPtr level = logger->getEffectiveLevel();
    const int value = level ? level->toInt() : log4cxx::Level::INFO_INT;
    levels::Level out = levels::Debug;
    if (value >= log4cxx::Level::FATAL_INT) {
      out = levels::Fatal;
    } else if (value >= log4cxx::Level::ERROR_INT) {
      out = levels::Error;
    } else if (value >= log4cxx::Level::WARN_INT) {
      out = levels::Warn;
    } else if (value >= log4cxx::Level::INFO_INT) {
      out = levels::Info;
    }
    loggers[name] = out;
  }
  return true;
}

}  // namespace console
}  // namespace ros

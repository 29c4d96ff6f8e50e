// The scripted move_base of the tests as a node of its own: ~script holds the script
// (see fake_move_base.h). Prints nothing of its own; the tests watch the action topics.
#include <ros/ros.h>

#include <stdexcept>

#include "fake_move_base.h"

int main(int argc, char** argv) {
  ros::init(argc, argv, "move_base");
  ros::NodeHandle pnh("~");
  std::string script;
  pnh.param<std::string>("script", script, "succeed:1.0");
  std::vector<tavo_test::goal_script> parsed;
  try {
    parsed = tavo_test::parse_script(script);
  } catch (const std::exception& ex) {
    ROS_FATAL("bad ~script '%s': %s", script.c_str(), ex.what());
    return 2;
  }
  tavo_test::fake_move_base server("move_base", parsed);
  ros::spin();
  return 0;
}

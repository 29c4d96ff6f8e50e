// The strategies tavo_explorer_node can run: every plugin of the tavo_explorer base class that
// pluginlib finds, ours ("rrt", "gap") and those of other packages, by their lookup names.
// Main thread only.
#ifndef TAVO_MAZE_EXPLORER_EXPLORER_REGISTRY_H
#define TAVO_MAZE_EXPLORER_EXPLORER_REGISTRY_H

#include <tavo_maze_explorer/tavo_explorer.h>
#include <pluginlib/class_loader.hpp>

#include <memory>
#include <string>
#include <vector>

namespace tavo_maze_explorer {

// Deletes the explorer through its plugin library, which stays loaded while the registry
// lives: a registry must outlive every explorer it made.
using explorer_ptr = pluginlib::UniquePtr<tavo_explorer>;

class explorer_registry {
 public:
  // Reads the plugin descriptions of every package that exports one for tavo_maze_explorer.
  // Throws pluginlib::PluginlibException when tavo_maze_explorer itself cannot be found
  // (ROS_PACKAGE_PATH not set).
  explorer_registry();

  // Every lookup name pluginlib knows, ordered as ordered_explorer_types() gives them.
  std::vector<std::string> types();

  // A new explorer of the named type (needs ros::init), or nullptr with `error` saying why:
  // an unknown name, a library that does not load, a constructor that throws.
  explorer_ptr make(const std::string& type, std::string& error);

 private:
  pluginlib::ClassLoader<tavo_explorer> loader_;
};

}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_EXPLORER_REGISTRY_H

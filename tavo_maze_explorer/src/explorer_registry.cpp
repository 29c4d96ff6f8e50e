/*
 * Offers the explorers by name: choose_explorer_type settles on a listed name, and make_explorer
 * builds a new object for a name it knows.
 */
#include "tavo_maze_explorer/explorer_registry.h"

#include <algorithm>

#include "tavo_maze_explorer/gap.h"
#include "tavo_maze_explorer/rrt.h"

namespace tavo_maze_explorer {

const std::vector<std::string>& explorer_types() {
  // The first entry is the fallback for an absent, empty or unlisted value. A name added here also
  // needs a branch in make_explorer, which otherwise returns null.
  static const std::vector<std::string> types{"rrt", "gap"};
  return types;
}

std::unique_ptr<tavo_explorer> make_explorer(const std::string& type) {
  if (type == "rrt") {
    return std::make_unique<::rrt>();
  }
  if (type == "gap") {
    return std::make_unique<::gap>();
  }
  return nullptr;
}

std::string choose_explorer_type(bool present, const std::string& value, bool& unknown) {
  unknown = false;
  const std::vector<std::string>& types = explorer_types();
  if (!present || value.empty()) {
    return types.front();
  }
  if (std::find(types.begin(), types.end(), value) != types.end()) {
    return value;
  }
  unknown = true;
  return types.front();
}

}  // namespace tavo_maze_explorer

/*
 * Lists and creates strategies through pluginlib, turning a failed creation into a null pointer
 * and an error text instead of an exception.
 */
#include "tavo_maze_explorer/explorer_registry.h"

#include <exception>

#include "tavo_maze_explorer/explorer_choice.h"

namespace tavo_maze_explorer {

explorer_registry::explorer_registry() : loader_("tavo_maze_explorer", "tavo_explorer") {}

std::vector<std::string> explorer_registry::types() {
  return ordered_explorer_types(loader_.getDeclaredClasses());
}

explorer_ptr explorer_registry::make(const std::string& type, std::string& error) {
  error.clear();
  try {
    return loader_.createUniqueInstance(type);
  } catch (const std::exception& e) {
    // pluginlib's own exceptions, and whatever the strategy's constructor threw.
    error = e.what();
  }
  // The pointer type carries a deleter, so even null needs one; it does nothing.
  return explorer_ptr(nullptr, [](tavo_explorer*) {});
}

}  // namespace tavo_maze_explorer

// The strategies tavo_explorer_node can run, by the name /explorer_type gives them.
#ifndef TAVO_MAZE_EXPLORER_EXPLORER_REGISTRY_H
#define TAVO_MAZE_EXPLORER_EXPLORER_REGISTRY_H

#include <tavo_maze_explorer/tavo_explorer.h>

#include <memory>
#include <string>
#include <vector>

namespace tavo_maze_explorer {

// Known names, the default ("rrt") first.
const std::vector<std::string>& explorer_types();

// A new explorer of the named type, or nullptr for a name that is not known. Needs ros::init.
std::unique_ptr<tavo_explorer> make_explorer(const std::string& type);

// The type main builds for a value of /explorer_type: `present` false (absent or not a
// string) or an empty name give the default; a known name gives itself; anything else gives
// the default and `unknown` true.
std::string choose_explorer_type(bool present, const std::string& value, bool& unknown);

}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_EXPLORER_REGISTRY_H

// Which strategy tavo_explorer_node runs for a value of /explorer_type. No ROS: the names come
// from the caller (the plugin registry in the node, a literal list in the tests).
#ifndef TAVO_MAZE_EXPLORER_EXPLORER_CHOICE_H
#define TAVO_MAZE_EXPLORER_EXPLORER_CHOICE_H

#include <string>
#include <vector>

namespace tavo_maze_explorer {

// What runs when /explorer_type is absent, empty, not a string or not known.
extern const char* const default_explorer_type;

// `declared` in the order the node shows it: the default first when it is there, then the other
// strategies of this package ("gap"), then every other name as given (pluginlib sorts them).
// Duplicates are dropped.
std::vector<std::string> ordered_explorer_types(const std::vector<std::string>& declared);

// The type main builds for a value of /explorer_type: `present` false (absent or not a string)
// or an empty name give the default; a name in `known` gives itself; anything else gives the
// default and `unknown` true.
std::string choose_explorer_type(bool present, const std::string& value,
                                 const std::vector<std::string>& known, bool& unknown);

// "a, b, c": the list of the unknown-name Warn line.
std::string join_types(const std::vector<std::string>& types);

}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_EXPLORER_CHOICE_H

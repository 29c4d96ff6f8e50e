/*
 * Puts the declared strategy names in a stable order, picks the one to run from a requested value,
 * and joins names into text for messages.
 */
#include "tavo_maze_explorer/explorer_choice.h"

#include <algorithm>

namespace tavo_maze_explorer {

const char* const default_explorer_type = "rrt";

namespace {

// The strategies of this package, in the order the node has always listed them.
const std::vector<std::string>& in_tree_types() {
  static const std::vector<std::string> types{default_explorer_type, "gap"};
  return types;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

std::vector<std::string> ordered_explorer_types(const std::vector<std::string>& declared) {
  std::vector<std::string> out;
  for (const std::string& t : in_tree_types()) {
    if (contains(declared, t)) {
      out.push_back(t);
    }
  }
  // Checking against out, not the in-tree list, also drops repeats: declared {a, gap, a} gives
  // {gap, a}.
  for (const std::string& t : declared) {
    if (!contains(out, t)) {
      out.push_back(t);
    }
  }
  return out;
}

std::string choose_explorer_type(bool present, const std::string& value,
                                 const std::vector<std::string>& known, bool& unknown) {
  unknown = false;
  // An absent or empty value takes the default with unknown left false; the default is returned
  // without checking that known holds it.
  if (!present || value.empty()) {
    return default_explorer_type;
  }
  if (contains(known, value)) {
    return value;
  }
  unknown = true;
  return default_explorer_type;
}

std::string join_types(const std::vector<std::string>& types) {
  std::string out;
  for (const std::string& t : types) {
    out += (out.empty() ? "" : ", ") + t;
  }
  return out;
}

}  // namespace tavo_maze_explorer

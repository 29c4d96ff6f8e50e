// JSON output of the simulator's tools: values are nlohmann::ordered_json documents (members
// keep the order they were added in); the text keeps the simulator's own layout and number form.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <set>
#include <string>

namespace tavo_maze_sim {

using Json = nlohmann::ordered_json;

std::string jsonString(const std::string& s);  // quoted and escaped
// Six significant digits ("%.6g"), null for NaN/inf, which JSON cannot hold. nlohmann's own
// form is the shortest that reads back exactly (0.30000000000000004, 600.0), which would change
// every figure of the records and of the tables made from them.
std::string jsonNumber(double v);

// One line: ", " between elements, ": " after keys, numbers as jsonNumber() writes them.
std::string jsonInline(const Json& v);

// Where an object's members start new lines when written with writeJson().
struct JsonLayout {
  std::string indent;                  // written before a member that starts a line
  bool all_members = true;             // every member starts a line, and "}" too
  std::set<std::string> break_before;  // otherwise only these members start one
  std::set<std::string> rows;          // arrays written one element a line, one indent deeper
};

// `object` (an object) with the members laid out by `layout`, the values inline; no newline
// after the closing brace.
void writeJson(std::ostream& out, const Json& object, const JsonLayout& layout);

}  // namespace tavo_maze_sim

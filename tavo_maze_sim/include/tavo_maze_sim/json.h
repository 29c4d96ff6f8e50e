// Just enough JSON output for the run record.
#pragma once

#include <string>

namespace tavo_maze_sim {

std::string jsonString(const std::string& s);  // quoted and escaped
std::string jsonNumber(double v);              // null for NaN/inf, which JSON cannot hold

}  // namespace tavo_maze_sim

/*
 * Turns strings and numbers into JSON text, escaping what JSON does not allow raw inside quotes.
 */
#include "tavo_maze_sim/json.h"

#include <cmath>
#include <cstdio>

namespace tavo_maze_sim {

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    // Without the cast, UTF-8 bytes could be negative and pass for control characters below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string jsonNumber(double v) {
  // JSON has no NaN or infinity.
  if (!std::isfinite(v)) return "null";
  char buf[32];
  // Six significant digits: 1234567 becomes 1.23457e+06.
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace tavo_maze_sim

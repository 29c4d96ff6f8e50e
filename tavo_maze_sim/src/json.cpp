#include "tavo_maze_sim/json.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tavo_maze_sim {

std::string jsonString(const std::string& s) {
  // Bytes that are not UTF-8 (a map path from a Latin-1 file system) become U+FFFD rather than
  // an exception at the end of a run, or a record no JSON reader accepts.
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string jsonNumber(double v) {
  // JSON has no NaN or infinity.
  if (!std::isfinite(v)) return "null";
  char buf[32];
  // Six significant digits: 1234567 becomes 1.23457e+06.
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

namespace {

void inlineTo(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : v.items()) {
        out += first ? "" : ", ";
        out += jsonString(key) + ": ";
        inlineTo(out, value);
        first = false;
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      for (size_t k = 0; k < v.size(); ++k) {
        out += k ? ", " : "";
        inlineTo(out, v[k]);
      }
      out += ']';
      break;
    }
    case Json::value_t::string:
      out += jsonString(v.get_ref<const std::string&>());
      break;
    case Json::value_t::number_float:
      out += jsonNumber(v.get<double>());
      break;
    default:  // integers, booleans, null: nlohmann's form is the only one
      out += v.dump();
  }
}

}  // namespace

std::string jsonInline(const Json& v) {
  std::string out;
  inlineTo(out, v);
  return out;
}

void writeJson(std::ostream& out, const Json& object, const JsonLayout& layout) {
  if (!object.is_object()) throw std::invalid_argument("writeJson: not a JSON object");
  out << '{';
  bool first = true;
  for (const auto& [key, value] : object.items()) {
    const bool breaks = layout.all_members || layout.break_before.count(key) > 0;
    out << (first ? "" : ",") << (breaks ? "\n" + layout.indent : (first ? "" : " "))
        << jsonString(key) << ": ";
    if (layout.rows.count(key) > 0 && value.is_array()) {
      out << '[';
      for (size_t k = 0; k < value.size(); ++k)
        out << (k ? "," : "") << "\n" << layout.indent << layout.indent << jsonInline(value[k]);
      out << "\n" << layout.indent << ']';
    } else {
      out << jsonInline(value);
    }
    first = false;
  }
  out << (layout.all_members ? "\n}" : "}");
}

}  // namespace tavo_maze_sim

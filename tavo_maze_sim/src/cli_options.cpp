/*
 * Wraps boost::program_options for command-line tools: options are declared first, by chained
 * calls, parse() then fills the variable map, and the getters read from it. Declared options are
 * stored as lists of strings, and conversion to a number waits until a getter asks for it. Parse
 * and conversion errors both go through fail(), which prints the usage and yields exit status 2.
 */
#include "tavo_maze_sim/cli_options.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace tavo_maze_sim {
namespace cli {

namespace {
using texts = std::vector<std::string>;
}  // namespace

Options::Options(std::string tool, std::string usage, std::string about)
    : tool_(std::move(tool)),
      usage_(std::move(usage)),
      about_(std::move(about)),
      visible_("Options") {
  visible_.add_options()("help,h", "print this help and exit");
}

Options& Options::value(const char* name, const char* value_name, const char* help) {
  // Every occurrence is kept, so that the last one wins instead of an error for the second.
  visible_.add_options()(name, po::value<texts>()->value_name(value_name), help);
  return *this;
}

Options& Options::flag(const char* name, const char* help) {
  // A flag takes no token but is still stored as a list, so that repeating it is accepted just as
  // for value().
  visible_.add_options()(name, po::value<texts>()->zero_tokens(), help);
  return *this;
}

Options& Options::positional(const char* name) {
  hidden_.add_options()(name, po::value<texts>());
  positional_.add(name, 1);
  return *this;
}

std::optional<int> Options::parse(int argc, const char* const* argv) {
  po::options_description all;
  all.add(visible_).add(hidden_);
  // unix_style guesses "--cor" for "--corridor"; the tools have always asked for the full name.
  const int style = po::command_line_style::unix_style & ~po::command_line_style::allow_guessing;
  try {
    po::store(
        po::command_line_parser(argc, argv).options(all).positional(positional_).style(style).run(),
        vm_);
    po::notify(vm_);
  } catch (const po::error& e) {
    return fail(e.what());
  }
  // Looked at only after the whole line has parsed, so --help next to an unknown option still ends
  // in status 2.
  if (vm_.count("help")) {
    printUsage(std::cout);
    if (!about_.empty()) std::cout << about_;
    std::cout << visible_;
    return 0;
  }
  return std::nullopt;
}

bool Options::has(const char* name) const { return vm_.count(name) > 0; }

std::string Options::text(const char* name) const {
  if (!vm_.count(name)) return "";
  const texts& all = vm_[name].as<texts>();
  return all.empty() ? "" : all.back();
}

bool Options::number(const char* name, double& out) const {
  if (!has(name)) return true;
  const std::string t = text(name);
  if (!parseNumber(t, out)) {
    fail(std::string("--") + name + ": '" + t + "' is not a number");
    return false;
  }
  return true;
}

bool Options::whole(const char* name, uint32_t& out) const {
  if (!has(name)) return true;
  const std::string t = text(name);
  double v = 0.0;
  if (!number(name, v)) return false;
  // Other spellings of a whole number pass, such as 1e3 for 1000; 2.5 and -1 do not. The limit is
  // the largest uint32_t, which a double holds exactly, so the cast below stays in range.
  if (v != std::floor(v) || v < 0 || v > 4294967295.0) {
    fail(std::string("--") + name + " needs a whole number, got '" + t + "'");
    return false;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

int Options::fail(const std::string& what) const {
  std::cerr << tool_ << ": " << what << "\n";
  printUsage(std::cerr);
  return 2;
}

void Options::printUsage(std::ostream& out) const { out << "usage: " << usage_ << "\n"; }

bool parseNumber(const std::string& text, double& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  // The whole text has to be used up: '12x' stops at the x, and an empty text converts nothing.
  // 1e999 overflows to infinity and is refused like inf and nan. On failure `out` keeps its value.
  if (end == begin || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace cli
}  // namespace tavo_maze_sim

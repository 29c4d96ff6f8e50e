// The command-line conventions of the simulator's tools, on Boost.Program_options: long options
// spelled out in full (no abbreviations), "--name value" or "--name=value", a later value of an
// option replacing an earlier one, --help (-h) listing the options on stdout with exit status
// 0, and every error as one line "TOOL: what" plus the usage line on stderr with exit status 2.
#pragma once

#include <boost/program_options.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tavo_maze_sim {
namespace cli {

namespace po = boost::program_options;

class Options {
 public:
  // `usage`: the synopsis line without "usage: "; `about`: what --help prints below it.
  Options(std::string tool, std::string usage, std::string about = "");

  // A value option --name VALUE; `value_name` is what the help shows for VALUE.
  Options& value(const char* name, const char* value_name, const char* help);
  // A flag without a value.
  Options& flag(const char* name, const char* help);
  // The first bare argument (the tool takes at most one) goes to this value option's name.
  Options& positional(const char* name);

  // Parses the command line. Returns the exit status when the tool must stop here (0 after
  // --help, 2 after an error, both already printed), nothing when it goes on.
  std::optional<int> parse(int argc, const char* const* argv);

  bool has(const char* name) const;
  // The last value given for a value option; empty when it was not given.
  std::string text(const char* name) const;

  // Reads a value option as a finite number or a whole number in [0, 2^32). False (with the
  // error printed, exit status 2 for the caller) when the text is not one; `out` stays unchanged
  // when the option was not given.
  bool number(const char* name, double& out) const;
  bool whole(const char* name, uint32_t& out) const;

  // "TOOL: what" and the usage line on stderr; returns 2 for `return opts.fail(...)`.
  int fail(const std::string& what) const;
  void printUsage(std::ostream& out) const;

 private:
  std::string tool_, usage_, about_;
  po::options_description visible_;
  po::options_description hidden_;
  po::positional_options_description positional_;
  po::variables_map vm_;
};

// The whole of `text` as a finite number (strtod's syntax).
bool parseNumber(const std::string& text, double& out);

}  // namespace cli
}  // namespace tavo_maze_sim

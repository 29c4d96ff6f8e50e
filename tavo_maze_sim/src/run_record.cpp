/*
 * Writes a run record as one JSON object, streamed by hand in a fixed order of keys. Strings go
 * through jsonString and most floating-point values through jsonNumber, while the separators are
 * placed by the loops. The text goes to a temporary file, which replaces the target only after it
 * has been written without error.
 */
#include "tavo_maze_sim/run_record.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>

#include "tavo_maze_sim/json.h"

namespace tavo_maze_sim {
namespace {

// A goal without an outcome had not ended when the record was made.
const char* outcomeName(const GoalRecord& g) {
  return g.outcome ? toString(*g.outcome) : "RUNNING";
}

}  // namespace

void writeRunRecord(const std::string& file, const RunRecord& r) {
  // Written to a temporary name first so that a reader never sees half a record.
  const std::string tmp = file + ".tmp";
  {
    // The inner scope closes the stream before the rename below.
    std::ofstream out(tmp);
    if (!out) throw std::runtime_error(file + ": cannot write run record");
    const auto& num = jsonNumber;
    out << "{\n  \"maze\": " << jsonString(r.maze) << ",\n  \"seed\": " << r.seed
        << ",\n  \"params\": {";
    // Values are written as they are, so callers must supply finished JSON, quoted already if it
    // is a string; only the keys are quoted here.
    for (size_t k = 0; k < r.params.size(); ++k)
      out << (k ? ", " : "") << jsonString(r.params[k].first) << ": " << r.params[k].second;
    out << "},\n  \"sim_time\": " << num(r.sim_time) << ",\n  \"wall_time\": " << num(r.wall_time)
        << ",\n  \"end_reason\": " << jsonString(r.end_reason)
        << ",\n  \"reachable_cells\": " << r.reachable_cells
        << ",\n  \"cell_area\": " << num(r.cell_area) << ",\n  \"start\": [" << num(r.start.x)
        << ", " << num(r.start.y) << ", " << num(r.start.theta) << "]";
    std::map<std::string, int> by_outcome;
    // The map sorts the names, giving a stable order, and only outcomes that occurred get an
    // entry.
    for (const auto& g : r.goals) ++by_outcome[outcomeName(g)];
    out << ",\n  \"goals_by_outcome\": {";
    bool first = true;
    for (const auto& [name, n] : by_outcome) {
      out << (first ? "" : ", ") << jsonString(name) << ": " << n;
      first = false;
    }
    out << "},\n  \"goals\": [";
    for (size_t k = 0; k < r.goals.size(); ++k) {
      const auto& g = r.goals[k];
      // A negative end time means the goal has not ended and becomes null.
      out << (k ? "," : "") << "\n    {\"id\": " << g.id << ", \"sent\": " << num(g.sent)
          << ", \"ended\": " << (g.ended < 0 ? "null" : num(g.ended))
          << ", \"frame\": " << jsonString(g.frame) << ", \"x\": " << num(g.x)
          << ", \"y\": " << num(g.y) << ", \"outcome\": " << jsonString(outcomeName(g))
          << ", \"text\": " << jsonString(g.text) << "}";
    }
    out << "\n  ],\n  \"coverage\": [";
    for (size_t k = 0; k < r.coverage.size(); ++k)
      out << (k ? ", " : "") << "[" << num(r.coverage[k].time) << ", " << num(r.coverage[k].seen)
          << ", " << num(r.coverage[k].swept) << "]";
    out << "],\n  \"path\": [";
    for (size_t k = 0; k < r.path.size(); ++k)
      out << (k ? ", " : "") << "[" << num(r.path[k].x) << ", " << num(r.path[k].y) << "]";
    out << "],\n  \"nodes\": [";
    for (size_t k = 0; k < r.nodes.size(); ++k)
      out << (k ? ", " : "") << "[" << num(r.nodes[k].x) << ", " << num(r.nodes[k].y) << "]";
    out << "]\n}\n";
    // Flushing forces buffered text out, so that an error such as a full disk shows in the check
    // below, before an older record is replaced.
    out.flush();
    if (!out) throw std::runtime_error(file + ": write failed");
  }
  // The temporary file sits in the same directory as the target, so on POSIX systems the rename
  // swaps it in as one step.
  if (std::rename(tmp.c_str(), file.c_str()) != 0)
    throw std::runtime_error(file + ": cannot move the record into place");
}

}  // namespace tavo_maze_sim

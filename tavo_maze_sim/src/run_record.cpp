#include "tavo_maze_sim/run_record.h"

#include <cmath>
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

// NaN and infinity as null, which the writer would give them anyway; here so that the document
// itself holds only what JSON can.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json pair(const Point& p) { return Json::array({number(p.x), number(p.y)}); }

}  // namespace

Json runRecordJson(const RunRecord& r) {
  Json params = Json::object();
  for (const auto& [key, text] : r.params) {
    try {
      params[key] = Json::parse(text);
    } catch (const Json::parse_error&) {
      throw std::runtime_error("run record parameter " + key + ": '" + text + "' is not JSON");
    }
  }
  std::map<std::string, int> by_outcome;  // sorted by name
  for (const auto& g : r.goals) ++by_outcome[outcomeName(g)];
  Json outcomes = Json::object();
  for (const auto& [name, n] : by_outcome) outcomes[name] = n;
  Json goals = Json::array();
  for (const auto& g : r.goals)
    goals.push_back({{"id", g.id},
                     {"sent", number(g.sent)},
                     {"ended", g.ended < 0 ? Json(nullptr) : number(g.ended)},
                     {"frame", g.frame},
                     {"x", number(g.x)},
                     {"y", number(g.y)},
                     {"outcome", outcomeName(g)},
                     {"text", g.text}});
  Json coverage = Json::array();
  for (const auto& c : r.coverage)
    coverage.push_back(Json::array({number(c.time), number(c.seen), number(c.swept)}));
  Json path = Json::array(), nodes = Json::array();
  for (const auto& p : r.path) path.push_back(pair(p));
  for (const auto& p : r.nodes) nodes.push_back(pair(p));

  Json j = Json::object();
  j["maze"] = r.maze;
  j["seed"] = r.seed;
  j["params"] = std::move(params);
  j["sim_time"] = number(r.sim_time);
  j["wall_time"] = number(r.wall_time);
  j["end_reason"] = r.end_reason;
  j["reachable_cells"] = r.reachable_cells;
  j["cell_area"] = number(r.cell_area);
  j["start"] = Json::array({number(r.start.x), number(r.start.y), number(r.start.theta)});
  j["goals_by_outcome"] = std::move(outcomes);
  j["goals"] = std::move(goals);
  j["coverage"] = std::move(coverage);
  j["path"] = std::move(path);
  j["nodes"] = std::move(nodes);
  return j;
}

void writeRunRecord(const std::string& file, const RunRecord& r) {
  // Built whole before the file is opened: a parameter that is not JSON leaves no file behind.
  const Json j = runRecordJson(r);
  // Written to a temporary name first so that a reader never sees half a record.
  const std::string tmp = file + ".tmp";
  {
    std::ofstream out(tmp);
    if (!out) throw std::runtime_error(file + ": cannot write run record");
    JsonLayout layout;
    layout.indent = "  ";
    layout.rows = {"goals"};
    writeJson(out, j, layout);
    out << "\n";
    out.flush();
    if (!out) throw std::runtime_error(file + ": write failed");
  }
  if (std::rename(tmp.c_str(), file.c_str()) != 0)
    throw std::runtime_error(file + ": cannot move the record into place");
}

}  // namespace tavo_maze_sim

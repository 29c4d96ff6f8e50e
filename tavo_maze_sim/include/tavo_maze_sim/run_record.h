// What a run leaves behind: a JSON record with the maze, the parameters, the goals and their
// outcomes, coverage over time, the robot's path and the explorer's visited nodes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavo_maze_sim/grid.h"
#include "tavo_maze_sim/json.h"
#include "tavo_maze_sim/world.h"

namespace tavo_maze_sim {

struct GoalRecord {
  int id = 0;
  double sent = 0.0;    // s of simulated time
  double ended = -1.0;  // s; negative while running
  std::string frame;
  double x = 0.0, y = 0.0;             // in the map frame when known, else as sent
  std::optional<GoalOutcome> outcome;  // none while running (RUNNING in the record)
  std::string text;
};

struct CoverageSample {
  double time, seen, swept;
};

struct RunRecord {
  std::string maze;
  uint32_t seed = 0;
  // Values already in JSON form (jsonNumber(), jsonString(), "true"); written as they read
  // back, so a value must be JSON text.
  std::vector<std::pair<std::string, std::string>> params;
  double sim_time = 0.0;
  double wall_time = 0.0;
  std::string end_reason;
  int reachable_cells = 0;
  double cell_area = 0.0;  // m^2
  std::vector<GoalRecord> goals;
  std::vector<CoverageSample> coverage;
  std::vector<Point> path;
  std::vector<Point> nodes;
  Pose start;
};

// The record as a document, in the order of the file. Throws std::runtime_error for a
// parameter value that is not JSON text.
Json runRecordJson(const RunRecord& record);

// Throws std::runtime_error when the record cannot be built (see runRecordJson) or the file
// cannot be written; a failed write leaves at most the temporary FILE.tmp.
void writeRunRecord(const std::string& file, const RunRecord& record);

}  // namespace tavo_maze_sim

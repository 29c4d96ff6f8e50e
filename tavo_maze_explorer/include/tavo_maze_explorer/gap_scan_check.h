// Whether a laser scan holds anything the gap geometry can use. A scan without one usable beam
// (a dead or blinded laser, a driver that fills in no limits) shows no opening, which the
// planner would take for an explored maze. No ROS.
#ifndef TAVO_MAZE_EXPLORER_GAP_SCAN_CHECK_H
#define TAVO_MAZE_EXPLORER_GAP_SCAN_CHECK_H

#include <tavo_maze_explorer/gap_scan.h>

#include <string>

namespace tavo_maze_explorer {
namespace gap {

// Empty when the scan has a usable beam: range_max is above 0 and above range_min, the angles
// are finite and the increment is not 0, and at least one range is neither NaN
// nor below range_min (+inf, no return within range_max, is usable). Otherwise what is wrong
// with it, for a log line: "every range is NaN", "range_max is 0", ...
std::string scan_problem(const scan_view& scan);

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_SCAN_CHECK_H

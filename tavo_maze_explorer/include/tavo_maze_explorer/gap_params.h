// Checks of gap's ~gap/ parameter set, over whatever parameters the generated configuration
// describes (names, types, bounds and defaults come from Gap_cfg_Config): bad start values on
// the parameter server, and non-finite values in reconfigure requests. Main thread only.
#ifndef TAVO_MAZE_EXPLORER_GAP_PARAMS_H
#define TAVO_MAZE_EXPLORER_GAP_PARAMS_H

#include <ros/node_handle.h>

#include <tavo_maze_explorer/Gap_cfg_Config.h>

namespace tavo_maze_explorer {
namespace gap_params {

// Replaces every int or double start value under `ns` (the ~gap/ namespace) that is no number,
// not finite, or out of bounds, on the parameter server itself, each with a Warn naming the key
// and the value used instead, so that the reconfigure server constructed on `ns` afterwards
// reads only good values, and a Warn for each key directly under `ns` that names no parameter.
// Returns `ns`.
ros::NodeHandle checked_start_values(const ros::NodeHandle& ns);

// Sets each double of `requested` that is not finite back to its value in `in_force`, with a
// Warn per key: the generated clamp lets NaN through.
void refuse_non_finite(tavo_explorer_cfg::Gap_cfg_Config& requested,
                       const tavo_explorer_cfg::Gap_cfg_Config& in_force);

}  // namespace gap_params
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_PARAMS_H

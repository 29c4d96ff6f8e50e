// The whole gap strategy without ROS, for code that uses all of it (the node's wiring, tests,
// benchmarks): scan geometry, occlusion edges and dropouts, openings, the trail and its routes,
// the blacklist, the stack's entries, the record of what the laser has seen, and the planner that
// ties them. Each part has a header of its own.
#ifndef TAVO_MAZE_EXPLORER_GAP_MATH_H
#define TAVO_MAZE_EXPLORER_GAP_MATH_H

#include <tavo_maze_explorer/gap_blacklist.h>
#include <tavo_maze_explorer/gap_edges.h>
#include <tavo_maze_explorer/gap_openings.h>
#include <tavo_maze_explorer/gap_planner.h>
#include <tavo_maze_explorer/gap_scan.h>
#include <tavo_maze_explorer/gap_stack.h>
#include <tavo_maze_explorer/gap_trail.h>
#include <tavo_maze_explorer/seen_grid.h>
#include <tavo_maze_explorer/seen_reach.h>
#include <tavo_maze_explorer/seen_record.h>

#endif  // TAVO_MAZE_EXPLORER_GAP_MATH_H

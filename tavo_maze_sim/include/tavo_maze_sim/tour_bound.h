// Best-case exploration time of a grid maze: the depth-first tour of its cell graph at the
// robot's top speed. A tree maze is walked along every corridor twice, except the branch that
// leads farthest from the start, which is walked once and ends the tour. Turning takes no time
// in this bound, so no real robot can beat it along this tour.
//
// Only a perfect maze (the cell graph is a tree) makes this tour the shortest walk through
// every cell. With loops or rooms the tour still is a walk through every cell, but a shorter one
// may exist; what holds then is the lower bound of (reachable - 1) pitches, since consecutive
// cell centres lie at least a pitch apart. A map whose free space is not made of the cells and
// passages of the layout (a cave) has no cell graph: latticeMismatch() says so.
#pragma once

#include <string>
#include <vector>

#include "tavo_maze_sim/grid.h"

namespace tavo_maze_sim {

struct MazeLayout {
  double corridor = 0.6;  // m, free width of a cell
  double wall = 0.1;      // m, wall thickness
};

// The maze's cells as a graph. Cell (c, r) has its free square at
// [origin + wall + c * pitch, + corridor) in x and likewise in y, pitch = corridor + wall.
struct CellGraph {
  int cols = 0, rows = 0;
  double pitch = 0.0;                   // m between neighbouring cell centres
  std::vector<std::vector<int>> links;  // per cell index r * cols + c: open neighbours
  int start = -1;                       // cell holding the start point
  Point centre(int cell, const Grid& grid, const MazeLayout& layout) const;
};

// Throws MapError when the start is not inside a free cell of the layout.
CellGraph cellGraph(const Grid& grid, const MazeLayout& layout, const Point& start);

// Empty when every free grid cell reachable from the start lies in a cell, in the passage
// between two linked cells, or on a wall corner all four of whose cells are linked around it (as
// in a room); otherwise the reason, naming how many free cells lie elsewhere.
std::string latticeMismatch(const Grid& grid, const MazeLayout& layout, const CellGraph& graph,
                            const Point& start);

struct Tour {
  std::vector<int> cells;  // visiting order, start first; consecutive cells are linked
  int reachable = 0;       // cells reachable from the start
  int tree_edges = 0;      // edges of the depth-first tree (reachable - 1)
  int longest_branch = 0;  // edges from the start to the farthest cell of the tree
  int graph_edges = 0;     // links between reachable cells; == tree_edges in a perfect maze
  bool shortest() const { return graph_edges == tree_edges; }       // no loop: the tour is optimal
  int steps() const { return static_cast<int>(cells.size()) - 1; }  // = 2 * tree - longest
};

// Depth-first tour from graph.start: children are entered in the order of their links, except
// that the child leading to the farthest cell comes last, and the tour stops there.
Tour depthFirstTour(const CellGraph& graph);

}  // namespace tavo_maze_sim

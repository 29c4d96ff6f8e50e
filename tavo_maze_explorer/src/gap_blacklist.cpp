/*
 * Tests a point against the stored zones; one exactly on a zone's rim counts as outside.
 */
#include "tavo_maze_explorer/gap_blacklist.h"

#include <algorithm>

namespace tavo_maze_explorer {
namespace gap {

bool blacklist::contains(const point& p) const {
  return std::any_of(zones_.begin(), zones_.end(),
                     [&](const zone& z) { return distance(z.centre, p) < z.radius; });
}

}  // namespace gap
}  // namespace tavo_maze_explorer

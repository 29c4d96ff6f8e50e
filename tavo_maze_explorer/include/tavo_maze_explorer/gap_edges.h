// Occlusion edges and dropouts of one laser scan for the gap strategy, without ROS: where two
// neighbouring returns hide something between them, the noise on the returns, and the returns a
// laser lost filled in. Lengths in metres, angles in radians, the sensor frame throughout. Pure
// functions, safe from any thread.
#ifndef TAVO_MAZE_EXPLORER_GAP_EDGES_H
#define TAVO_MAZE_EXPLORER_GAP_EDGES_H

#include <tavo_maze_explorer/gap_scan.h>

#include <cstddef>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {

// The standard deviation of the noise on the scan's returns (m), estimated from the second
// differences of neighbouring ranges on smooth surfaces (their median, so that corners and edges
// do not count). 0 for fewer than 8 usable triples. The tests for occlusion edges widen their
// tolerance by it: a wall seen at a grazing angle must not look like an edge because its
// returns scatter.
double range_noise(const scan_view& scan);

// Whether beams first..last (wrapping past the end on a full turn) show an occlusion edge (two
// neighbouring returns more than `jump` apart), a beam with no return within range_max, or a
// NaN one. Beams beyond either end of a scan that is not a full turn count as unknown (true).
bool sector_reveals(const scan_view& scan, std::ptrdiff_t first, std::ptrdiff_t last, double jump);
// The same with the scan's range_noise() given: a look asks this of every opening of one scan.
bool sector_reveals(const scan_view& scan, std::ptrdiff_t first, std::ptrdiff_t last, double jump,
                    double noise);

// Where the shadow of each occlusion edge starts (sensor frame): for two neighbouring returns
// more than `jump` apart, the point on the longer beam at the shorter one's range. Beams with
// no usable return make no edge here (sector_reveals counts them).
std::vector<point> occlusion_points(const scan_view& scan, double jump);
// The same with the scan's range_noise() given.
std::vector<point> occlusion_points(const scan_view& scan, double jump, double noise);

// The scan with its dropouts filled in. A laser loses single returns on glass, black or shiny
// surfaces and reports them as NaN or +inf; left so, such a beam in a wall looks like a way
// into the unknown (no return), and a NaN one blocks every goal whose disc it crosses. A run
// of such beams between two returns at most `gap` apart, or a run of one or two beams between
// two returns on one straight surface (a wall seen at a slant, whose returns spread wider) or
// in a concave corner, gets the range at which each of its beams meets those surfaces: the
// returns either side leave nothing behind the run that they do not show (see sector_reveals).
// Elsewhere only NaN beams change: between a return and beams without one they take that
// return's range, amid beams without a return they become +inf; between two returns (an edge)
// or beside a return nearer than range_min they stay. The result's ranges are `storage`, a copy
// of the scan's; a scan whose ranges are `storage` already counts as filled in and is returned
// as it is. `gap` not above 0: only the NaN beams change.
scan_view bridge_dropouts(const scan_view& scan, double gap, std::vector<float>& storage);

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_GAP_EDGES_H

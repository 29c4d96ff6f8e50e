// The distance transform of gap's seen record: how far each cell of a dense window lies from the
// nearest cell of a kind, for the reachability search and the last look's test of what a look
// could still add.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {
namespace detail {

// Distance [m] from every cell of the w x h window (row-major, cells of res m, the seen values)
// to the nearest cell whose value is_source(value) holds: a two-pass chamfer transform, within
// 8 % of the Euclidean distance. The outermost ring of cells is only a source, never updated,
// so that every cell updated has its eight neighbours.
template <typename Source>
void chamfer(const std::vector<std::uint8_t>& cells, Source is_source, std::int64_t w,
             std::int64_t h, double res, std::vector<float>& out) {
  const float r = static_cast<float>(res), rd = static_cast<float>(res * std::sqrt(2.0));
  out.assign(cells.size(), std::numeric_limits<float>::infinity());
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (is_source(cells[k])) {
      out[k] = 0.0f;
    }
  }
  for (std::int64_t y = 1; y < h - 1; ++y) {
    for (std::int64_t x = 1; x < w - 1; ++x) {
      float& d = out[y * w + x];
      d = std::min({d, out[y * w + x - 1] + r, out[(y - 1) * w + x] + r,
                    out[(y - 1) * w + x - 1] + rd, out[(y - 1) * w + x + 1] + rd});
    }
  }
  for (std::int64_t y = h - 2; y >= 1; --y) {
    for (std::int64_t x = w - 2; x >= 1; --x) {
      float& d = out[y * w + x];
      d = std::min({d, out[y * w + x + 1] + r, out[(y + 1) * w + x] + r,
                    out[(y + 1) * w + x + 1] + rd, out[(y + 1) * w + x - 1] + rd});
    }
  }
}

}  // namespace detail
}  // namespace gap
}  // namespace tavo_maze_explorer

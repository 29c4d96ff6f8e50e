// gap's record of what its laser has seen: a grid in the node's map_frame of cells seen free,
// seen occupied, or never seen (unknown). The maze's size is not known beforehand, so the grid
// is made of square tiles allocated the first time a beam reaches them. Each cell takes 2 bits:
// a 64 x 64 tile of 0.05 m cells (3.2 m square) is 1 KiB, 100 bytes per m^2 of tiles, plus one
// hash-map entry per tile. Lengths in metres. Not thread-safe: the node uses it from its main
// thread only.
#ifndef TAVO_MAZE_EXPLORER_SEEN_GRID_H
#define TAVO_MAZE_EXPLORER_SEEN_GRID_H

#include <tavo_maze_explorer/gap_scan.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace tavo_maze_explorer {
namespace gap {

enum class seen : std::uint8_t { unknown = 0, free = 1, occupied = 2 };

// A cell index on the grid: cell (ix, iy) covers [ix * res, (ix + 1) * res) on x, likewise y.
struct cell_index {
  std::int64_t x;
  std::int64_t y;
};

class seen_grid {
 public:
  static constexpr int kTileBits = 6;  // 64 cells a side
  static constexpr std::int64_t kTileSide = std::int64_t{1} << kTileBits;

  // Cells of `resolution` metres; a resolution that is not a finite length above 1 mm becomes
  // 0.05 m.
  explicit seen_grid(double resolution = 0.05);

  double resolution() const { return res_; }
  cell_index cell_of(const point& p) const;
  // The centre of a cell.
  point centre(const cell_index& c) const;

  seen at(const cell_index& c) const;
  seen at(const point& p) const { return at(cell_of(p)); }
  // Sets a cell to `s` whatever it was (an occupied one as returned by one scan).
  void mark(const cell_index& c, seen s);

  // Ray-casts every beam of the scan, taken from `sensor` (map_frame): free along each beam,
  // occupied at its return. A cell counts the scans that returned from it against those whose
  // beams passed through it without: a wall stays occupied, firm after two scans, while a wall
  // cell that later scans see through (a scan placed a little off while the robot turned, a
  // stray return) clears after two of them; a scan's returns count after its beams' misses, so
  // that a ray grazing a wall the same scan returns from does not clear it. A beam with no return
  // (+inf, NaN, or beyond range_max) clears up to `no_return_cap` (and range_max), or up to the
  // first firm wall or return of this scan, and marks nothing occupied; one nearer than
  // range_min (-inf or a finite value below it) marks nothing. Between two neighbouring beams
  // further rays clear up to the nearer of their two ranges, as many as keep rays less than half a
  // cell apart at that range, so that a fan of 1 degree beams leaves no unknown holes at 3.5 m; the
  // returns of neighbouring beams less than `wall_join` apart are joined by occupied cells (a wall
  // seen at a slant). A sensor pose that is not finite, or a scan without beams, changes nothing.
  void add_scan(const pose& sensor, const scan_view& scan, double no_return_cap = 3.5,
                double wall_join = 0.15);

  // Counts of cells marked, kept as cells change.
  std::size_t free_cells() const { return free_cells_; }
  std::size_t occupied_cells() const { return occupied_cells_; }
  std::size_t tiles() const { return tiles_.size(); }
  // Heap memory of the tiles and their index, in bytes (approximate for the hash map).
  std::size_t bytes() const;
  // Cell bounds of the allocated tiles, inclusive; false when none is allocated.
  bool bounds(cell_index& lo, cell_index& hi) const;

  // The cells in a dense row-major window, lo at index 0, one byte per cell (the `seen` value):
  // what the reachability search and the rviz message need. `lo` and `hi` as from bounds().
  void dense(const cell_index& lo, const cell_index& hi, std::vector<std::uint8_t>& out) const;

 private:
  using tile = std::array<std::uint8_t, kTileSide * kTileSide / 4>;
  static std::uint64_t key(std::int64_t tx, std::int64_t ty) {
    return (static_cast<std::uint64_t>(tx) << 32) ^ (static_cast<std::uint64_t>(ty) & 0xffffffffu);
  }
  tile* tile_of(const cell_index& c, bool allocate);
  const tile* tile_of(const cell_index& c) const;
  // Replaces a cell's 2 bits (seen_grid.cpp names their values) by next(old), keeping the
  // counts; a cell of no tile is left alone unless `allocate`.
  template <typename F>
  void update(const cell_index& c, bool allocate, F next);
  void hit(const cell_index& c);   // a return in the cell
  void miss(const cell_index& c);  // a beam passed through it
  // Whether a beam along (ux, uy) (a unit vector) through c runs along a wall there: c and the
  // cells on both sides of it along the beam (within about 25 degrees) are occupied.
  bool along_wall(const cell_index& c, double ux, double uy) const;
  // Clears the cells from `from` along the ray to `to` (map_frame), `to`'s cell included unless
  // `hit` (its return counts in add_scan, after every miss of the scan). With `stop_at_walls`
  // (a ray without a return) it stops short of the first firm cell or return of the scan.
  void cast(const point& from, const point& to, bool hit, bool stop_at_walls);
  // Whether c is occupied by the returns of two scans or more.
  bool firm(const cell_index& c) const;
  // Whether c is among the returns of the scan being added (hits_, sorted by row_major).
  bool returned(const cell_index& c) const;
  static bool row_major(const cell_index& a, const cell_index& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  }
  // Adds the cells on the segment a-b to the scan's returns.
  void join(const point& a, const point& b);

  double res_;
  std::unordered_map<std::uint64_t, std::uint32_t> index_;  // tile key -> tiles_ slot
  std::deque<tile> tiles_;                     // a deque: last_.at stays valid as tiles are added
  std::vector<std::int64_t> tile_x_, tile_y_;  // tile coordinates of each slot
  std::size_t free_cells_ = 0;
  std::size_t occupied_cells_ = 0;
  // The tile of the last cell marked: a ray's cells mostly share one. A copy of the grid starts
  // without it: it points into the tiles of the grid it was copied from.
  struct tile_cache {
    std::uint64_t key = ~std::uint64_t{0};
    tile* at = nullptr;
    tile_cache() = default;
    tile_cache(const tile_cache&) {}
    tile_cache& operator=(const tile_cache& other) {
      if (this != &other) {
        key = ~std::uint64_t{0};
        at = nullptr;
      }
      return *this;
    }
  };
  tile_cache last_;
  std::vector<cell_index> hits_;  // the returns of the scan being added, kept for its capacity
};

}  // namespace gap
}  // namespace tavo_maze_explorer

#endif  // TAVO_MAZE_EXPLORER_SEEN_GRID_H

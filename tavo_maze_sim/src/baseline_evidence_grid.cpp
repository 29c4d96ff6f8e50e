/*
 * Keeps one signed evidence counter per cell in a grid that grows to cover the areas it is asked
 * to hold. Passes lower a counter and returns raise it; its sign gives the cell's state and its
 * height tells a confirmed wall from a single return. Cells lie row by row from a lattice origin,
 * so include() has to cover an area before its cells are observed, and an index taken before a
 * growth may name another cell after it.
 */
#include "tavo_maze_sim/baseline/evidence_grid.h"

#include <algorithm>
#include <cmath>

namespace tavo_maze_sim {
namespace baseline {
namespace {

// Lies outside the -12 to 12 that observations can produce, so a counted cell cannot turn unknown
// again.
constexpr int8_t kUnknownValue = -128;
// A return counts three passes; the saturation keeps a cell able to change within a few scans.
constexpr int kHit = 3, kPass = 1, kSaturation = 12;
// Three returns' worth (a cell a return marks once stays below it).
constexpr int kConfirmed = 3 * kHit;

}  // namespace

EvidenceGrid::EvidenceGrid(double resolution, double margin)
    : resolution_(resolution), margin_(margin) {}

// Floor keeps the cells left of zero distinct: at 0.05 m, x = -0.01 gives lattice cell -1, not 0.
// The result may lie outside the grid.
int EvidenceGrid::cellX(double x) const {
  return static_cast<int>(std::floor(x / resolution_) - static_cast<double>(ox_));
}

int EvidenceGrid::cellY(double y) const {
  return static_cast<int>(std::floor(y / resolution_) - static_cast<double>(oy_));
}

Occupancy EvidenceGrid::state(int idx) const {
  const int8_t v = evidence_[idx];
  if (v == kUnknownValue) return Occupancy::kUnknown;
  // Zero reads as free: one return (3) followed by three passes frees the cell.
  return v > 0 ? Occupancy::kOccupied : Occupancy::kFree;
}

bool EvidenceGrid::confirmedWall(int idx) const { return evidence_[idx] >= kConfirmed; }

void EvidenceGrid::observeFree(int idx) {
  int8_t& v = evidence_[idx];
  if (v == kUnknownValue) {
    ++known_;
    v = -kPass;
  } else {
    v = static_cast<int8_t>(std::max(v - kPass, -kSaturation));
  }
}

void EvidenceGrid::observeOccupied(int idx) {
  int8_t& v = evidence_[idx];
  if (v == kUnknownValue) {
    ++known_;
    v = kHit;
  } else {
    // From -12, four returns only reach 0, still free; the fifth makes the cell occupied.
    v = static_cast<int8_t>(std::min(v + kHit, kSaturation));
  }
}

bool EvidenceGrid::include(double x0, double y0, double x1, double y1) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return false;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  // In lattice cells from the frame's origin; doubles, so that a far point cannot overflow.
  const double c0x = std::floor(x0 / resolution_), c1x = std::floor(x1 / resolution_);
  const double c0y = std::floor(y0 / resolution_), c1y = std::floor(y1 / resolution_);
  const double have_x0 = static_cast<double>(ox_), have_x1 = have_x0 + width_ - 1;
  const double have_y0 = static_cast<double>(oy_), have_y1 = have_y0 + height_ - 1;
  if (width_ > 0 && c0x >= have_x0 && c1x <= have_x1 && c0y >= have_y0 && c1y <= have_y1)
    return true;
  const double m = std::ceil(margin_ / resolution_);
  // With columns 0 to 99 held, a margin of 20 cells and a box reaching column 105, the grid ends
  // at 125 and still starts at 0.
  double nx0 = c0x - m, nx1 = c1x + m, ny0 = c0y - m, ny1 = c1y + m;
  if (width_ > 0) {
    // Grow only the sides that need it; the others keep their extent.
    nx0 = c0x >= have_x0 ? have_x0 : nx0;
    nx1 = c1x <= have_x1 ? have_x1 : nx1;
    ny0 = c0y >= have_y0 ? have_y0 : ny0;
    ny1 = c1y <= have_y1 ? have_y1 : ny1;
  }
  const double w = nx1 - nx0 + 1, h = ny1 - ny0 + 1;
  // Checked in doubles before the casts and before any member changes, so a refusal leaves the
  // grid as it was.
  if (w * h > static_cast<double>(kMaxCells)) return false;
  const int nw = static_cast<int>(w), nh = static_cast<int>(h);
  const long long nox = static_cast<long long>(nx0), noy = static_cast<long long>(ny0);
  std::vector<int8_t> grown(static_cast<size_t>(nw) * nh, kUnknownValue);
  for (int j = 0; j < height_; ++j) {
    const int nj = static_cast<int>(oy_ - noy) + j;
    const int ni = static_cast<int>(ox_ - nox);
    std::copy_n(evidence_.begin() + static_cast<size_t>(j) * width_, width_,
                grown.begin() + static_cast<size_t>(nj) * nw + ni);
  }
  evidence_.swap(grown);
  ox_ = nox;
  oy_ = noy;
  width_ = nw;
  height_ = nh;
  return true;
}

}  // namespace baseline
}  // namespace tavo_maze_sim

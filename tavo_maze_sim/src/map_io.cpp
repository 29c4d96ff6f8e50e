/*
 * Reads and writes maps as a YAML file plus a grayscale image. loadMap checks the YAML keys, reads
 * the PGM or PNG into a GrayImage, and turns each pixel into a free, occupied or unknown cell;
 * saveMap writes a PGM and a YAML file that load back to the same cell states. Failures to open,
 * parse or validate a file are reported as MapError with the path in the message.
 */
#include "tavo_maze_sim/map_io.h"

#include <png.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace tavo_maze_sim {
namespace {

// A bare file name gives ".", and a file directly under the root gives an empty string, to which
// loadMap adds the slash.
std::string dirName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the tail of `s` is lowered, so the suffix must be passed in lower case: "A.PNG" matches
// ".png".
bool endsWith(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  std::string tail = s.substr(s.size() - suffix.size());
  for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == suffix;
}

// Next whitespace-separated token of a PNM header, skipping '#' comments.
std::string pnmToken(std::istream& in) {
  std::string tok;
  int c;
  while ((c = in.get()) != EOF) {
    if (c == '#') {
      while ((c = in.get()) != EOF && c != '\n') {
      }
      continue;
    }
    if (std::isspace(c)) {
      if (!tok.empty()) break;
      continue;
    }
    tok.push_back(static_cast<char>(c));
  }
  return tok;
}

int pnmInt(std::istream& in, const std::string& path, const char* what) {
  const std::string tok = pnmToken(in);
  try {
    size_t used = 0;
    const long v = std::stol(tok, &used);
    // Trailing characters as in "12x" are rejected too. This throw and those of stol, for instance
    // on an empty token at end of file, land in the catch below and give one message.
    if (used != tok.size() || v <= 0 || v > 65535) throw std::invalid_argument(tok);
    return static_cast<int>(v);
  } catch (const std::exception&) {
    throw MapError(path + ": bad " + what + " '" + tok + "' in PGM header");
  }
}

GrayImage readPgm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MapError(path + ": cannot open image");
  const std::string magic = pnmToken(in);
  if (magic != "P5" && magic != "P2")
    throw MapError(path + ": not a PGM image (magic '" + magic + "', want P5 or P2)");
  GrayImage img;
  img.width = pnmInt(in, path, "width");
  img.height = pnmInt(in, path, "height");
  const int maxval = pnmInt(in, path, "maxval");
  const size_t n = static_cast<size_t>(img.width) * img.height;
  img.pixels.resize(n);
  // Rescales 0..maxval to 0..255, rounding to nearest: 50 of 100 gives (12750 + 50) / 100 = 128.
  auto scale = [maxval](int v) { return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval); };
  if (magic == "P5") {
    // pnmToken consumed the single whitespace byte after maxval.
    const size_t bpp = maxval > 255 ? 2 : 1;
    std::vector<uint8_t> raw(n * bpp);
    in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    if (static_cast<size_t>(in.gcount()) != raw.size())
      throw MapError(path + ": PGM pixel data is truncated");
    for (size_t k = 0; k < n; ++k) {
      // Two-byte samples have the high byte first: 0x01 0x2C is 300.
      const int v = bpp == 2 ? (raw[2 * k] << 8) | raw[2 * k + 1] : raw[k];
      // A binary sample above maxval is clamped, as scaling it would exceed 255 and wrap in
      // uint8_t. The text branch throws instead.
      img.pixels[k] = scale(std::min(v, maxval));
    }
  } else {
    for (size_t k = 0; k < n; ++k) {
      const std::string tok = pnmToken(in);
      if (tok.empty()) throw MapError(path + ": PGM pixel data is truncated");
      int v = 0;
      try {
        v = std::stoi(tok);
      } catch (const std::exception&) {
        throw MapError(path + ": bad pixel value '" + tok + "'");
      }
      if (v < 0 || v > maxval) throw MapError(path + ": pixel value out of range");
      img.pixels[k] = scale(v);
    }
  }
  return img;
}

GrayImage readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    throw MapError(path + ": cannot read PNG: " + image.message);
  // libpng converts whatever the file holds to 8-bit gray and alpha pairs, hence the 2 * k
  // indexing below.
  image.format = PNG_FORMAT_GA;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
    png_image_free(&image);
    throw MapError(path + ": cannot decode PNG: " + image.message);
  }
  GrayImage img;
  img.width = static_cast<int>(image.width);
  img.height = static_cast<int>(image.height);
  const size_t n = static_cast<size_t>(img.width) * img.height;
  img.pixels.resize(n);
  // Only PNG images fill alpha; readPgm leaves it empty, which loadMap takes as opaque everywhere.
  img.alpha.resize(n);
  for (size_t k = 0; k < n; ++k) {
    img.pixels[k] = buf[2 * k];
    img.alpha[k] = buf[2 * k + 1];
  }
  return img;
}

template <typename T>
T required(const YAML::Node& root, const char* key, const std::string& path) {
  if (!root[key]) throw MapError(path + ": missing key '" + key + "'");
  try {
    return root[key].as<T>();
  } catch (const YAML::Exception&) {
    throw MapError(path + ": key '" + key + "' has the wrong type");
  }
}

// The fallback stands in only for an absent key. A key that is present but malformed throws, so a
// typing mistake does not silently become the default.
template <typename T>
T optionalKey(const YAML::Node& root, const char* key, T fallback, const std::string& path) {
  if (!root[key]) return fallback;
  try {
    return root[key].as<T>();
  } catch (const YAML::Exception&) {
    throw MapError(path + ": key '" + key + "' has the wrong type");
  }
}

std::optional<Pose> poseKey(const YAML::Node& root, const char* key, const std::string& path) {
  if (!root[key]) return std::nullopt;
  const auto v = required<std::vector<double>>(root, key, path);
  if (v.size() != 3 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
    throw MapError(path + ": key '" + key + "' must be three finite numbers [x, y, yaw]");
  return Pose{v[0], v[1], v[2]};
}

}  // namespace

GrayImage readImage(const std::string& path) {
  if (endsWith(path, ".png")) return readPng(path);
  if (endsWith(path, ".pgm")) return readPgm(path);
  throw MapError(path + ": unsupported image type (use .pgm or .png)");
}

LoadedMap loadMap(const std::string& yaml_path) {
  YAML::Node root;
  // BadFile derives from YAML::Exception, so its handler has to come first.
  try {
    root = YAML::LoadFile(yaml_path);
  } catch (const YAML::BadFile&) {
    throw MapError(yaml_path + ": cannot open map file");
  } catch (const YAML::Exception& e) {
    throw MapError(yaml_path + ": not valid YAML: " + e.what());
  }
  // An empty file parses to a null node and is turned away here.
  if (!root.IsMap()) throw MapError(yaml_path + ": expected a YAML mapping of map keys");

  const auto image = required<std::string>(root, "image", yaml_path);
  const auto resolution = required<double>(root, "resolution", yaml_path);
  const auto origin = required<std::vector<double>>(root, "origin", yaml_path);
  const int negate = optionalKey<int>(root, "negate", 0, yaml_path);
  const double occ_th = optionalKey<double>(root, "occupied_thresh", 0.65, yaml_path);
  const double free_th = optionalKey<double>(root, "free_thresh", 0.196, yaml_path);
  const auto mode = optionalKey<std::string>(root, "mode", "trinary", yaml_path);

  if (!(resolution > 0.0) || !std::isfinite(resolution))
    throw MapError(yaml_path + ": resolution must be a positive number");
  if (origin.size() != 3 || !std::isfinite(origin[0]) || !std::isfinite(origin[1]))
    throw MapError(yaml_path + ": origin must be [x, y, yaw]");
  if (std::abs(origin[2]) > 1e-9)
    throw MapError(yaml_path + ": a rotated origin (yaw != 0) is not supported");
  if (negate != 0 && negate != 1) throw MapError(yaml_path + ": negate must be 0 or 1");
  // With free_thresh below occupied_thresh, no pixel can meet both tests further down. NaN fails
  // the condition as well.
  if (!(free_th >= 0.0 && free_th < occ_th && occ_th <= 1.0))
    throw MapError(yaml_path + ": need 0 <= free_thresh < occupied_thresh <= 1");
  if (mode != "trinary" && mode != "scale" && mode != "raw")
    throw MapError(yaml_path + ": unknown mode '" + mode + "'");

  LoadedMap out;
  // A relative image path is taken from the YAML file's directory: "/maps/a.yaml" with "a.png"
  // gives "/maps/a.png".
  out.image_path = !image.empty() && image[0] == '/' ? image : dirName(yaml_path) + "/" + image;
  out.start = poseKey(root, "start_pose", yaml_path);
  const GrayImage img = readImage(out.image_path);
  out.grid = Grid(img.width, img.height, resolution, origin[0], origin[1], Cell::kUnknown);
  for (int r = 0; r < img.height; ++r) {
    for (int c = 0; c < img.width; ++c) {
      const size_t k = static_cast<size_t>(r) * img.width + c;
      const int v = img.pixels[k];
      Cell cell = Cell::kUnknown;
      // Only "raw" has its own rule, without negate, thresholds or alpha: 0 is free, 100 and up
      // occupied, 1..99 unknown. "trinary" and "scale" share the branch below, where fully
      // transparent pixels stay unknown.
      if (mode == "raw") {
        cell = v == 0 ? Cell::kFree : v >= 100 ? Cell::kOccupied : Cell::kUnknown;
      } else if (img.alpha.empty() || img.alpha[k] > 0) {
        // Darker means more occupied unless negate is set. With the default thresholds, 0 gives
        // 1.0, occupied; 254 gives 0.004, free; 205 gives 0.19608, just above 0.196, so unknown.
        const double p = negate ? v / 255.0 : (255 - v) / 255.0;
        cell = p > occ_th ? Cell::kOccupied : p < free_th ? Cell::kFree : Cell::kUnknown;
      }
      // Image rows run from the top down, grid rows from the bottom up: in an image 10 high, row 0
      // goes to grid row 9.
      out.grid.set(c, img.height - 1 - r, cell);
    }
  }
  if (out.grid.countFree() == 0)
    throw MapError(yaml_path + ": the map has no free cell (check negate and the thresholds)");
  // This has to wait until the cells are filled, since the grid starts out all unknown.
  if (out.start && out.grid.blockedAt(out.start->x, out.start->y))
    throw MapError(yaml_path + ": start_pose is not on a free cell");
  return out;
}

// The image is written first, so when that throws, the YAML file has not been touched.
void saveMap(const std::string& yaml_path, const Grid& grid, const std::optional<Pose>& start) {
  std::string stem = yaml_path;
  // "lab.yaml" gives "lab.pgm"; any other ending is kept, so "lab.yml" gives "lab.yml.pgm".
  if (endsWith(stem, ".yaml")) stem.resize(stem.size() - 5);
  const std::string pgm_path = stem + ".pgm";
  {
    std::ofstream pgm(pgm_path, std::ios::binary);
    if (!pgm) throw MapError(pgm_path + ": cannot write image");
    pgm << "P5\n" << grid.width() << " " << grid.height() << "\n255\n";
    std::vector<uint8_t> row(grid.width());
    // Top grid row first, the reverse of the flip in loadMap.
    for (int j = grid.height() - 1; j >= 0; --j) {
      for (int i = 0; i < grid.width(); ++i) {
        const Cell c = grid.at(i, j);
        // These values and the thresholds written below belong together: change one alone and
        // cells may load back in another state.
        row[i] = c == Cell::kFree ? 254 : c == Cell::kOccupied ? 0 : 205;
      }
      pgm.write(reinterpret_cast<const char*>(row.data()),
                static_cast<std::streamsize>(row.size()));
    }
    if (!pgm) throw MapError(pgm_path + ": write failed");
  }
  std::ofstream yaml(yaml_path);
  if (!yaml) throw MapError(yaml_path + ": cannot write map file");
  // The default of six digits would shorten an origin such as 12.345678.
  yaml.precision(10);
  // Only the base name is stored, so the two files can be moved together.
  yaml << "image: " << baseName(pgm_path) << "\n"
       << "resolution: " << grid.resolution() << "\n"
       << "origin: [" << grid.originX() << ", " << grid.originY() << ", 0.0]\n"
       << "negate: 0\noccupied_thresh: 0.65\nfree_thresh: 0.196\n";
  if (start)
    yaml << "start_pose: [" << start->x << ", " << start->y << ", " << start->theta << "]\n";
  if (!yaml) throw MapError(yaml_path + ": write failed");
}

}  // namespace tavo_maze_sim

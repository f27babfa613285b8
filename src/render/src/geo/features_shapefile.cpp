// Reading basemap geometry from ESRI shapefiles through shapelib (SHPOpenLL, SHPReadObject).
// Only the 2-D polyline (type 3, "arc") and polygon (type 5) shapes are read; their parts are
// the runs of vertices between consecutive part starts. Attributes (.dbf) are not read. The
// format winds a polygon's outer rings clockwise and its holes counter-clockwise; the coast
// reader keeps the outer rings only.
// shapelib's error hook prints to standard error; ours is silent, as nothing here is logged.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <shapefil.h>

#include "velmora_render/geo/features.hpp"

namespace velmora_render {
namespace {

void silent_error(const char*) {}

struct HandleCloser {
  void operator()(SHPInfo* handle) const { SHPClose(handle); }
};
using Handle = std::unique_ptr<SHPInfo, HandleCloser>;

struct ObjectDestroyer {
  void operator()(SHPObject* object) const { SHPDestroyObject(object); }
};
using Object = std::unique_ptr<SHPObject, ObjectDestroyer>;

tl::expected<Handle, std::string> open_shapefile(const std::filesystem::path& path) {
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  hooks.Error = silent_error;
  Handle handle(SHPOpenLL(path.c_str(), "rb", &hooks));
  if (!handle) return tl::unexpected("cannot open shapefile " + path.string());
  return handle;
}

// Calls visit(shape type, object) for every shape in file order.
template <class Visit>
tl::expected<void, std::string> for_each_shape(const std::filesystem::path& path, Visit&& visit) {
  auto handle = open_shapefile(path);
  if (!handle) return tl::unexpected(handle.error());
  int count = 0;
  int file_type = 0;
  SHPGetInfo(handle->get(), &count, &file_type, nullptr, nullptr);
  for (int i = 0; i < count; ++i) {
    Object object(SHPReadObject(handle->get(), i));
    if (!object) return tl::unexpected("cannot read shape " + std::to_string(i) + " of " + path.string());
    visit(*object);
  }
  return {};
}

// The parts of a shape as point lists, the short ones included.
template <class Emit>
void for_each_part(const SHPObject& shape, Emit&& emit) {
  const int vertices = std::max(shape.nVertices, 0);
  for (int part = 0; part < shape.nParts; ++part) {
    const int start = std::clamp(shape.panPartStart[part], 0, vertices);
    const int end = part + 1 < shape.nParts ? std::clamp(shape.panPartStart[part + 1], start, vertices) : vertices;
    LonLatLine line;
    line.reserve(static_cast<std::size_t>(end - start));
    for (int v = start; v < end; ++v) line.push_back({shape.padfX[v], shape.padfY[v]});
    emit(std::move(line));
  }
}

// Twice the signed area of a ring (x east, y north): negative when it runs clockwise.
double twice_signed_area(const LonLatLine& ring) noexcept {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i)
    sum += ring[i].lon * ring[i + 1].lat - ring[i + 1].lon * ring[i].lat;
  if (!ring.empty()) sum += ring.back().lon * ring.front().lat - ring.front().lon * ring.back().lat;
  return sum;
}

constexpr double kEdgeTolerance = 1e-6;

bool near(double v, double edge) noexcept { return std::abs(std::abs(v) - edge) <= kEdgeTolerance; }

// A segment along the edge of the data: on one of the meridians +-180 or the parallels +-90.
bool along_data_edge(const LonLat& a, const LonLat& b) noexcept {
  return (near(a.lon, 180.0) && near(b.lon, 180.0)) || (near(a.lat, 90.0) && near(b.lat, 90.0));
}

// The ring cut at its data-edge segments into pieces of at least two points.
void append_coast_pieces(const LonLatLine& ring, std::vector<LonLatLine>& out) {
  LonLatLine piece;
  const auto end_piece = [&] {
    if (piece.size() >= 2) out.push_back(std::move(piece));
    piece.clear();
  };
  for (std::size_t i = 0; i < ring.size(); ++i) {
    if (i > 0 && along_data_edge(ring[i - 1], ring[i])) end_piece();
    piece.push_back(ring[i]);
  }
  end_piece();
}

// The holes of a polygon file (lakes cut out of land), asked whether a point lies inside one:
// an outer ring that starts inside a hole is an island in a lake.
class HoleIndex {
 public:
  struct Hole {
    const LonLatLine* ring = nullptr;
    double west = 0.0, east = 0.0, south = 0.0, north = 0.0;
  };
  static Hole hole_of(const LonLatLine& ring) noexcept {
    Hole h{&ring, ring.front().lon, ring.front().lon, ring.front().lat, ring.front().lat};
    for (const LonLat& p : ring) {
      h.west = std::min(h.west, p.lon);
      h.east = std::max(h.east, p.lon);
      h.south = std::min(h.south, p.lat);
      h.north = std::max(h.north, p.lat);
    }
    return h;
  }
  explicit HoleIndex(std::vector<Hole> holes) : holes_(std::move(holes)) {}

  bool contains(const LonLat& p) const noexcept {
    for (const Hole& h : holes_) {
      if (p.lon < h.west || p.lon > h.east || p.lat < h.south || p.lat > h.north) continue;
      if (inside(*h.ring, p)) return true;
    }
    return false;
  }

 private:
  // Even-odd ray casting towards +x.
  static bool inside(const LonLatLine& ring, const LonLat& p) noexcept {
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const LonLat& a = ring[i];
      const LonLat& b = ring[j];
      if ((a.lat > p.lat) != (b.lat > p.lat) && p.lon < (b.lon - a.lon) * (p.lat - a.lat) / (b.lat - a.lat) + a.lon)
        in = !in;
    }
    return in;
  }
  std::vector<Hole> holes_;
};

}  // namespace

tl::expected<std::vector<LonLatLine>, std::string> load_coast_lines_from_shapefile(const std::filesystem::path& path) {
  // Polyline parts go out as they come; polygon rings are kept in file order with their kind,
  // since an outer ring is an island in a lake only once every hole of the file is known.
  struct Ring {
    LonLatLine points;
    bool outer = true;
    std::size_t lines_before = 0;  // where it goes among the polyline parts
  };
  std::vector<LonLatLine> lines;
  std::vector<Ring> rings;
  std::vector<LonLatLine> shape_rings;
  auto read = for_each_shape(path, [&](const SHPObject& shape) {
    if (shape.nSHPType == SHPT_ARC) {
      for_each_part(shape, [&](LonLatLine&& part) {
        if (part.size() >= 2) lines.push_back(std::move(part));
      });
      return;
    }
    if (shape.nSHPType != SHPT_POLYGON) return;
    shape_rings.clear();
    for_each_part(shape, [&](LonLatLine&& ring) { shape_rings.push_back(std::move(ring)); });
    const bool wound = std::any_of(shape_rings.begin(), shape_rings.end(),
                                   [](const LonLatLine& ring) { return twice_signed_area(ring) < 0.0; });
    for (LonLatLine& ring : shape_rings) {
      const bool outer = !wound || twice_signed_area(ring) < 0.0;
      rings.push_back({std::move(ring), outer, lines.size()});
    }
  });
  if (!read) return tl::unexpected(read.error());
  if (rings.empty()) return lines;

  std::vector<HoleIndex::Hole> holes;
  for (const Ring& ring : rings) {
    if (!ring.outer && ring.points.size() >= 3) holes.push_back(HoleIndex::hole_of(ring.points));
  }
  const HoleIndex index(std::move(holes));
  std::vector<LonLatLine> out;
  std::size_t next_line = 0;
  for (const Ring& ring : rings) {
    for (; next_line < ring.lines_before; ++next_line) out.push_back(std::move(lines[next_line]));
    if (!ring.outer || ring.points.empty() || index.contains(ring.points.front())) continue;
    append_coast_pieces(ring.points, out);
  }
  for (; next_line < lines.size(); ++next_line) out.push_back(std::move(lines[next_line]));
  return out;
}

tl::expected<std::vector<LonLatLine>, std::string> load_lines_from_shapefile(const std::filesystem::path& path) {
  std::vector<LonLatLine> lines;
  auto read = for_each_shape(path, [&](const SHPObject& shape) {
    if (shape.nSHPType != SHPT_ARC && shape.nSHPType != SHPT_POLYGON) return;
    for_each_part(shape, [&](LonLatLine&& part) {
      if (part.size() >= 2) lines.push_back(std::move(part));
    });
  });
  if (!read) return tl::unexpected(read.error());
  return lines;
}

tl::expected<std::vector<LonLatPolygon>, std::string> load_polygons_from_shapefile(const std::filesystem::path& path) {
  std::vector<LonLatPolygon> polygons;
  auto read = for_each_shape(path, [&](const SHPObject& shape) {
    if (shape.nSHPType != SHPT_POLYGON) return;
    LonLatPolygon polygon;
    for_each_part(shape, [&](LonLatLine&& ring) {
      if (ring.size() >= 3) polygon.push_back(std::move(ring));
    });
    if (!polygon.empty()) polygons.push_back(std::move(polygon));
  });
  if (!read) return tl::unexpected(read.error());
  return polygons;
}

}  // namespace velmora_render

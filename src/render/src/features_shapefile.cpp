// Reading basemap geometry from ESRI shapefiles through shapelib (SHPOpenLL, SHPReadObject).
// Only the 2-D polyline (type 3, "arc") and polygon (type 5) shapes are read; their parts are
// the runs of vertices between consecutive part starts. Attributes (.dbf) are not read.
// shapelib's error hook prints to standard error; ours is silent, as nothing here is logged.
#include <algorithm>
#include <memory>

#include <shapefil.h>

#include "velmora_render/features.hpp"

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

}  // namespace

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

// Projected contour geometry of a real field for tests/python/test_contour_geometry.py: the
// first message of a GRIB2 file decoded by the GRIB2 library, its grid made into a projected
// map on the grid's own Lambert cone, and the field turned into band polygons and isolines on
// that map. The geometry is written as raw arrays for the Python side (shapely, contourpy) and,
// when asked, drawn into a PNG with the map's basemap lines.
//
//   contour_geometry_map < request.json
//
// The request:
//   {"grib": path,
//    "values": null | path of nx x ny little-endian float64 values used instead of the
//              message's (same point order),
//    "levels": [...], "extend": "Neither" | "Min" | "Max" | "Both", "threshold": null | t,
//    "colors": null (the temperature palette, one colour per interval) | [[r, g, b, a], ...],
//    "contour_levels": [...], "isoline_color": [r, g, b, a], "isoline_width": w,
//    "out": folder for the arrays,
//    "png": null | {"path": ..., "width": W, "height": H,
//                   "basemap": null | {"folder": ..., "set": "ne_110m"}}}
//
// Arrays in "out" (little endian): x.f64 and y.f64 (the projected grid, point order of the
// message), values.f64, polygon_rings.u32 (ring count of each polygon), ring_sizes.u32 (point
// count of each ring), points.f64 (x, y pairs of all rings in order), colors.u32 (each
// polygon's colour as r | g << 8 | b << 16 | a << 24), lines.f64 (x0, y0, x1, y1 per isoline
// segment) and meta.json (nx, ny, extent, counts, isoline colour and widths, stage times).
//
// The PNG: the map fills the image (the frame is the projected map's, padded 2 % and widened to
// the image's aspect); bands are filled by draw_projected_polygons (Generic polygons keep their
// colour), isolines drawn by draw_polyline_aa, then the basemap lines. Exit status 0 on
// success, 2 on bad input, 3 when the geometry is refused (its message on stderr).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvor/geometry.hpp"
#include "kelvor/message.hpp"
#include "kelvor/unpack.hpp"
#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_render/canvas/weather.hpp"
#include "velmora_render/geo/features.hpp"
#include "velmora_render/geo/polygon.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/layers/contour_fill.hpp"
#include "velmora_render/map/style.hpp"

namespace {

using namespace velmora_render;
using nlohmann::json;
namespace fs = std::filesystem;

int fail(const std::string& message) {
  std::fprintf(stderr, "contour_geometry_map: %s\n", message.c_str());
  return 2;
}

Rgba colour_of(const json& v) {
  return {v.at(0).get<std::uint8_t>(), v.at(1).get<std::uint8_t>(), v.at(2).get<std::uint8_t>(),
          v.at(3).get<std::uint8_t>()};
}

ExtendMode extend_of(const std::string& name) {
  if (name == "Min") return ExtendMode::Min;
  if (name == "Max") return ExtendMode::Max;
  if (name == "Both") return ExtendMode::Both;
  return ExtendMode::Neither;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
bool write_array(const fs::path& path, const std::vector<T>& items) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(items.data()), static_cast<std::streamsize>(items.size() * sizeof(T)));
  return static_cast<bool>(out);
}

std::uint64_t ms(unsigned __int128 v) { return static_cast<std::uint64_t>(v); }

// Canvas pixel of a projected point, as draw_projected_polygons places ring points.
struct Placement {
  FrameExtent frame;
  MapRect map;
  std::pair<double, double> operator()(double x, double y) const {
    return {map.x0 + (x - frame.x_min) / (frame.x_max - frame.x_min) * (map.width() - 1.0),
            map.y0 + (1.0 - (y - frame.y_min) / (frame.y_max - frame.y_min)) * (map.height() - 1.0)};
  }
};

int write_png(const json& png, const ProjectedMap& map, const contour_fill::ProjectedContourGeometry& geometry) {
  const auto width = png.at("width").get<std::uint32_t>();
  const auto height = png.at("height").get<std::uint32_t>();
  Canvas canvas(width, height, Rgba{255, 255, 255, 255});
  const MapRect rect = MapRect::from_origin_size(0, 0, width, height);
  const Placement place{map.extent, rect};
  const RenderPresentation presentation =
      RenderPresentation::for_mode_with_style(ProductVisualMode::FilledMeteorology, StaticPlotStyle::OperationalFast);
  overlay::draw_projected_polygons(canvas, rect, map.extent, geometry.fill_polygons, presentation, ClipRect{});
  std::vector<std::pair<double, double>> points;
  for (const overlay::ProjectedPolyline& line : geometry.contour_lines) {
    points.clear();
    for (const auto& [x, y] : line.points) points.push_back(place(x, y));
    draw::draw_polyline_aa(canvas, points, line.color, line.width);
  }
  for (const ProjectedLineOverlay& line : map.line_overlays) {
    points.clear();
    for (const auto& [x, y] : line.points) points.push_back(place(x, y));
    draw::draw_polyline_aa(canvas, points, line.color, line.width);
  }
  const auto encoded = encode_rgba_png_profile_with_options(canvas, PngOptions{PngCompression::Default});
  if (!encoded) return fail(std::string(encoded.error().message()));
  std::ofstream out(png.at("path").get<std::string>(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(encoded->bytes.data()), static_cast<std::streamsize>(encoded->bytes.size()));
  return out ? 0 : fail("cannot write the PNG file");
}

int run(const json& request) {
  const auto bytes = read_file(request.at("grib").get<std::string>());
  const auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file || file->messages.empty()) return fail("no GRIB2 message in the file");
  const kelvor::Grib2Message& message = file->messages.front();
  const kelvor::GridDefinition& g = message.grid;
  auto values = kelvor::unpack_message(message);
  if (!values) return fail("the message does not unpack");
  const kelvor::LatLon ll = kelvor::grid_latlon(g);
  const std::size_t n = std::size_t{g.nx} * g.ny;
  if (g.template_number != 30 || ll.lat.size() != n || values->size() != n) {
    return fail("expected a Lambert conformal grid (template 3.30) with one value per point");
  }
  if (request.contains("values") && !request.at("values").is_null()) {
    const auto raw = read_file(request.at("values").get<std::string>());
    if (raw.size() != n * sizeof(double)) return fail("the values file does not hold nx x ny float64 values");
    values->assign(n, 0.0);
    std::copy(raw.begin(), raw.end(), reinterpret_cast<std::uint8_t*>(values->data()));
  }

  // The map on the grid's own cone, framed for the image's aspect when one is drawn.
  const json png = request.value("png", json(nullptr));
  ProjectedMapOptions options;
  options.projection =
      ProjectionSpec{ProjectionSpec::LambertConformal{g.latin1, g.latin2, g.lov > 180.0 ? g.lov - 360.0 : g.lov}};
  options.reference_latitude = g.lad;
  options.target_aspect = png.is_null() ? 1.0 : png.at("width").get<double>() / png.at("height").get<double>();
  std::vector<StyledLonLatLayer> lines;
  if (!png.is_null() && !png.at("basemap").is_null()) {
    const fs::path folder = png.at("basemap").at("folder").get<std::string>();
    const std::string set = png.at("basemap").at("set").get<std::string>();
    const struct {
      const char* name;
      Rgba colour;
      std::uint32_t width;
      LineRole role;
    } layers[] = {
        {"admin_1_states_provinces_lines", Rgba{60, 60, 60, 200}, 1, LineRole::State},
        {"coastline", Rgba{20, 20, 20, 255}, 1, LineRole::Coast},
        {"admin_0_boundary_lines_land", Rgba{20, 20, 20, 255}, 2, LineRole::International},
    };
    for (const auto& layer : layers) {
      auto read = load_lines_from_shapefile(folder / (set + "_" + layer.name + ".shp"));
      if (!read) return fail("cannot read " + std::string(layer.name) + ": " + read.error());
      lines.push_back(StyledLonLatLayer{std::move(*read), layer.colour, layer.width, layer.role});
    }
    options.basemap_style = BasemapStyle::White;
  }
  const std::vector<float> lat32(ll.lat.begin(), ll.lat.end());
  const std::vector<float> lon32(ll.lon.begin(), ll.lon.end());
  const auto map = build_projected_map_with_basemap(lat32, lon32, options, BasemapLayers{lines, {}});
  if (!map) return fail(std::string(to_string(map.error())));

  // The field and the scale.
  request::LatLonGrid grid;
  grid.nx = g.nx;
  grid.ny = g.ny;
  std::vector<float> values32(values->begin(), values->end());
  auto field = request::Field2D::make("field", "", std::move(grid), std::move(values32));
  if (!field) return fail(to_string(field.error()));
  DiscreteColorScale scale;
  scale.levels = request.at("levels").get<std::vector<double>>();
  scale.extend = extend_of(request.value("extend", "Neither"));
  if (request.contains("threshold") && !request.at("threshold").is_null()) {
    scale.threshold = request.at("threshold").get<double>();
  }
  if (request.contains("colors") && !request.at("colors").is_null()) {
    for (const json& c : request.at("colors")) scale.colors.push_back(colour_of(c));
  } else {
    scale.colors = temperature_palette_cropped_f(std::nullopt, std::max<std::size_t>(scale.levels.size(), 2) - 1);
  }
  const std::vector<double> contour_levels = request.value("contour_levels", std::vector<double>{});
  const Rgba isoline_colour = colour_of(request.value("isoline_color", json::array({0, 0, 0, 255})));
  const auto isoline_width = request.value("isoline_width", std::uint32_t{1});

  const auto geometry = contour_fill::build_projected_contour_geometry_profile(
      *field, map->domain(), ColorScale::discrete(std::move(scale)), contour_levels, isoline_colour, isoline_width);
  if (!geometry) {
    std::fprintf(stderr, "%s\n", to_string(geometry.error()).c_str());
    return 3;
  }

  // The arrays.
  const fs::path out = request.at("out").get<std::string>();
  std::vector<std::uint32_t> polygon_rings, ring_sizes, colours;
  std::vector<double> points, segments;
  for (const overlay::ProjectedPolygon& p : geometry->fill_polygons) {
    polygon_rings.push_back(static_cast<std::uint32_t>(p.rings.size()));
    colours.push_back(p.color.to_u32());
    for (const auto& ring : p.rings) {
      ring_sizes.push_back(static_cast<std::uint32_t>(ring.size()));
      for (const auto& [x, y] : ring) {
        points.push_back(x);
        points.push_back(y);
      }
    }
  }
  json widths = json::array();
  json roles = json::array();
  std::size_t not_two_points = 0;
  for (const overlay::ProjectedPolyline& line : geometry->contour_lines) {
    if (line.points.size() != 2) {
      ++not_two_points;
      continue;
    }
    segments.insert(segments.end(),
                    {line.points[0].first, line.points[0].second, line.points[1].first, line.points[1].second});
    if (widths.empty() || widths.back() != line.width) widths.push_back(line.width);
    if (roles.empty() || roles.back() != static_cast<int>(line.role)) roles.push_back(static_cast<int>(line.role));
  }
  json polygon_roles = json::array();
  for (const overlay::ProjectedPolygon& p : geometry->fill_polygons) {
    if (polygon_roles.empty() || polygon_roles.back() != static_cast<int>(p.role)) {
      polygon_roles.push_back(static_cast<int>(p.role));
    }
  }
  const bool written = write_array(out / "x.f64", map->x) && write_array(out / "y.f64", map->y) &&
                       write_array(out / "values.f64", *values) &&
                       write_array(out / "polygon_rings.u32", polygon_rings) &&
                       write_array(out / "ring_sizes.u32", ring_sizes) && write_array(out / "points.f64", points) &&
                       write_array(out / "colors.u32", colours) && write_array(out / "lines.f64", segments);
  if (!written) return fail("cannot write the arrays");
  const json meta = {
      {"nx", g.nx},
      {"ny", g.ny},
      {"extent", {map->extent.x_min, map->extent.x_max, map->extent.y_min, map->extent.y_max}},
      {"polygons", geometry->fill_polygons.size()},
      {"lines", geometry->contour_lines.size()},
      {"lines_not_two_points", not_two_points},
      {"line_widths", widths},
      {"line_roles", roles},
      {"polygon_roles", polygon_roles},
      {"isoline_color", {isoline_colour.r, isoline_colour.g, isoline_colour.b, isoline_colour.a}},
      {"times_ms",
       {{"grid", ms(geometry->grid_ms)},
        {"field", ms(geometry->field_ms)},
        {"fill_topology", ms(geometry->fill_topology_ms)},
        {"fill_polygons", ms(geometry->fill_polygons_ms)},
        {"isolines", ms(geometry->isolines_ms)},
        {"isoline_polylines", ms(geometry->isoline_polylines_ms)},
        {"total", ms(geometry->total_ms)}}},
  };
  std::ofstream(out / "meta.json") << meta.dump();
  return png.is_null() ? 0 : write_png(png, *map, *geometry);
}

}  // namespace

int main() {
  try {
    return run(json::parse(std::cin));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

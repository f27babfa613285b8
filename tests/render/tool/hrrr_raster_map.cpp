// A real map for tests/python/test_hrrr_raster_map.py: an HRRR temperature field decoded by
// the GRIB2 library, drawn as a projected triangle raster on its own Lambert conformal map,
// with Natural Earth linework on top, written as PNG.
//
//   hrrr_raster_map GRIB BASEMAP_FOLDER SET OUT.png WIDTH HEIGHT
//
// SET is the file prefix of the Natural Earth set in BASEMAP_FOLDER ("ne_110m" or "ne_10m");
// its coastline, lakes, country borders and state lines are projected into the map as a
// projected map's basemap lines (cut at the frame and at seams) and drawn. SET "raster-index" writes
// the bare map raster instead (raw RGBA, no lines, no PNG) coloured by an index colour map:
// levels -20 F to 130 F in steps of 0.01 F, interval k coloured (k & 255, k >> 8, 0, 255). The map fills the whole
// image: the frame is the projected map of the grid (its extent padded by 2 % and widened to
// the image's aspect); grid points become map pixels as the render pass places them; the
// raster is blended over a white map and the lines
// are drawn antialiased over it. Exit status 0 on success, 2 on bad arguments or input.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kelvor/geometry.hpp"
#include "kelvor/message.hpp"
#include "kelvor/unpack.hpp"
#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_render/canvas/weather.hpp"
#include "velmora_render/geo/features.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/geo/projection.hpp"
#include "velmora_render/layers/raster_fill.hpp"
#include "velmora_render/map/render_pass.hpp"

namespace {

using namespace velmora_render;

int fail(const std::string& message) {
  std::fprintf(stderr, "hrrr_raster_map: %s\n", message.c_str());
  return 2;
}

// Map-local pixel position of a projected point, as the render pass places grid points.
struct Placement {
  FrameExtent frame;
  std::uint32_t width;
  std::uint32_t height;
  double px(double x) const { return (x - frame.x_min) / (frame.x_max - frame.x_min) * (width - 1.0); }
  double py(double y) const { return (1.0 - (y - frame.y_min) / (frame.y_max - frame.y_min)) * (height - 1.0); }
};

// The raster over the canvas: opaque pixels replace, translucent ones blend (rounded half
// away from zero), and the result is opaque.
void blit(Canvas& canvas, const Canvas& raster) {
  for (std::uint32_t r = 0; r < raster.height; ++r) {
    for (std::uint32_t c = 0; c < raster.width; ++c) {
      const Rgba s = raster.pixel(c, r);
      if (s.a == 0) continue;
      if (s.a == 255) {
        canvas.set_pixel(c, r, s);
        continue;
      }
      const double f = s.a / 255.0;
      const Rgba d = canvas.pixel(c, r);
      auto mix = [f](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::clamp(std::round(a * f + b * (1.0 - f)), 0.0, 255.0));
      };
      canvas.set_pixel(c, r, Rgba{mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), 255});
    }
  }
}

// The map's projected lines (already cut at the frame and at seams) as antialiased polylines.
void draw_overlays(Canvas& canvas, std::span<const ProjectedLineOverlay> overlays, const Placement& place) {
  std::vector<std::pair<double, double>> points;
  for (const ProjectedLineOverlay& line : overlays) {
    points.clear();
    for (const ProjectedPoint& p : line.points) points.emplace_back(place.px(p.first), place.py(p.second));
    draw::draw_polyline_aa(canvas, points, line.color, line.width);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    return fail("usage: hrrr_raster_map GRIB BASEMAP_FOLDER SET OUT.png WIDTH HEIGHT");
  }
  const std::filesystem::path basemap = argv[2];
  const std::string set = argv[3];
  const auto width = static_cast<std::uint32_t>(std::stoul(argv[5]));
  const auto height = static_cast<std::uint32_t>(std::stoul(argv[6]));
  if (width < 2 || height < 2) return fail("the image needs at least 2 x 2 pixels");

  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file || file->messages.empty()) return fail("no GRIB2 message in the file");
  const kelvor::Grib2Message& message = file->messages.front();
  const auto values_k = kelvor::unpack_message(message);
  if (!values_k) return fail("the message does not unpack");
  const kelvor::LatLon ll = kelvor::grid_latlon(message.grid);
  const kelvor::GridDefinition& g = message.grid;
  if (g.template_number != 30 || ll.lat.size() != values_k->size() || ll.lat.size() != std::size_t{g.nx} * g.ny) {
    return fail("expected a Lambert conformal grid (template 3.30) with one value per point");
  }

  // Degrees Fahrenheit, the unit of the temperature palette.
  std::vector<double> values_f(values_k->size());
  std::transform(values_k->begin(), values_k->end(), values_f.begin(),
                 [](double k) { return (k - 273.15) * 9.0 / 5.0 + 32.0; });

  // Natural Earth lines of the set, drawn in this order.
  struct Layer {
    const char* name;
    Rgba colour;
    std::uint32_t width;
    LineRole role;
  };
  const Layer layers[] = {
      {"admin_1_states_provinces_lines", Rgba{70, 70, 70, 200}, 1, LineRole::State},
      {"lakes", Rgba{25, 25, 25, 255}, 1, LineRole::Lake},
      {"coastline", Rgba{20, 20, 20, 255}, 1, LineRole::Coast},
      {"admin_0_boundary_lines_land", Rgba{20, 20, 20, 255}, 2, LineRole::International},
  };
  std::vector<StyledLonLatLayer> basemap_lines;
  if (set != "raster-index") {
    for (const Layer& layer : layers) {
      const auto path = basemap / (set + "_" + layer.name + ".shp");
      auto lines = load_lines_from_shapefile(path);
      if (!lines) return fail("cannot read " + path.string() + ": " + lines.error());
      basemap_lines.push_back(StyledLonLatLayer{std::move(*lines), layer.colour, layer.width, layer.role});
    }
  }

  // The projected map on the grid's own cone (its two standard parallels, orientation
  // longitude and the latitude where the grid spacing is true): the grid's extent padded by
  // 2 % and widened to the image's aspect, with the lines projected into it.
  ProjectedMapOptions options;
  options.projection =
      ProjectionSpec{ProjectionSpec::LambertConformal{g.latin1, g.latin2, g.lov > 180.0 ? g.lov - 360.0 : g.lov}};
  options.reference_latitude = g.lad;
  options.target_aspect = static_cast<double>(width) / height;
  options.frame_pad_fraction = 0.02;
  options.basemap_scope = BasemapScope::Conus;
  options.basemap_style = BasemapStyle::White;
  const std::vector<float> lat32(ll.lat.begin(), ll.lat.end());
  const std::vector<float> lon32(ll.lon.begin(), ll.lon.end());
  const auto map = build_projected_map_with_basemap(lat32, lon32, options, BasemapLayers{basemap_lines, {}});
  if (!map) return fail(std::string(to_string(map.error())));
  const Placement place{map->extent, width, height};
  const std::vector<ProjectedPixel> pixels = projected_pixel_positions(map->x, map->y, map->extent, width, height);

  const bool index_raster = set == "raster-index";
  LeveledColormap colormap;
  if (index_raster) {
    for (int k = 0; k <= 15000; ++k) colormap.levels.push_back(-20.0 + 0.01 * k);
    for (int k = 0; k < 15000; ++k) {
      colormap.colors.push_back(Rgba{static_cast<std::uint8_t>(k & 255), static_cast<std::uint8_t>(k >> 8), 0, 255});
    }
  } else {
    // 20 F to 110 F in 2 F steps, one palette colour per step, both ends extended.
    std::vector<double> levels;
    for (int f = 20; f <= 110; f += 2) levels.push_back(f);
    const std::vector<Rgba> palette = temperature_palette_cropped_f(TemperatureCropF{20.0, 110.0}, levels.size() - 1);
    colormap = LeveledColormap::from_palette_with_options(palette, levels, ExtendMode::Both, std::nullopt,
                                                          LeveledColormapOptions{});
  }

  MapRasterSource source;
  source.values = values_f;
  source.nx = g.nx;
  source.ny = g.ny;
  source.projected_pixels = std::span<const ProjectedPixel>(pixels);
  const Canvas raster = fill_map_raster(colormap, source, width, height);
  if (index_raster) {
    std::ofstream out(argv[4], std::ios::binary);
    out.write(reinterpret_cast<const char*>(raster.rgba.data()), static_cast<std::streamsize>(raster.rgba.size()));
    return out ? 0 : fail("cannot write the raster file");
  }

  Canvas canvas(width, height, Rgba{255, 255, 255, 255});
  blit(canvas, raster);

  draw_overlays(canvas, map->line_overlays, place);

  const auto png = encode_rgba_png_profile_with_options(canvas, PngOptions{PngCompression::Default});
  if (!png) return fail(std::string(png.error().message()));
  std::ofstream out(argv[4], std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->bytes.data()), static_cast<std::streamsize>(png->bytes.size()));
  return out ? 0 : fail("cannot write the PNG file");
}

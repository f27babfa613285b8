// render_probe: drives the renderer for the Python tests.
//
//   render_probe lanczos <in.rgba> <width> <height> <out_width> <out_height> <out.rgba>
//       raw RGBA in, resize_lanczos3, raw RGBA out
//   render_probe sharpen <in.rgba> <width> <height> <out.rgba>
//   render_probe synthetic <out.png> <style id> [supersample]
//       a synthetic field (a warm dome over a west-east gradient with a cold hole of missing
//       values) on a 1100 x 850 map through MapRenderer::save_png_profile_with_options_and_style;
//       prints the timing as one JSON line
//   render_probe projected <out.png> <style id> <filled|white|none> [supersample]
//       the same field on its Lambert conformal projected map (frame fitted to the map area)
//       with the basemap of that style
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "velmora_render/canvas/resample.hpp"
#include "velmora_render/canvas/weather.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/frame_aspect.hpp"
#include "velmora_render/map/renderer.hpp"

using namespace velmora_render;

namespace {

// Reads the whole file as raw bytes; a path that cannot be opened gives an empty vector rather
// than an error.
std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the stream state after the write, so a failed open or a short write both give false.
bool write_all(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The byte count is not compared with the width and height here; the two numbers only label the
// bytes for the resampler or the sharpener.
Canvas read_canvas(const std::string& path, std::uint32_t w, std::uint32_t h) {
  Canvas c;
  c.width = w;
  c.height = h;
  c.rgba = read_all(path);
  return c;
}

// Builds a 181 x 121 latitude-longitude grid with row 0 in the north, carrying a field in kelvin
// that spans the 240 to 320 levels used below.
request::Field2D synthetic_field() {
  const std::size_t nx = 181, ny = 121;
  std::vector<float> lats(nx * ny), lons(nx * ny), values(nx * ny);
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      const std::size_t k = j * nx + i;
      // Row 0 is at 50 and row 120 at 25, a step of 25 / 120, about 0.21 degrees.
      lats[k] = static_cast<float>(50.0 - 25.0 * static_cast<double>(j) / (ny - 1));
      // Column 0 is at -125 and column 180 at -67, a step of 58 / 180, about 0.32 degrees.
      lons[k] = static_cast<float>(-125.0 + 58.0 * static_cast<double>(i) / (nx - 1));
      const double dx = (static_cast<double>(i) - 90.0) / 40.0;
      const double dy = (static_cast<double>(j) - 60.0) / 30.0;
      // A west-east rise of 0 to 40 plus a dome of 25 centred on column 90, row 60; at the centre
      // v = 250 + 20 + 25 = 295.
      double v = 250.0 + 40.0 * static_cast<double>(i) / (nx - 1) + 25.0 * std::exp(-(dx * dx + dy * dy));
      const double hx = (static_cast<double>(i) - 140.0) / 8.0;
      const double hy = (static_cast<double>(j) - 25.0) / 8.0;
      // The strict comparison keeps the rim: at (148, 25), hx = 1, so that value stays finite,
      // while (140, 25) becomes NaN.
      if (hx * hx + hy * hy < 1.0) v = std::nan("");
      values[k] = static_cast<float>(v);
    }
  }
  auto grid = request::LatLonGrid::make(nx, ny, std::move(lats), std::move(lons));
  return *request::Field2D::make("2 M TEMPERATURE", "K", std::move(*grid), std::move(values));
}

}  // namespace

int main(int argc, char** argv) {
  // A missing command exits with 2, the same code as the usage fallthrough at the end.
  if (argc < 2) return 2;
  const std::string cmd = argv[1];
  // Exactly eight arguments: the program, the command, the input path, two input sizes, two output
  // sizes and the output path.
  if (cmd == "lanczos" && argc == 8) {
    const Canvas in = read_canvas(argv[2], std::stoul(argv[3]), std::stoul(argv[4]));
    const Canvas out = resize_lanczos3(in, std::stoul(argv[5]), std::stoul(argv[6]));
    return write_all(argv[7], out.rgba) ? 0 : 1;
  }
  if (cmd == "sharpen" && argc == 6) {
    const Canvas in = read_canvas(argv[2], std::stoul(argv[3]), std::stoul(argv[4]));
    return write_all(argv[5], sharpen_canvas(in).rgba) ? 0 : 1;
  }
  if (cmd == "synthetic" && argc >= 4) {
    std::vector<double> levels;
    // Multiples of 4 are exact in double, so the loop ends on 320 and yields 21 levels.
    for (double v = 240.0; v <= 320.0; v += 4.0) levels.push_back(v);
    MapRenderRequest r =
        MapRenderRequest::for_palette_fill(synthetic_field(), WeatherPalette::Temperature, levels, ExtendMode::Both);
    r.subtitle_left = "synthetic field";
    r.subtitle_right = "valid never";
    if (argc >= 5) r.supersample_factor = static_cast<std::uint32_t>(std::stoul(argv[4]));
    // The id is narrowed to 8 bits, so 256 becomes 0.
    const auto style = StaticPlotStyle::from_id(static_cast<std::uint8_t>(std::stoul(argv[3])));
    auto t = MapRenderer::save_png_profile_with_options_and_style(r, argv[2], PngOptions{}, *style);
    if (!t) {
      std::cerr << to_string(t.error()) << "\n";
      return 1;
    }
    // One JSON line on stdout is what the caller parses; errors go to stderr with exit 1.
    std::cout << "{\"map_w\": " << t->image_timing.map_w << ", \"map_h\": " << t->image_timing.map_h
              << ", \"total_ms\": " << static_cast<unsigned long long>(t->total_ms) << "}\n";
    return 0;
  }
  if (cmd == "projected" && argc >= 5) {
    std::vector<double> levels;
    for (double v = 240.0; v <= 320.0; v += 4.0) levels.push_back(v);
    request::Field2D f = synthetic_field();
    // The coordinates are copied before the field is moved into the request, because the projected
    // map is built from them afterwards.
    const std::vector<float> lats = f.grid().lats;
    const std::vector<float> lons = f.grid().lons;
    MapRenderRequest r =
        MapRenderRequest::for_palette_fill(std::move(f), WeatherPalette::Temperature, levels, ExtendMode::Both);
    r.subtitle_left = "synthetic field on a Lambert map";
    if (argc >= 6) r.supersample_factor = static_cast<std::uint32_t>(std::stoul(argv[5]));
    const auto style = StaticPlotStyle::from_id(static_cast<std::uint8_t>(std::stoul(argv[3])));
    const auto presentation = RenderPresentation::for_mode_with_style(r.visual_mode, *style);
    // The aspect comes from the same presentation, size and chrome scale the renderer uses, so the
    // projected frame fills the map area.
    const MapFrameAspect aspect = map_frame_aspect_for_presentation(presentation, r.width, r.height, r.show_colorbar,
                                                                    true, false, r.chrome_scale);
    ProjectedMapOptions options;
    options.projection = ProjectionSpec{ProjectionSpec::LambertConformal{33.0, 45.0, -96.0}};
    options.target_aspect = aspect.ratio;
    const std::string basemap = argv[4];
    // Any other word, "none" included, leaves basemap_style at the value ProjectedMapOptions
    // starts with.
    if (basemap == "filled") options.basemap_style = BasemapStyle::Filled;
    if (basemap == "white") options.basemap_style = BasemapStyle::White;
    auto map = build_projected_map_with_options(lats, lons, options);
    if (!map) {
      std::cerr << to_string(map.error()) << "\n";
      return 1;
    }
    // This must run before the save, so that the picture and the printed line and polygon counts
    // include the projected map.
    r.apply_projected_map(*map);
    auto t = MapRenderer::save_png_profile_with_options_and_style(r, argv[2], PngOptions{}, *style);
    if (!t) {
      std::cerr << to_string(t.error()) << "\n";
      return 1;
    }
    std::cout << "{\"map_w\": " << t->image_timing.map_w << ", \"map_h\": " << t->image_timing.map_h
              << ", \"lines\": " << r.projected_lines.size() << ", \"polygons\": " << r.projected_polygons.size()
              << ", \"total_ms\": " << static_cast<unsigned long long>(t->total_ms) << "}\n";
    return 0;
  }
  // Unknown commands and wrong argument counts both end here.
  std::cerr << "usage: render_probe lanczos|sharpen|synthetic ...\n";
  return 2;
}

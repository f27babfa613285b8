// layer_maps: real maps through the renderer's PNG entry point, for tests/python/test_layer_maps.py.
//
//   layer_maps SCENE GRIB OUT.png STYLE_ID filled|white THREADS
//
// GRIB is read with the GRIB2 library and the volume decoder's message search and grid order
// (northernmost row first, as products hand fields to the renderer). Scenes:
//   t2m   a sample-run surface file: 2 m temperature (F) filled, mean sea level pressure (hPa)
//         contours every 4 hPa with labels and highs and lows, 10 m wind barbs (knots);
//   h500  a sample-run pressure file: 500 hPa wind speed (knots) filled, 500 hPa heights (dam)
//         every 6 dam with labels and highs and lows, 500 hPa streamlines;
//   tmp   the first message of a file (HRRR surface temperature): temperature (F) filled with
//         dashed contours every 20 F from 32 F, major every 2nd, labelled, with highs and lows.
// Every map is drawn on the grid's own Lambert conformal map with the Filled or White basemap,
// at 1100 x 850 in the plot style STYLE_ID, inside a task arena of THREADS threads. Prints the
// render's timing as one JSON line. Exit status 0 on success, 1 on a render error, 2 on bad
// arguments or input.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tbb/task_arena.h>

#include "kelvor/message.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/frame_aspect.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_volumes/surface.hpp"

using namespace velmora_render;
namespace vv = velmora_volumes;

namespace {

constexpr double kKnotsPerMs = 1.0 / 0.514444;

int fail(const std::string& message) {
  std::fprintf(stderr, "layer_maps: %s\n", message.c_str());
  return 2;
}

struct Decoded {
  vv::SurfaceGrid grid;
  std::vector<kelvor::Grib2Message> messages;
};

std::optional<std::vector<double>> field(const Decoded& d, vv::MessageCandidate c) {
  auto m = vv::find_message(d.messages, c);
  if (!m) return std::nullopt;
  auto v = vv::unpack_message_normalized(**m);
  if (!v) return std::nullopt;
  return std::move(*v);
}

std::vector<float> to_float(const std::vector<double>& v, double scale = 1.0, double offset = 0.0) {
  std::vector<float> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<float>(v[i] * scale + offset);
  return out;
}

std::vector<double> steps(double first, double last, double step) {
  std::vector<double> out;
  for (int k = 0; first + k * step <= last + 1e-9; ++k) out.push_back(first + k * step);
  return out;
}

request::Field2D make_field(const Decoded& d, const char* name, const char* units, std::vector<float> values) {
  auto grid = request::LatLonGrid::make(d.grid.nx, d.grid.ny, to_float(d.grid.lat_deg), to_float(d.grid.lon_deg));
  return *request::Field2D::make(name, units, std::move(*grid), std::move(values));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return fail("usage: layer_maps t2m|h500|tmp GRIB OUT.png STYLE_ID filled|white THREADS");
  const std::string scene = argv[1];
  const std::string out_path = argv[3];
  const auto style = StaticPlotStyle::from_id(static_cast<std::uint8_t>(std::stoul(argv[4])));
  const std::string basemap = argv[5];
  const int threads = std::stoi(argv[6]);
  if (!style || (basemap != "filled" && basemap != "white") || threads < 1) return fail("bad arguments");

  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file || file->messages.empty()) return fail("no GRIB2 message in the file");
  Decoded d;
  d.messages = std::move(file->messages);
  d.grid = vv::decode_surface_grid_from_sample(d.messages.front());
  const auto* lambert = d.grid.projection ? std::get_if<vv::LambertConformalProjection>(&*d.grid.projection) : nullptr;
  if (!lambert) return fail("expected a Lambert conformal grid");

  std::optional<MapRenderRequest> r;
  if (scene == "t2m") {
    const auto t2 = field(d, {0, 0, 0, 103, 2.0});
    auto mslp = field(d, {0, 3, 198, 101, std::nullopt});
    if (!mslp) mslp = field(d, {0, 3, 1, 101, std::nullopt});
    const auto u = field(d, {0, 2, 2, 103, 10.0});
    const auto v = field(d, {0, 2, 3, 103, 10.0});
    if (!t2 || !mslp || !u || !v) return fail("missing 2 m temperature, MSLP or 10 m wind");
    r = MapRenderRequest::for_palette_fill(make_field(d, "2 M TEMPERATURE", "degF", to_float(*t2, 1.8, -459.67)),
                                           WeatherPalette::Temperature, steps(-20.0, 120.0, 2.0), ExtendMode::Both);
    r->title = "2 m temperature (F), MSLP (hPa), 10 m wind (kt)";
    ContourStyle cs;
    cs.color = {20, 20, 20, 255};
    cs.width = 1;
    cs.labels = true;
    cs.show_extrema = true;
    if (!r->add_contour_field(make_field(d, "MSLP", "hPa", to_float(*mslp, 0.01)), steps(940.0, 1060.0, 4.0), cs))
      return fail("contour grid");
    WindBarbStyle ws;
    ws.stride_x = 5;
    ws.stride_y = 5;
    ws.length_px = 20.0;
    ws.color = {30, 30, 30, 255};
    if (!r->add_wind_barbs(make_field(d, "U10", "kt", to_float(*u, kKnotsPerMs)),
                           make_field(d, "V10", "kt", to_float(*v, kKnotsPerMs)), ws))
      return fail("barb grid");
  } else if (scene == "h500") {
    const auto z = field(d, {0, 3, 5, 100, 50000.0});
    const auto u = field(d, {0, 2, 2, 100, 50000.0});
    const auto v = field(d, {0, 2, 3, 100, 50000.0});
    if (!z || !u || !v) return fail("missing 500 hPa height or wind");
    std::vector<float> speed(u->size());
    for (std::size_t i = 0; i < speed.size(); ++i)
      speed[i] = static_cast<float>(std::hypot((*u)[i], (*v)[i]) * kKnotsPerMs);
    r = MapRenderRequest::for_palette_fill(make_field(d, "500 HPA WIND SPEED", "kt", std::move(speed)),
                                           WeatherPalette::Winds, steps(0.0, 150.0, 10.0), ExtendMode::Max);
    r->title = "500 hPa heights (dam), wind speed (kt) and streamlines";
    ContourStyle cs;
    cs.color = {10, 10, 10, 255};
    cs.width = 2;
    cs.labels = true;
    cs.show_extrema = true;
    if (!r->add_contour_field(make_field(d, "HGT500", "dam", to_float(*z, 0.1)), steps(480.0, 606.0, 6.0), cs))
      return fail("contour grid");
    WindStreamlineLayer sl;
    sl.u = to_float(*u);
    sl.v = to_float(*v);
    sl.style.stride_x = 8;
    sl.style.stride_y = 8;
    sl.style.steps = 40;
    sl.style.step_cells = 0.5;
    sl.style.min_speed = 0.5;
    sl.style.color = {40, 40, 60, 255};
    sl.style.width = 1;
    r->wind_streamlines.push_back(std::move(sl));
  } else if (scene == "tmp") {
    auto t = vv::unpack_message_normalized(d.messages.front());
    if (!t) return fail("the message does not unpack");
    std::vector<float> f = to_float(*t, 1.8, -459.67);
    r = MapRenderRequest::for_palette_fill(make_field(d, "TEMPERATURE", "degF", f), WeatherPalette::Temperature,
                                           steps(20.0, 110.0, 2.0), ExtendMode::Both);
    r->title = "HRRR surface temperature (F)";
    ContourStyle cs;
    cs.color = {25, 25, 25, 255};
    cs.width = 1;
    cs.labels = true;
    cs.show_extrema = true;
    cs.pattern = ContourPattern::Dashed;
    cs.major_every = 2;
    cs.major_width = 2;
    if (!r->add_contour_field(make_field(d, "TEMPERATURE", "degF", std::move(f)), steps(32.0, 112.0, 20.0), cs))
      return fail("contour grid");
  } else {
    return fail("unknown scene " + scene);
  }
  r->subtitle_left = scene + (basemap == "filled" ? ", Filled basemap" : ", White basemap");

  const auto presentation = RenderPresentation::for_mode_with_style(r->visual_mode, *style);
  const MapFrameAspect aspect = map_frame_aspect_for_presentation(presentation, r->width, r->height, r->show_colorbar,
                                                                  true, false, r->chrome_scale);
  ProjectedMapOptions options;
  options.projection = ProjectionSpec{ProjectionSpec::LambertConformal{
      lambert->standard_parallel_1, lambert->standard_parallel_2,
      lambert->central_meridian > 180.0 ? lambert->central_meridian - 360.0 : lambert->central_meridian}};
  options.target_aspect = aspect.ratio;
  options.basemap_style = basemap == "filled" ? BasemapStyle::Filled : BasemapStyle::White;
  const auto map = build_projected_map_with_options(r->field.grid().lats, r->field.grid().lons, options);
  if (!map) return fail(std::string(to_string(map.error())));
  r->apply_projected_map(*map);

  tbb::task_arena arena(threads);
  int status = 0;
  arena.execute([&] {
    auto t = MapRenderer::save_png_profile_with_options_and_style(*r, out_path, PngOptions{}, *style);
    if (!t) {
      std::cerr << to_string(t.error()) << "\n";
      status = 1;
      return;
    }
    const RenderImageTiming& it = t->image_timing;
    std::cout << "{\"map_w\": " << it.map_w << ", \"map_h\": " << it.map_h
              << ", \"rasterize_ms\": " << static_cast<unsigned long long>(it.rasterize_ms)
              << ", \"contour_ms\": " << static_cast<unsigned long long>(it.contour_ms)
              << ", \"barb_ms\": " << static_cast<unsigned long long>(it.barb_ms)
              << ", \"linework_ms\": " << static_cast<unsigned long long>(it.linework_ms)
              << ", \"total_ms\": " << static_cast<unsigned long long>(t->total_ms) << "}\n";
  });
  return status;
}

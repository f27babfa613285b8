// render_bench: times a whole CONUS map, from arrays in memory to a PNG file, on one thread.
//
//     render_bench GRIB OUT_DIR [REPEAT]
//
// GRIB holds an HRRR temperature (the 2 m field when the file has one, else the first surface
// temperature; the JSON says which). Its grid (1799 x 1059 on HRRR's Lambert cone) carries an
// analytic wind, made here, since the sample data has no HRRR VGRD. The map:
//   - the temperature (F) filled with the temperature palette, 20 F to 110 F every 2 F,
//     both ends extended, with the colour bar;
//   - isolines every 10 F from 10 F to 110 F with labels (at most one per level at this size;
//     HRRR's 3 km cells are about half a pixel here, so they sit on the cell segments joined
//     into lines);
//   - wind barbs (knots) every 40th column and row;
//   - the 1:10m Natural Earth coastline, country borders, state and province lines and lakes
//     of the renderer's own CONUS set (natural_earth_10m, assembled by tools/setup.sh), without
//     its county lines;
// at 1100 x 850 in the default plot style (OperationalFast), White basemap.
//
// One render is: the fields and the request built from the arrays, the projected map copied
// into the request, the render pass, the PNG encoding and the atomic write. The projected map
// (grid and basemap lines projected into the frame) is made once per domain and size and kept
// in a PreparedProjectedContext, as products share it. The first render of the process is
// "cold": it also reads the shapefiles, builds the projected map and loads the fonts. The
// second is "warm"; REPEAT (default 5) more warm renders give the best warm time, and a last
// render asks the builder for the projected map again (a render without the prepared map: the
// builder's process-wide cache of built maps gives the map of this domain and size).
// Everything runs on one thread (tbb::global_control and a one-thread arena).
//
// After the timed renders, the arrays the Python peer draws from are written to OUT_DIR: lat, lon,
// temperature (F), u and v (knots) as little-endian float32, nx x ny, row-major with the
// northernmost row first, and "meta.json" (grid, projection, frame, levels, colours and the
// basemap files). The maps go to OUT_DIR/velmora_cold.png, velmora_warm.png and
// velmora_rebuilt.png.
// Prints one JSON object with the times (milliseconds) and the stage record of the renders.
// Exit status 0 on success, 1 on a render error, 2 on bad arguments or input.
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "kelvor/message.hpp"
#include "velmora_presentation/prepared_context.hpp"
#include "velmora_render/geo/features.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/geo/projected_map_cache.hpp"
#include "velmora_render/map/frame_aspect.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_volumes/surface.hpp"

using namespace velmora_render;
namespace fs = std::filesystem;
namespace vv = velmora_volumes;

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "render_bench: %s\n", message.c_str());
  return 2;
}

std::vector<double> steps(double first, double last, double step) {
  std::vector<double> out;
  for (int k = 0; first + k * step <= last + 1e-9; ++k) out.push_back(first + k * step);
  return out;
}

// The map's inputs, as a product would hold them.
struct Arrays {
  std::size_t nx = 0;
  std::size_t ny = 0;
  std::vector<float> lat;
  std::vector<float> lon;
  std::vector<float> temperature_f;
  std::vector<float> u_kt;
  std::vector<float> v_kt;
  ProjectionSpec::LambertConformal cone;
};

const std::vector<double> kFillLevels = steps(20.0, 110.0, 2.0);
const std::vector<double> kContourLevels = steps(10.0, 110.0, 10.0);
constexpr std::size_t kBarbStride = 40;
constexpr double kBarbLength = 20.0;
constexpr const char* kTitle = "HRRR temperature (F), isotherms every 10 F, analytic wind (kt)";
const StaticPlotStyle kStyle{};  // OperationalFast, the default

// A smooth analytic wind on the grid, grid-relative (along the grid's columns and rows, as
// HRRR's winds are), in knots: a westerly jet across the middle of the domain, a cyclone in
// the north-west quarter and a gentle meridional wave, 0 to about 75 kt.
void analytic_wind(Arrays& a) {
  a.u_kt.resize(a.nx * a.ny);
  a.v_kt.resize(a.nx * a.ny);
  const double pi = std::numbers::pi;
  for (std::size_t r = 0; r < a.ny; ++r) {
    for (std::size_t c = 0; c < a.nx; ++c) {
      const double x = static_cast<double>(c) / static_cast<double>(a.nx - 1);        // 0 west .. 1 east
      const double y = 1.0 - static_cast<double>(r) / static_cast<double>(a.ny - 1);  // 0 south .. 1 north
      const double jet = 55.0 * std::exp(-std::pow((y - 0.55 - 0.12 * std::sin(2.0 * pi * x)) / 0.12, 2.0));
      double u = 5.0 + jet;
      double v = 12.0 * std::sin(2.0 * pi * 1.5 * x) * std::cos(pi * (y - 0.5));
      const double dx = (x - 0.28) * 1.7, dy = y - 0.72, d2 = dx * dx + dy * dy;
      const double swirl = 40.0 * std::exp(-d2 / 0.012);  // counter-clockwise around the low
      u += -swirl * dy / std::sqrt(d2 + 1e-6) * std::min(1.0, std::sqrt(d2) / 0.05);
      v += swirl * dx / std::sqrt(d2 + 1e-6) * std::min(1.0, std::sqrt(d2) / 0.05);
      a.u_kt[r * a.nx + c] = static_cast<float>(u);
      a.v_kt[r * a.nx + c] = static_cast<float>(v);
    }
  }
}

bool write_f32(const fs::path& path, const std::vector<float>& v) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
  return static_cast<bool>(out);
}

std::string json_list(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  s << '[';
  for (std::size_t i = 0; i < v.size(); ++i) s << (i ? ", " : "") << v[i];
  s << ']';
  return s.str();
}

std::string json_rgba(const Rgba& c) {
  return "[" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + "]";
}

std::string json_rgba_list(std::span<const Rgba> v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + json_rgba(v[i]);
  return s + "]";
}

const char* role_name(LineRole role) {
  switch (role) {
    case LineRole::Coast: return "coast";
    case LineRole::International: return "borders";
    case LineRole::State: return "states";
    case LineRole::Lake: return "lakes";
    default: return "other";
  }
}

// The file each basemap line layer of the bench is read from (the 10m folder of the renderer's
// own search; the coastline name stands for the land outline, see assets/basemap/README.md).
std::optional<std::string> layer_file(LineRole role) {
  switch (role) {
    case LineRole::Coast: return "ne_10m_coastline.shp";
    case LineRole::International: return "ne_10m_admin_0_boundary_lines_land.shp";
    case LineRole::State: return "ne_10m_admin_1_states_provinces_lines.shp";
    case LineRole::Lake: return "ne_10m_lakes.shp";
    default: return std::nullopt;
  }
}

// The renderer's CONUS line set (read once per process, on first use) without its county lines.
const std::vector<StyledLonLatLayer>& bench_basemap_lines() {
  static const std::vector<StyledLonLatLayer> lines = [] {
    std::vector<StyledLonLatLayer> out;
    for (const StyledLonLatLayer& layer : load_styled_conus_features_for(BasemapStyle::White)) {
      if (layer.role != LineRole::County) out.push_back(layer);
    }
    return out;
  }();
  return lines;
}

// The request with every layer but the projected map. The overlays are values on the base
// field's grid, as a product adds them (one grid per request: the adders taking fields would
// copy and compare a grid per field).
MapRenderRequest build_request(const Arrays& a) {
  auto grid = request::LatLonGrid::make(a.nx, a.ny, a.lat, a.lon);
  MapRenderRequest r =
      MapRenderRequest::for_palette_fill(*request::Field2D::make("TEMPERATURE", "F", std::move(*grid), a.temperature_f),
                                         WeatherPalette::Temperature, kFillLevels, ExtendMode::Both);
  r.title = kTitle;
  ContourStyle cs;
  cs.color = {20, 20, 20, 255};
  cs.width = 1;
  cs.labels = true;
  r.contours.push_back(ContourLayer{a.temperature_f, kContourLevels, cs});
  WindBarbStyle ws;
  ws.stride_x = kBarbStride;
  ws.stride_y = kBarbStride;
  ws.length_px = kBarbLength;
  ws.color = {25, 25, 25, 255};
  r.wind_barbs.push_back(WindBarbLayer{a.u_kt, a.v_kt, ws});
  return r;
}

ProjectedMapOptions map_options(const Arrays& a, const MapRenderRequest& r) {
  const auto presentation = RenderPresentation::for_mode_with_style(r.visual_mode, kStyle);
  const MapFrameAspect aspect =
      map_frame_aspect_for_presentation(presentation, r.width, r.height, r.show_colorbar, true, false, r.chrome_scale);
  ProjectedMapOptions options;
  options.projection = ProjectionSpec{a.cone};
  options.target_aspect = aspect.ratio;
  options.basemap_style = BasemapStyle::White;
  return options;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// CPU time of the process in milliseconds (the machine may be busy with other work: the wall
// time then grows, the CPU time much less).
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct RenderResult {
  double total_ms = 0.0;
  double cpu_ms = 0.0;  // the process's CPU time over the render
  double request_ms = 0.0;
  double basemap_read_ms = 0.0;   // the shapefiles (first render only)
  double projected_map_ms = 0.0;  // building the projected map (0 when the prepared one is used)
  double apply_map_ms = 0.0;      // copying the projected map into the request
  double save_ms = 0.0;
  RenderPngTiming timing;
};

// One map from the arrays to the PNG file. The projected map is the one prepared for the
// domain at this size (made and stored by the first render), as products share it, unless
// `rebuild` asks for a new one.
tl::expected<RenderResult, VelmoraRenderError> render_once(const Arrays& a, const fs::path& out,
                                                           velmora_presentation::PreparedProjectedContext& prepared,
                                                           bool rebuild) {
  RenderResult res;
  const double cpu0 = process_cpu_ms();
  const auto t0 = std::chrono::steady_clock::now();
  MapRenderRequest r = build_request(a);
  res.request_ms = ms_since(t0);
  const ProjectedMap* map = rebuild ? nullptr : prepared.find(r.width, r.height);
  if (!map) {
    const auto t1 = std::chrono::steady_clock::now();
    const std::vector<StyledLonLatLayer>& lines = bench_basemap_lines();
    res.basemap_read_ms = ms_since(t1);
    const auto t2 = std::chrono::steady_clock::now();
    auto built = build_projected_map_with_kept_basemap(r.field.grid().lats, r.field.grid().lons, map_options(a, r),
                                                       BasemapLayers{lines, {}});
    if (!built) {
      std::fprintf(stderr, "render_bench: projected map: %s\n", std::string(to_string(built.error())).c_str());
      std::exit(1);
    }
    prepared.insert(r.width, r.height, std::move(*built));
    map = prepared.find(r.width, r.height);
    res.projected_map_ms = ms_since(t2);
  }
  const auto t3 = std::chrono::steady_clock::now();
  r.apply_projected_map(*map);
  res.apply_map_ms = ms_since(t3);
  const auto t4 = std::chrono::steady_clock::now();
  auto saved = MapRenderer::save_png_profile_with_options_and_style(r, out, PngOptions{}, kStyle);
  if (!saved) return tl::unexpected(saved.error());
  res.save_ms = ms_since(t4);
  res.total_ms = ms_since(t0);
  res.cpu_ms = process_cpu_ms() - cpu0;
  res.timing = *saved;
  return res;
}

unsigned long long ms(Millis m) { return static_cast<unsigned long long>(m); }

std::string json_result(const RenderResult& r) {
  const RenderStateTiming& s = r.timing.state_timing;
  const RenderImageTiming& i = r.timing.image_timing;
  std::ostringstream o;
  o.setf(std::ios::fixed);
  o.precision(3);
  o << "{\"total_ms\": " << r.total_ms << ", \"cpu_ms\": " << r.cpu_ms << ", \"request_ms\": " << r.request_ms
    << ", \"basemap_read_ms\": " << r.basemap_read_ms << ", \"projected_map_ms\": " << r.projected_map_ms
    << ", \"apply_map_ms\": " << r.apply_map_ms << ", \"save_png_ms\": " << r.save_ms << ", \"stages\": {"
    << "\"validate\": " << ms(s.validate_ms) << ", \"data_buffer\": " << ms(s.data_buffer_ms)
    << ", \"projected_grid\": " << ms(s.projected_grid_ms) << ", \"projected_lines\": " << ms(s.projected_lines_ms)
    << ", \"projected_polygons\": " << ms(s.projected_polygons_ms) << ", \"contour_prep\": " << ms(s.contour_prep_ms)
    << ", \"barb_prep\": " << ms(s.barb_prep_ms) << ", \"state_prep\": " << ms(s.state_prep_ms)
    << ", \"layout\": " << ms(i.layout_ms) << ", \"background\": " << ms(i.background_ms)
    << ", \"polygon_fill\": " << ms(i.polygon_fill_ms) << ", \"projected_pixel\": " << ms(i.projected_pixel_ms)
    << ", \"rasterize\": " << ms(i.rasterize_ms) << ", \"raster_blit\": " << ms(i.raster_blit_ms)
    << ", \"linework\": " << ms(i.linework_ms) << ", \"contour\": " << ms(i.contour_ms)
    << ", \"barb\": " << ms(i.barb_ms) << ", \"outside_frame_clear\": " << ms(i.outside_frame_clear_ms)
    << ", \"chrome\": " << ms(i.chrome_ms) << ", \"colorbar\": " << ms(i.colorbar_ms)
    << ", \"downsample\": " << ms(i.downsample_ms) << ", \"postprocess\": " << ms(i.postprocess_ms)
    << ", \"image_total\": " << ms(i.total_ms) << ", \"render_to_image\": " << ms(r.timing.render_to_image_ms)
    << ", \"png_encode\": " << ms(r.timing.png_encode_ms) << ", \"file_write\": " << ms(r.timing.file_write_ms)
    << ", \"png_total\": " << ms(r.timing.png_total_ms) << ", \"renderer_total\": " << ms(r.timing.total_ms)
    << "}, \"map_w\": " << i.map_w << ", \"map_h\": " << i.map_h << "}";
  return o.str();
}

// Decodes the temperature and its grid; the wind is made on the same grid.
std::optional<std::string> load_arrays(const fs::path& grib, Arrays& a, std::string& field_note) {
  std::ifstream in(grib, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file || file->messages.empty()) return "no GRIB2 message in " + grib.string();
  const auto& messages = file->messages;
  auto message = vv::find_message(messages, {0, 0, 0, 103, 2.0});
  field_note = "2 m temperature";
  if (!message) {
    message = vv::find_message(messages, {0, 0, 0, 1, std::nullopt});
    field_note = "surface temperature (the file has no 2 m temperature)";
  }
  if (!message) return "no 2 m or surface temperature (TMP) in " + grib.string();
  const vv::SurfaceGrid grid = vv::decode_surface_grid_from_sample(**message);
  const auto* lambert = grid.projection ? std::get_if<vv::LambertConformalProjection>(&*grid.projection) : nullptr;
  if (!lambert) return "expected a Lambert conformal grid";
  auto kelvin = vv::unpack_message_normalized(**message);
  if (!kelvin) return "the temperature does not unpack";
  a.nx = grid.nx;
  a.ny = grid.ny;
  a.lat.assign(grid.lat_deg.begin(), grid.lat_deg.end());
  a.lon.assign(grid.lon_deg.begin(), grid.lon_deg.end());
  a.temperature_f.resize(kelvin->size());
  for (std::size_t i = 0; i < kelvin->size(); ++i) {
    a.temperature_f[i] = static_cast<float>((*kelvin)[i] * 1.8 - 459.67);
  }
  a.cone = {lambert->standard_parallel_1, lambert->standard_parallel_2,
            lambert->central_meridian > 180.0 ? lambert->central_meridian - 360.0 : lambert->central_meridian};
  analytic_wind(a);
  return std::nullopt;
}

// The arrays and everything the peer needs to draw the same map.
std::optional<std::string> write_inputs(const Arrays& a, const fs::path& dir, const std::string& field_note) {
  for (const auto& [name, v] :
       {std::pair{"lat", &a.lat}, std::pair{"lon", &a.lon}, std::pair{"temperature_f", &a.temperature_f},
        std::pair{"u_kt", &a.u_kt}, std::pair{"v_kt", &a.v_kt}}) {
    if (!write_f32(dir / (std::string(name) + ".f32"), *v)) return "cannot write " + (dir / name).string();
  }
  const MapRenderRequest r = build_request(a);
  const auto map = build_projected_domain(r.field.grid().lats, r.field.grid().lons, map_options(a, r));
  if (!map) return "projected domain: " + std::string(to_string(map.error()));
  LeveledColormapOptions copts;
  copts.fill_density = r.fill_density;
  copts.fill_min_levels = r.fill_min_levels;
  copts.palette_factor = r.palette_factor;
  copts.colorbar_density = r.colorbar_density;
  copts.colorbar_min_levels = r.colorbar_min_levels;
  const LeveledColormap cmap = build_colormap(r.color_scale, copts);
  const auto folder = workspace_basemap_subdir("natural_earth_10m");
  std::ostringstream j;
  j.precision(17);
  j << "{\n  \"field\": \"" << field_note << "\",\n  \"nx\": " << a.nx << ",\n  \"ny\": " << a.ny
    << ",\n  \"lambert\": {\"standard_parallel_1\": " << a.cone.standard_parallel_1
    << ", \"standard_parallel_2\": " << a.cone.standard_parallel_2
    << ", \"central_meridian\": " << a.cone.central_meridian << ", \"earth_radius_m\": " << kProjectionEarthRadiusM
    << "},\n  \"frame\": [" << map->extent.x_min << ", " << map->extent.x_max << ", " << map->extent.y_min << ", "
    << map->extent.y_max << "],\n  \"width\": " << r.width << ", \"height\": " << r.height << ",\n  \"title\": \""
    << kTitle << "\",\n  \"fill_levels\": " << json_list(cmap.levels)
    << ",\n  \"fill_colors\": " << json_rgba_list(cmap.colors)
    << ",\n  \"under_color\": " << (cmap.under_color ? json_rgba(*cmap.under_color) : "null")
    << ",\n  \"over_color\": " << (cmap.over_color ? json_rgba(*cmap.over_color) : "null")
    << ",\n  \"contour_levels\": " << json_list(kContourLevels) << ",\n  \"barb_stride\": " << kBarbStride
    << ", \"barb_length_px\": " << kBarbLength << ",\n  \"basemap\": [";
  bool first = true;
  for (const StyledLonLatLayer& layer : bench_basemap_lines()) {
    const auto file = layer_file(layer.role);
    if (!file || !folder) return "a basemap layer without its 1:10m file";
    j << (first ? "\n" : ",\n") << "    {\"layer\": \"" << role_name(layer.role) << "\", \"path\": \""
      << (*folder / *file).string() << "\", \"color\": " << json_rgba(layer.color) << ", \"width\": " << layer.width
      << ", \"lines\": " << layer.lines.size() << "}";
    first = false;
  }
  j << "\n  ]\n}\n";
  std::ofstream out(dir / "meta.json");
  out << j.str();
  if (!out) return "cannot write meta.json";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return fail("usage: render_bench GRIB OUT_DIR [REPEAT]");
  const fs::path grib = argv[1], dir = argv[2];
  const int repeat = argc == 4 ? std::atoi(argv[3]) : 5;
  if (repeat < 0) return fail("REPEAT must not be negative");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("cannot make " + dir.string());
  // The 1:10m set or nothing: without it the renderer would quietly draw the 1:110m lines.
  const auto folder = workspace_basemap_subdir("natural_earth_10m");
  if (!folder || !fs::exists(*folder / "ne_10m_coastline.shp")) {
    return fail("no natural_earth_10m basemap folder: run tools/setup.sh (it needs libmagics++-data)");
  }

  tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
  tbb::task_arena arena(1);

  Arrays a;
  std::string field_note;
  if (auto e = load_arrays(grib, a, field_note)) return fail(*e);

  // Renders 0 (cold) and 1 (warm), REPEAT more warm ones, then one with the projected map
  // rebuilt (what a render costs when no prepared map is kept).
  velmora_presentation::PreparedProjectedContext prepared;
  std::vector<RenderResult> runs;
  std::optional<VelmoraRenderError> error;
  arena.execute([&] {
    for (int k = 0; k < 3 + repeat && !error; ++k) {
      const bool rebuild = k == 2 + repeat;
      const fs::path out = dir / (k == 0 ? "velmora_cold.png" : rebuild ? "velmora_rebuilt.png" : "velmora_warm.png");
      auto r = render_once(a, out, prepared, rebuild);
      if (!r) {
        error = r.error();
        return;
      }
      runs.push_back(*r);
    }
  });
  if (error) {
    std::fprintf(stderr, "render_bench: %s\n", std::string(to_string(*error)).c_str());
    return 1;
  }
  // Written after the timed renders, so the first render of the process is the cold one.
  if (auto e = write_inputs(a, dir, field_note)) return fail(*e);

  std::size_t best = 1;
  for (std::size_t k = 2; k + 1 < runs.size(); ++k) {
    if (runs[k].total_ms < runs[best].total_ms) best = k;
  }
  std::printf(
      "{\"field\": \"%s\", \"nx\": %zu, \"ny\": %zu, \"cold\": %s, \"warm\": %s, \"warm_best_ms\": %.3f, "
      "\"warm_best\": %s, \"warm_runs\": %zu, \"warm_map_rebuilt\": %s}\n",
      field_note.c_str(), a.nx, a.ny, json_result(runs[0]).c_str(), json_result(runs[1]).c_str(), runs[best].total_ms,
      json_result(runs[best]).c_str(), runs.size() - 2, json_result(runs.back()).c_str());
  return 0;
}

// imagery_tool: the satellite imagery code driven from the command line, for the Python tests
// that hold it against pyproj, NumPy and Pillow and for the composite benchmark. Each command
// prints one JSON value on standard output; a library failure prints {"error": text}.
//
//   mesh PATH LAT_OUT LON_OUT            lat_lon_mesh as f32 files; nx, ny, the scene's identity
//   bounds PATH SAMPLES                  approximate_lat_lon_bounds
//   render-bounds PATH W E S N AUTO      render_bounds_for_path (AUTO 0 or 1)
//   center-lon W E ...                   bounds_center_lon and band_center_lon of each pair
//   scale CHANNEL                        the band's smooth scale: levels and colours
//   axis-resample SOURCE TARGET          build_axis_resample of two comma lists
//   composite KIND W E S N WIDTH HEIGHT OUT [CH=PATH ...] [--rgba RAW] [--glm FOLDER] [--age MIN]
//                                        the composite request (its RGBA pixels to RAW when asked),
//                                        rendered to OUT unless OUT is "-"
//   band-map PATH CHANNEL W E S N WIDTH HEIGHT OUT LABEL
//   pixels KIND IN_RAW OUT_RAW           a recipe over f32 channel planes (in the kind's order)
//   native-ramp VALUE...                 native_band_pixel of channel 13 and of channel 2
//   native CHANNEL NX NY WIDTH HEIGHT    draw_native_band of a ramp 180..340 K (size and budget)
//   render-product PRODUCT REQUEST_JSON OUT_DIR [CH=KEY=PATH ...] [--glm FOLDER]
//   parse-products TEXT...               GoesSatelliteProduct::parse of each
//   product-inputs ABI_PRODUCT ALLOW [NAME ...]
//   markers W E S N REFERENCE MAX_AGE FLASHES_JSON
//                                        the map's projector for the box and the flash markers
//   in-bounds W E S N FOLDER             indices of the collected flashes inside the box
//   project H A B LON0 SWEEP LATS LONS   project_to_fixed_grid of each point ([x, y] or null)
//   outline W E S N                      box_outline: [lat, lon] per point
//   scan-box H A B LON0 SWEEP W E S N    scan_angle_box (null when nothing is visible)
//   native-crop PATH W E S N             the base crop of a scene for a box: x0, x1, y0, y1
//   native-frame PRODUCT W E S N DOWNSAMPLE WORKERS FOLDER [CH=PATH ...]
//                                        render_native_crop_frame of local channel files: the frame
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "velmora_core/json.hpp"
#include "velmora_core/utc_time.hpp"
#include "velmora_lightning/glm.hpp"
#include "velmora_lightning/map_options.hpp"
#include "velmora_lightning/markers.hpp"
#include "velmora_render/map/frame_aspect.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_satellite/abi_inverse.hpp"
#include "velmora_satellite/abi_scene.hpp"
#include "velmora_satellite/band_map.hpp"
#include "velmora_satellite/native_sequence/crop_frame.hpp"
#include "velmora_satellite/pixel_recipes.hpp"
#include "velmora_satellite/products.hpp"
#include "velmora_satellite/records_json.hpp"
#include "velmora_satellite/render_product.hpp"
#include "velmora_satellite/rgb_composite.hpp"

namespace {

using nlohmann::json;
namespace vs = velmora_satellite;
namespace vr = velmora_render;
namespace vl = velmora_lightning;

// Turns any library error into the {"error": text} object every command prints on failure. The
// unqualified to_string call is found through the error type's own namespace, so one template
// serves every error type that has such an overload.
template <class T>
json failure(const T& error) {
  return json{{"error", to_string(error)}};
}

// std::stod throws on text with no leading number, and main turns that into a message on standard
// error and exit code 1 rather than a JSON error. A numeric prefix is accepted, so "12abc" reads
// as 12.
double num(const std::string& s) { return std::stod(s); }

// Splits a comma list and skips empty items, so "1,,2," gives {1, 2} and an empty argument gives
// an empty vector. Any other item that is not a number throws through std::stod.
std::vector<double> list_of(const std::string& text) {
  std::vector<double> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    if (!item.empty()) out.push_back(std::stod(item));
  }
  return out;
}

// Writes the bytes exactly as they lie in memory, so floats land in the machine's native byte
// order. An existing file at the path is overwritten.
void write_raw(const std::string& path, const void* data, std::size_t bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

// Opening at the end lets tellg report the file size before rewinding to read. The size is rounded
// down to whole floats, so a 10-byte file yields 2 values and its last 2 bytes are ignored.
std::vector<float> read_f32(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::size_t>(f.tellg());
  std::vector<float> out(size / sizeof(float));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
  return out;
}

// Colours are printed as a four-element array in r, g, b, a order, the shape both request_json and
// the markers command use.
json color_json(vr::Rgba c) { return json::array({c.r, c.g, c.b, c.a}); }

// Returns the argument that follows the first occurrence of name. A flag given as the very last
// argument has no value and counts as absent.
std::optional<std::string> option(const std::vector<std::string>& a, const std::string& name) {
  for (std::size_t i = 0; i + 1 < a.size(); ++i)
    if (a[i] == name) return a[i + 1];
  return std::nullopt;
}

// The command-line words are matched exactly, case included. An unknown word throws, so main exits
// with code 1 instead of printing a JSON error.
vs::rgb::GoesRgbCompositeKind kind_of(const std::string& text) {
  static const std::vector<std::pair<std::string, vs::rgb::GoesRgbCompositeKind>> kinds = {
      {"geocolor", vs::rgb::GoesRgbCompositeKind::GeoColor},
      {"fire", vs::rgb::GoesRgbCompositeKind::FireTemperature},
      {"airmass", vs::rgb::GoesRgbCompositeKind::AirMass},
      {"dust", vs::rgb::GoesRgbCompositeKind::Dust},
      {"sandwich", vs::rgb::GoesRgbCompositeKind::Sandwich},
      {"micro", vs::rgb::GoesRgbCompositeKind::DayNightCloudMicroCombo}};
  for (const auto& [name, kind] : kinds)
    if (name == text) return kind;
  throw std::runtime_error("unknown kind " + text);
}

// Summarises a built render request as JSON for the tests to compare: optional strings become
// null, and each marker has the same shape the markers command prints. extent is added only when
// the request has a projected domain, and projector only when that domain's projector is Lambert
// conformal.
json request_json(const vr::MapRenderRequest& r) {
  json markers = json::array();
  for (const auto& m : r.projected_markers)
    markers.push_back({{"x", m.x},
                       {"y", m.y},
                       {"color", color_json(m.color)},
                       {"size", m.radius_px},
                       {"width", m.width_px},
                       {"shape", m.shape}});
  const auto opt = [](const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); };
  json out{{"title", opt(r.title)},
           {"subtitle_left", opt(r.subtitle_left)},
           {"subtitle_right", opt(r.subtitle_right)},
           {"nx", r.field.grid().nx},
           {"ny", r.field.grid().ny},
           {"field", r.field.name()},
           {"units", r.field.units()},
           {"width", r.width},
           {"height", r.height},
           {"show_colorbar", r.show_colorbar},
           {"supersample", r.supersample_factor},
           {"markers", markers}};
  if (r.projected_domain) {
    const auto& e = r.projected_domain->extent;
    out["extent"] = {e.x_min, e.x_max, e.y_min, e.y_max};
    if (const auto* lcc = r.projected_domain->projector.get<vr::LambertConformal>())
      out["projector"] = {{"lat_0", lcc->reference_latitude}, {"lon_0", lcc->central_meridian}};
  }
  return out;
}

// "-" skips drawing and yields null. A successful save yields true, and a failed save yields an
// error object that the caller stores under "rendered", so the rest of the JSON is still printed.
json render_to(const vr::MapRenderRequest& request, const std::string& out) {
  if (out == "-") return nullptr;
  auto saved =
      vr::MapRenderer::save_png_profile_with_options_and_style(request, out, {}, vr::StaticPlotStyle::from_env());
  if (!saved) return failure(saved.error());
  return true;
}

// Dispatches on the first argument, and each branch returns its JSON directly. A missing
// positional argument makes a.at throw std::out_of_range, which main reports on standard error.
json run(const std::vector<std::string>& a) {
  const std::string& cmd = a.at(0);
  if (cmd == "mesh") {
    auto scene = vs::abi::read_goes_abi_scene(a.at(1));
    if (!scene) return failure(scene.error());
    const auto mesh = vs::abi::lat_lon_mesh(*scene);
    // Each mesh element is written as 4 bytes, so the two output files hold nx * ny raw values in
    // the mesh's own order.
    write_raw(a.at(2), mesh.latitudes.data(), mesh.latitudes.size() * 4);
    write_raw(a.at(3), mesh.longitudes.data(), mesh.longitudes.size() * 4);
    return {{"nx", scene->nx},
            {"ny", scene->ny},
            {"h", scene->perspective_point_height},
            {"a", scene->semi_major_axis},
            {"b", scene->semi_minor_axis},
            {"lon_0", scene->longitude_of_projection_origin},
            {"sweep", scene->sweep_angle_axis == vs::abi::SweepAngleAxis::X ? "x" : "y"},
            {"sector", static_cast<int>(scene->sector.kind)},
            {"product", scene->product},
            {"x", scene->x},
            {"y", scene->y}};
  }
  if (cmd == "bounds") {
    auto scene = vs::abi::read_goes_abi_scene(a.at(1));
    if (!scene) return failure(scene.error());
    // The sample count passes through std::stoul. When the library finds no bounds, the output is
    // null rather than an error.
    const auto b = vs::abi::approximate_lat_lon_bounds(*scene, std::stoul(a.at(2)));
    return b ? json(*b) : json(nullptr);
  }
  if (cmd == "render-bounds") {
    vs::GoesSatelliteBatchRequest request;
    request.bounds = {num(a.at(2)), num(a.at(3)), num(a.at(4)), num(a.at(5))};
    // Only the exact text "1" turns auto bounds on; any other text turns it off.
    request.auto_bounds = a.at(6) == "1";
    auto b = vs::render_bounds_for_path(request, a.at(1));
    if (!b) return failure(b.error());
    return *b;
  }
  if (cmd == "center-lon") {
    json out = json::array();
    // Reads the arguments in pairs and stops while i + 1 is still inside the list, so a trailing
    // odd value is ignored. For example, "-130 -60 170 -170" yields two [bounds, band] centre
    // pairs.
    for (std::size_t i = 1; i + 1 < a.size(); i += 2)
      out.push_back(
          {vs::rgb::bounds_center_lon(num(a[i]), num(a[i + 1])), vs::rgb::band_center_lon(num(a[i]), num(a[i + 1]))});
    return out;
  }
  if (cmd == "scale") {
    // The channel number is cast to 8 bits, so the cast wraps values above 255 (300 becomes 44).
    const auto scale = vs::rgb::band_color_scale(static_cast<std::uint8_t>(std::stoi(a.at(1)))).resolved_discrete();
    json colors = json::array();
    for (auto c : scale.colors) colors.push_back(color_json(c));
    return {{"levels", scale.levels}, {"colors", colors}, {"extend", static_cast<int>(scale.extend)}};
  }
  if (cmd == "axis-resample") {
    const auto s = vs::rgb::build_axis_resample(list_of(a.at(1)), list_of(a.at(2)));
    json out = json::array();
    // Each resample entry prints as [valid, lo, hi, frac].
    for (const auto& x : s) out.push_back({x.valid, x.lo, x.hi, x.frac});
    return out;
  }
  if (cmd == "composite") {
    vs::rgb::GoesAbiRgbCompositeRequest request;
    request.kind = kind_of(a.at(1));
    request.west = num(a.at(2));
    request.east = num(a.at(3));
    request.south = num(a.at(4));
    request.north = num(a.at(5));
    request.width = static_cast<std::uint32_t>(std::stoul(a.at(6)));
    request.height = static_cast<std::uint32_t>(std::stoul(a.at(7)));
    request.label = "Test Domain";
    // When --age is absent, flashes up to 30 minutes old are allowed.
    request.glm_max_age_min = option(a, "--age") ? num(*option(a, "--age")) : 30.0;
    // a[8] is OUT, so channel tokens start at a[9]. Any token starting with "--" is skipped
    // together with the value after it. Because emplace never overwrites, a repeated channel keeps
    // its first path.
    for (std::size_t i = 9; i < a.size(); ++i) {
      const auto eq = a[i].find('=');
      if (a[i].starts_with("--")) {
        ++i;
        continue;
      }
      request.channel_paths.emplace(static_cast<std::uint8_t>(std::stoi(a[i].substr(0, eq))), a[i].substr(eq + 1));
    }
    // glm is declared outside the if so that the pointer stored in request.glm stays valid until
    // the composite is built.
    std::optional<vs::rgb::GlmCollection> glm;
    if (auto folder = option(a, "--glm")) {
      glm = vl::collect_glm_lightning_flashes(*folder);
      request.glm = &*glm;
    }
    auto built = vs::rgb::build_goes_abi_rgb_composite_render_request(request);
    if (!built) return failure(built.error());
    // The raw RGBA bytes are written before rendering, so they are saved even when OUT is "-".
    if (auto raw = option(a, "--rgba"))
      write_raw(*raw, built->rgba_grid->pixels.data(), built->rgba_grid->pixels.size() * 4);
    json out = request_json(*built);
    out["rendered"] = render_to(*built, a.at(8));
    return out;
  }
  if (cmd == "band-map") {
    // The fields are filled positionally: path, the variable name "CMI", LABEL from a[10], the W E
    // S N box from a[3..6], WIDTH, HEIGHT, and finally CHANNEL from a[2]. This order differs from
    // the argument order.
    vs::rgb::GoesAbiBandMapRequest request{a.at(1),
                                           "CMI",
                                           a.at(10),
                                           {num(a.at(3)), num(a.at(4)), num(a.at(5)), num(a.at(6))},
                                           static_cast<std::uint32_t>(std::stoul(a.at(7))),
                                           static_cast<std::uint32_t>(std::stoul(a.at(8))),
                                           static_cast<std::uint8_t>(std::stoi(a.at(2)))};
    auto built = vs::rgb::build_goes_abi_band_render_request(request);
    if (!built) return failure(built.error());
    json out = request_json(*built);
    // Reports how many levels the resolved discrete colour scale has.
    out["levels"] = built->color_scale.resolved_discrete().levels.size();
    out["rendered"] = render_to(*built, a.at(9));
    return out;
  }
  if (cmd == "pixels") {
    const auto kind = kind_of(a.at(1));
    // The input holds one plane per channel, back to back, in composite_channels order. With 3
    // channels and 300 floats, n is 100 and channel k takes elements [100k, 100k + 100). Any
    // remainder past channels * n is ignored.
    const std::vector<float> planes = read_f32(a.at(2));
    const auto channels = vs::rgb::composite_channels(kind);
    const std::size_t n = planes.size() / channels.size();
    std::map<std::uint8_t, std::vector<float>> table;
    for (std::size_t k = 0; k < channels.size(); ++k)
      table[channels[k]] = std::vector<float>(planes.begin() + k * n, planes.begin() + (k + 1) * n);
    auto pixels = vs::rgb::compose_rgb_pixels(kind, table, n);
    if (!pixels) return failure(pixels.error());
    write_raw(a.at(3), pixels->data(), pixels->size() * 4);
    // The pixel count per plane is printed so the test can check how it was split.
    return n;
  }
  if (cmd == "native-ramp") {
    json out = json::array();
    for (std::size_t i = 1; i < a.size(); ++i) {
      const float v = std::stof(a[i]);
      // Each value produces the pair [channel 13 colour, channel 2 colour].
      out.push_back({color_json(vs::rgb::native_band_pixel(13, v)), color_json(vs::rgb::native_band_pixel(2, v))});
    }
    return out;
  }
  if (cmd == "native") {
    const std::size_t nx = std::stoul(a.at(2));
    const std::size_t ny = std::stoul(a.at(3));
    std::vector<float> values(nx * ny);
    // Each value depends only on its column: 180 + 160 * column / nx, which rises from 180 towards
    // but never reaching 340. For nx = 4 the columns hold 180, 220, 260 and 300. When nx * ny is 0
    // the loop does not run, so the modulo is never evaluated.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 180.0f + 160.0f * static_cast<float>(i % nx) / nx;
    // CHANNEL comes from a[1], and the output width and height from a[4] and a[5].
    auto image = vs::draw_native_band(values, nx, ny, static_cast<std::uint8_t>(std::stoi(a.at(1))),
                                      static_cast<std::uint32_t>(std::stoul(a.at(4))),
                                      static_cast<std::uint32_t>(std::stoul(a.at(5))));
    if (!image) return failure(image.error());
    return {{"width", image->width}, {"height", image->height}};
  }
  if (cmd == "render-product") {
    auto product = vs::GoesSatelliteProduct::parse(a.at(1));
    if (!product) return failure(product.error());
    auto request = velmora_core::json::read<vs::GoesSatelliteBatchRequest>(a.at(2));
    // Read failures carry a message field rather than a to_string overload, so they are wrapped
    // here by hand.
    if (!request) return {{"error", request.error().message}};
    std::map<std::uint8_t, vs::DownloadedObject> downloads;
    std::optional<vs::rgb::GlmCollection> glm;
    // Extra tokens start at a[4] and have the form CH=KEY=PATH. The key lies between the first two
    // '=' signs and the path is everything after the second, so "13=k.nc=/d/f.nc" gives channel
    // 13, key "k.nc" and path "/d/f.nc". --glm consumes the following argument as the flash
    // folder.
    for (std::size_t i = 4; i < a.size(); ++i) {
      if (a[i] == "--glm") {
        glm = vl::collect_glm_lightning_flashes(a.at(++i));
        continue;
      }
      const auto eq1 = a[i].find('=');
      const auto eq2 = a[i].find('=', eq1 + 1);
      vs::DownloadedObject d;
      d.object.key = a[i].substr(eq1 + 1, eq2 - eq1 - 1);
      d.path = a[i].substr(eq2 + 1);
      downloads.emplace(static_cast<std::uint8_t>(std::stoi(a[i].substr(0, eq1))), d);
    }
    vs::AbiScan scan;
    // A fixed scan start time and a fixed satellite keep the artifact the same on every run.
    scan.start = *velmora_core::UtcTime::from_civil(2019, 12, 1, 10, 27, 27, 500000000);
    auto artifact = vs::render_product(*product, *request, a.at(3), downloads, glm ? &*glm : nullptr,
                                       vs::goes::GoesSatellite::parse("G17"), scan);
    if (!artifact) return failure(artifact.error());
    // The artifact goes through the library's own pretty JSON text and is parsed back, so the
    // output matches what the library serialises.
    return json::parse(velmora_core::json::to_pretty(*artifact));
  }
  if (cmd == "parse-products") {
    json out = json::array();
    for (std::size_t i = 1; i < a.size(); ++i) {
      // Each text is parsed on its own. A failure becomes an error object in its place, so output
      // index i always matches input i + 1.
      auto p = vs::GoesSatelliteProduct::parse(a[i]);
      if (!p) {
        out.push_back(failure(p.error()));
        continue;
      }
      out.push_back({{"slug", p->slug()}, {"title", p->title()}, {"channels", p->required_channels()}});
    }
    return out;
  }
  if (cmd == "product-inputs") {
    // The product names are every argument from a[3] on. ALLOW is true only for the exact text
    // "1".
    std::vector<std::string> names(a.begin() + 3, a.end());
    return {{"inputs", vs::product_inputs_for_request(names, a.at(1), a.at(2) == "1")},
            {"defaults", vs::default_satellite_products()}};
  }
  if (cmd == "markers") {
    const double w = num(a.at(1)), e = num(a.at(2)), s = num(a.at(3)), n = num(a.at(4));
    auto reference = velmora_core::parse_rfc3339(a.at(5));
    if (!reference) return {{"error", reference.error()}};
    // The box's own 2 x 2 corner grid stands for the satellite grid: the projector depends only
    // on the options.
    const std::vector<float> lats = {static_cast<float>(s), static_cast<float>(s), static_cast<float>(n),
                                     static_cast<float>(n)};
    const std::vector<float> lons = {static_cast<float>(w), static_cast<float>(e), static_cast<float>(w),
                                     static_cast<float>(e)};
    const auto options = vl::satellite_map_options(w, e, s, n, vs::rgb::bounds_center_lon(w, e), 1.3);
    auto projector = vr::resolved_projector(lats, lons, options);
    if (!projector) return {{"error", std::string(vr::to_string(projector.error()))}};
    std::vector<vl::GlmFlash> flashes;
    // Every flash object needs lat, lon, area and time, and a missing key throws. A null area
    // leaves area_m2 unset, and the time must be RFC 3339.
    for (const auto& f : json::parse(a.at(7))) {
      vl::GlmFlash flash;
      flash.lat = f.at("lat");
      flash.lon = f.at("lon");
      if (!f.at("area").is_null()) flash.area_m2 = f.at("area").get<double>();
      flash.time_utc = *velmora_core::parse_rfc3339(f.at("time").get<std::string>());
      flashes.push_back(flash);
    }
    // MAX_AGE from a[6] is measured against the reference time, so flashes older than that produce
    // no marker.
    const auto markers = vl::lightning_point_overlays(flashes, *reference, *projector, num(a.at(6)));
    json out = json::array();
    for (const auto& m : markers)
      out.push_back({{"x", m.x},
                     {"y", m.y},
                     {"color", color_json(m.color)},
                     {"size", m.radius_px},
                     {"width", m.width_px},
                     {"shape", m.shape}});
    // When the resolved projector is not Lambert conformal, lat_0 and lon_0 print as 0, and
    // fixed_lat_0 is computed from 0.
    const auto* lcc = projector->get<vr::LambertConformal>();
    return {{"markers", out},
            {"lat_0", lcc ? lcc->reference_latitude : 0.0},
            {"lon_0", lcc ? lcc->central_meridian : 0.0},
            {"fixed_lat_0", vr::fix_standard_parallel(lcc ? lcc->reference_latitude : 0.0)}};
  }
  if (cmd == "in-bounds") {
    auto collected = vl::collect_glm_lightning_flashes(a.at(5));
    if (!collected) return failure(collected.error());
    const vr::GeographicBounds box{num(a.at(1)), num(a.at(2)), num(a.at(3)), num(a.at(4))};
    json out = json::array();
    // Containment is checked here flash by flash while count comes from flashes_in_bounds, so a
    // test can confirm the two agree.
    for (std::size_t i = 0; i < collected->flashes.size(); ++i)
      if (box.contains(collected->flashes[i].lat, collected->flashes[i].lon)) out.push_back(i);
    return {{"kept", out},
            {"count", vl::flashes_in_bounds(collected->flashes, box).size()},
            {"total", collected->flashes.size()}};
  }
  if (cmd == "project" || cmd == "scan-box") {
    // Both commands build the same geometry from H, A, B, LON0 and SWEEP in a[1..5]. Their
    // remaining arguments start at a[6].
    const auto g = vs::abi::inverse_geometry(num(a.at(1)), num(a.at(2)), num(a.at(3)), num(a.at(4)),
                                             vs::abi::parse_sweep_angle_axis(a.at(5)));
    if (cmd == "scan-box") {
      const auto box = vs::abi::scan_angle_box(g, num(a.at(6)), num(a.at(7)), num(a.at(8)), num(a.at(9)));
      // null here means no part of the box is visible from the satellite.
      if (!box) return nullptr;
      return {box->x_min, box->x_max, box->y_min, box->y_max};
    }
    const auto lats = list_of(a.at(6));
    const auto lons = list_of(a.at(7));
    json out = json::array();
    // Pairs are taken up to the shorter of the two lists. A point that does not project prints as
    // null in its place, so indices stay aligned.
    for (std::size_t i = 0; i < lats.size() && i < lons.size(); ++i) {
      const auto p = vs::abi::project_to_fixed_grid(g, lats[i], lons[i]);
      out.push_back(p ? json{(*p)[0], (*p)[1]} : json(nullptr));
    }
    return out;
  }
  if (cmd == "outline") {
    json out = json::array();
    // Each outline point prints as [lat, lon].
    for (const auto& p : vs::abi::box_outline(num(a.at(1)), num(a.at(2)), num(a.at(3)), num(a.at(4))))
      out.push_back({p[0], p[1]});
    return out;
  }
  if (cmd == "native-crop") {
    auto scene = vs::abi::read_goes_abi_scene(a.at(1));
    if (!scene) return failure(scene.error());
    // The box is converted to scan angles using the scene's own geometry, and base_crop then maps
    // it onto the scene's x and y axes to get the index range.
    const auto box = vs::abi::scan_angle_box(vs::abi::inverse_geometry(*scene), num(a.at(2)), num(a.at(3)),
                                             num(a.at(4)), num(a.at(5)));
    if (!box) return {{"error", "requested bounds are not visible in the GOES fixed grid scene"}};
    auto crop = vs::native_sequence::base_crop(scene->x, scene->y, *box);
    if (!crop) return failure(crop.error());
    return {{"x0", crop->x0}, {"x1", crop->x1}, {"y0", crop->y0}, {"y1", crop->y1}};
  }
  if (cmd == "native-frame") {
    auto product = vs::GoesSatelliteProduct::parse(a.at(1));
    if (!product) return failure(product.error());
    vs::GoesNativeSequenceRequest request;
    request.west = num(a.at(2));
    request.east = num(a.at(3));
    request.south = num(a.at(4));
    request.north = num(a.at(5));
    // DOWNSAMPLE is read as a double, and WORKERS as an unsigned count.
    request.downsample = num(a.at(6));
    request.render_workers = std::stoul(a.at(7));
    request.domain_slug = "bench";
    std::map<std::uint8_t, vs::DownloadedObject> downloads;
    // a[8] is FOLDER, so CH=PATH tokens start at a[9]. Each object key is the file name of its
    // path. A repeated channel keeps its first entry.
    for (std::size_t i = 9; i < a.size(); ++i) {
      const auto eq = a[i].find('=');
      vs::DownloadedObject object;
      object.path = a[i].substr(eq + 1);
      object.object.key = object.path.filename().string();
      downloads.emplace(static_cast<std::uint8_t>(std::stoi(a[i].substr(0, eq))), object);
    }
    vs::AbiScan scan;
    scan.scan_id = "bench";
    auto frame = vs::native_sequence::render_native_crop_frame(request, *product, vs::goes::GoesSatellite::parse("G16"),
                                                               "noaa-goes16", scan, downloads, a.at(8));
    if (!frame) return failure(frame.error());
    return json::parse(velmora_core::json::to_pretty(*frame));
  }
  throw std::runtime_error("unknown command " + cmd);
}

}  // namespace

// With no command, the usage line goes to standard error and the exit code is 2. Any
// std::exception, such as a bad number, a missing argument or an unknown command, prints a message
// on standard error and exits with 1, leaving standard output empty. Library failures print a JSON
// error and exit with 0.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "usage: imagery_tool COMMAND ...\n";
    return 2;
  }
  try {
    // The result is dumped compactly, so each run writes exactly one JSON line.
    std::cout << run(args).dump() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "imagery_tool: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// The GLM lightning map (lightning_map.hpp).

#include "velmora_lightning/lightning_map.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "messages.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/json_path.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_core/utc_time_json.hpp"
#include "velmora_lightning/map_options.hpp"
#include "velmora_lightning/markers.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_presentation/presentation_projection.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/frame_aspect.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_lightning {
namespace {

namespace fs = std::filesystem;
namespace vr = velmora_render;
namespace text = velmora_core::text;
using velmora_core::UtcTime;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "GOES GLM Lightning";
constexpr const char* kFieldName = "glm_lightning_flashes";

// The map's background is white, and so are the newest flashes' markers: each marker is drawn
// over a dark marker one pixel longer and two pixels wider, so every age reads on white.
constexpr vr::Rgba kHaloColor{32, 32, 32, 255};

// Returns twice as many markers as it is given, each halo placed directly before its marker so the
// marker is painted on top. Input order is kept, so a later pair still covers an earlier one. A
// marker of radius 3 and width 2 gets a halo of radius 4 and width 4. Empty input gives empty
// output.
std::vector<vr::ProjectedMarker> with_dark_halo(const std::vector<vr::ProjectedMarker>& markers) {
  std::vector<vr::ProjectedMarker> out;
  out.reserve(markers.size() * 2);
  for (const vr::ProjectedMarker& marker : markers) {
    vr::ProjectedMarker halo = marker;
    halo.color = kHaloColor;
    halo.radius_px = marker.radius_px + 1;
    halo.width_px = marker.width_px + 2;
    out.push_back(halo);
    out.push_back(marker);
  }
  return out;
}

// The frame of a box: the Lambert cone every satellite and lightning map shares, unless the box is
// too wide for it (lightning_box_is_wide), which is framed as the map lanes frame it: plate carree
// for a near-global box and for most wide ones, polar stereographic for a wide box near a pole.
vr::ProjectedMapOptions lightning_map_options(const LightningFrameGrid& grid, const vr::GeographicBounds& box,
                                              double center_lon, double aspect) {
  // The grid is consulted only in the wide branch, where plan_projected_map frames the box from
  // its sample points; the Lambert branch works from the box edges alone.
  if (!lightning_box_is_wide(box))
    return satellite_map_options(box.west, box.east, box.south, box.north, center_lon, aspect);
  return velmora_presentation::plan_projected_map(grid.latitudes, grid.longitudes, std::nullopt, aspect, box).options;
}

// Prefers the error's own message text and falls back to its generic to_string wording when it
// carries none.
LightningError io_error(const velmora_io::IoError& error) {
  const std::string* message = error.message();
  return LightningError::io(message ? *message : velmora_io::to_string(error));
}

}  // namespace

// Builds a path-safe slug: ASCII letters are lowercased, digits and '-' are kept, and every other
// code point becomes one '_', whatever its byte length. Leading and trailing underscores are then
// cut, while inner runs stay. For example, "  Gulf Coast!" becomes "gulf_coast_" and then
// "gulf_coast". Text made only of dropped characters yields an empty string.
std::string lightning_domain_slug(std::string_view domain) {
  const std::string_view trimmed = text::trim(domain);
  std::string out;
  for (std::size_t i = 0; i < trimmed.size();) {
    const std::size_t at = i;
    const std::optional<char32_t> c = text::decode_utf8(trimmed, i);
    if (!c) {
      // Not UTF-8 (a request text always is): each byte stands for itself.
      i = at + 1;
      out += '_';
      continue;
    }
    const char32_t v = *c;
    if ((v >= 'a' && v <= 'z') || (v >= '0' && v <= '9') || v == '-') {
      out += static_cast<char>(v);
    } else if (v >= 'A' && v <= 'Z') {
      out += static_cast<char>(v - 'A' + 'a');
    } else {
      out += '_';
    }
  }
  const std::size_t first = out.find_first_not_of('_');
  if (first == std::string::npos) return {};
  // first exists here, so find_last_not_of also finds a non-underscore at or after it, and the
  // length last - first + 1 is at least 1.
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

// A box counts as wide when it is near global, or when the satellite Lambert cone would have to
// contain either pole to frame it.
bool lightning_box_is_wide(const vr::GeographicBounds& box) {
  // The south pole lies at the far end of the northern cone, where it spreads without bound: a box
  // that reaches round it is measured on the same cone mirrored into the south.
  return velmora_presentation::is_near_global_box(box) ||
         velmora_presentation::cone_frame_holds_pole(box, kSatelliteMapParallel1, kSatelliteMapParallel2) ||
         velmora_presentation::cone_frame_holds_pole(box, -kSatelliteMapParallel1, -kSatelliteMapParallel2);
}

// Samples the box as an n-by-n lattice in row-major order: latitude is the outer index and runs
// from south to north inclusive, and longitude is the inner index and runs eastward from west
// across the whole span, so the corner samples land on the box corners. Longitudes are stepped
// from the 0-360 form of west and then wrapped, so a box that crosses 180 steps on continuously.
// Each step divides by n - 1, so the grid side must be at least 2. Values are stored as float for
// the renderer grid.
LightningFrameGrid lightning_frame_grid(double west, double east, double south, double north) {
  const double span = eastward_span(west, east);
  const double w = velmora_core::longitude_0_360(west);
  constexpr std::size_t n = kLightningGridSide;
  LightningFrameGrid grid;
  grid.latitudes.reserve(n * n);
  grid.longitudes.reserve(n * n);
  for (std::size_t k = 0; k < n; ++k) {
    const double lat = south + static_cast<double>(k) / static_cast<double>(n - 1) * (north - south);
    for (std::size_t l = 0; l < n; ++l) {
      const double lon =
          velmora_core::wrap_longitude_shifted(w + static_cast<double>(l) / static_cast<double>(n - 1) * span);
      grid.latitudes.push_back(static_cast<float>(lat));
      grid.longitudes.push_back(static_cast<float>(lon));
    }
  }
  return grid;
}

// The window ends at last_collected when it is given, and otherwise at the newest in-domain flash.
// It always starts at the oldest in-domain flash. The "no flashes" text comes back only when there
// is neither a collection time nor any flash.
std::string lightning_window_text(std::optional<UtcTime> last_collected, std::span<const GlmFlash> in_domain) {
  std::optional<UtcTime> latest = last_collected;
  std::optional<UtcTime> earliest;
  for (const GlmFlash& flash : in_domain) {
    if (!earliest || flash.time_utc < *earliest) earliest = flash.time_utc;
    // Flash times stand in for the end only when no collection time was supplied.
    if (!last_collected && (!latest || *latest < flash.time_utc)) latest = flash.time_utc;
  }
  if (!latest) return "no flashes in domain";
  // With a collection time but no in-domain flash, the window shrinks to one instant, for example
  // "14:50-14:50Z".
  if (!earliest) earliest = latest;
  // Ends on two dates name them, short enough to stay whole beside the flash count on a small
  // canvas: month, day and time within one year; across years the whole dates alone (the
  // report's time_window keeps the exact times).
  if (format_utc(*earliest, "%Y") != format_utc(*latest, "%Y"))
    return format_utc(*earliest, "%Y-%m-%d") + " to " + format_utc(*latest, "%Y-%m-%d");
  if (format_utc(*earliest, "%m-%d") != format_utc(*latest, "%m-%d"))
    return format_utc(*earliest, "%m-%d %H:%MZ") + " to " + format_utc(*latest, "%m-%d %H:%MZ");
  // Same day: only the two clock times and one shared Z, for example "14:05-14:50Z".
  return format_utc(*earliest, "%H:%M") + "-" + format_utc(*latest, "%H:%M") + "Z";
}

// Normalizes the bounds, frames a sampling grid and its projected map, and then wraps an all-zero
// field whose only colour is transparent, so the image shows the basemap, the subtitles and the
// haloed flash markers. Each failing stage (bounds, projection, renderer grid, field) returns its
// own LightningError, and nothing is drawn here.
tl::expected<vr::MapRenderRequest, LightningError> build_lightning_map_request(const GlmLightningRenderRequest& request,
                                                                               const CollectedGlmFlashes& collected,
                                                                               std::span<const GlmFlash> in_domain) {
  // bounds is indexed as west, east, south, north, in the same order as request.bounds.
  auto bounds = normalized_bounds(request.bounds[0], request.bounds[1], request.bounds[2], request.bounds[3]);
  if (!bounds) return tl::unexpected(bounds.error());
  // Wrapping both edges loses a whole turn ([-180,180] and [0,360] would become 180 to 180, no
  // width): the whole circle, read from the bounds as given, is drawn from -180 to 180.
  const bool whole_circle = vr::box_is_whole_circle(request.bounds[0], request.bounds[1]);
  const double west = whole_circle ? -180.0 : (*bounds)[0];
  const double east = whole_circle ? 180.0 : (*bounds)[1];
  const double south = (*bounds)[2], north = (*bounds)[3];

  // The frame grid, its projected map and the map's projection.
  LightningFrameGrid grid = lightning_frame_grid(west, east, south, north);
  const double center_lon = box_center_longitude(west, east);
  // The frame aspect follows the requested canvas size, so the projection is planned to fill that
  // canvas.
  const vr::MapFrameAspect aspect = vr::map_frame_aspect_ratio_for_mode_with_chrome_scale(
      vr::ProductVisualMode::OverlayAnalysis, request.width, request.height, false, true, vr::ChromeScale::automatic());
  const vr::ProjectedMapOptions options =
      lightning_map_options(grid, vr::GeographicBounds{west, east, south, north}, center_lon, aspect.ratio);
  auto map = vr::build_projected_map_with_options(grid.latitudes, grid.longitudes, options);
  if (!map) return tl::unexpected(LightningError::message(std::string(vr::to_string(map.error()))));
  constexpr std::size_t n = kLightningGridSide;
  // grid is moved only here, after lightning_map_options and build_projected_map_with_options have
  // finished reading its vectors; moving it earlier would leave them empty.
  auto renderer_grid = vr::request::LatLonGrid::make(n, n, std::move(grid.latitudes), std::move(grid.longitudes));
  if (!renderer_grid) return tl::unexpected(LightningError::render(renderer_grid.error()));
  auto field =
      vr::request::Field2D::make(kFieldName, "flashes", std::move(*renderer_grid), std::vector<float>(n * n, 0.0f));
  if (!field) return tl::unexpected(LightningError::render(field.error()));

  // Latest collected flash: the window's end and the markers' reference.
  std::optional<UtcTime> latest = collected.last_time;
  // Without a recorded collection end, the newest in-domain flash serves; with neither, the
  // reference falls back to the current time.
  if (!latest) {
    for (const GlmFlash& flash : in_domain)
      if (!latest || *latest < flash.time_utc) latest = flash.time_utc;
  }
  // Marker ages are measured from this reference. The subtitle's end instead falls back to
  // last_scan_start, so the two can differ when last_time is missing.
  const UtcTime reference = latest.value_or(UtcTime::now());

  // With one transparent colour over the range 0 to 1 and a threshold of 0.5, the all-zero field
  // paints nothing.
  vr::DiscreteColorScale scale;
  scale.levels = {0.0, 1.0};
  scale.colors = {vr::Rgba{0, 0, 0, 0}};
  scale.threshold = 0.5;

  vr::MapRenderRequest out;
  out.field = std::move(*field);
  out.color_scale = vr::ColorScale::discrete(std::move(scale));
  out.show_colorbar = false;
  out.apply_projected_map(*map);
  out.title = kTitle;
  out.subtitle_left =
      request.domain_label + " | " +
      lightning_window_text(collected.last_time ? collected.last_time : collected.last_scan_start, in_domain);
  // The count is of in-domain flashes, and the maximum age is printed with no decimals.
  out.subtitle_right = std::to_string(in_domain.size()) +
                       " flashes | recency <= " + text::format_float_fixed(request.max_age_min, 0) + " min";
  out.width = request.width;
  out.height = request.height;
  out.chrome_scale = vr::ChromeScale::automatic(1500, 1300, 1.0f, 2.4f);
  out.supersample_factor = 2;
  out.sharpen = true;
  // Each overlay becomes a halo-and-marker pair, so there are twice as many projected markers as
  // overlays.
  out.projected_markers =
      with_dark_halo(lightning_point_overlays(in_domain, reference, map->projector, request.max_age_min));
  return out;
}

// Runs the whole product in order: check the data folder, collect the flashes, keep those inside
// the box, make the stamped output folder, build the map request, save the PNG, write the JSON of
// the drawn flashes, and report. The first failure returns at once, so the PNG can already exist
// when the JSON write fails. Each stage's time goes into timing.
tl::expected<GlmLightningRenderReport, LightningError> render_glm_lightning_map(
    const GlmLightningRenderRequest& request) {
  const Clock::time_point started = Clock::now();
  GlmLightningTiming timing;

  // 2. The folder (any existing path passes; a file fails in the collection).
  std::error_code ec;
  const fs::file_status status = fs::status(request.data_dir, ec);
  // Only a failed status call, a missing path or an unknown status is refused here; any other
  // existing path, including a plain file, goes on to collect_glm_flashes.
  if (ec || status.type() == fs::file_type::not_found || status.type() == fs::file_type::none)
    return detail::message_error<detail::LightningMessage::DataDirNotFound>(request.data_dir.string());

  // 3.-4. The flashes, and those inside the box.
  const Clock::time_point ingest_started = Clock::now();
  auto collected = collect_glm_flashes(request.data_dir);
  if (!collected) return tl::unexpected(collected.error());
  timing.ingest_ms = velmora_core::numeric::elapsed_ms(ingest_started);
  // Flashes are filtered against the raw request bounds, not the normalized ones that the map
  // request uses.
  const vr::GeographicBounds box{request.bounds[0], request.bounds[1], request.bounds[2], request.bounds[3]};
  std::vector<GlmFlash> in_domain = flashes_in_bounds(collected->flashes, box);

  // 5.-6. The output folder.
  const UtcTime stamp_time = collected->last_time.value_or(collected->last_scan_start.value_or(UtcTime::now()));
  const fs::path folder = request.out_dir / "lightning" / lightning_domain_slug(request.domain) /
                          format_utc(stamp_time, "%Y%m%dT%H%MZ") / "raw";
  // create_directories reports no error when the folder already exists, so a rerun reuses it.
  fs::create_directories(folder, ec);
  if (ec)
    return detail::message_error<detail::LightningMessage::CreateFolder>(folder.string(),
                                                                         velmora_io::os_error_text(ec));
  const fs::path png_path = folder / kLightningPngName;
  const fs::path json_path = folder / kLightningJsonName;

  // 7.-9. The map request.
  const Clock::time_point request_started = Clock::now();
  auto map = build_lightning_map_request(request, *collected, in_domain);
  if (!map) return tl::unexpected(map.error());
  timing.render_request_ms = velmora_core::numeric::elapsed_ms(request_started);

  // 10. The image.
  const Clock::time_point render_started = Clock::now();
  const vr::PngOptions png_options{request.high_speed_png ? vr::PngCompression::Fast : vr::PngCompression::Default};
  auto saved = vr::MapRenderer::save_png_profile_with_options_and_style(*map, png_path, png_options,
                                                                        vr::StaticPlotStyle::from_env());
  if (!saved) return tl::unexpected(LightningError::render(saved.error()));
  timing.render_ms = velmora_core::numeric::elapsed_ms(render_started);

  // 11. The flashes drawn, as JSON.
  const Clock::time_point json_started = Clock::now();
  GlmLightningDataArtifact artifact;
  artifact.domain = request.domain;
  artifact.domain_label = request.domain_label;
  artifact.bounds = request.bounds;
  // The time window and the total count cover every collected flash, not only those inside the
  // box.
  artifact.time_window = {collected->first_time, collected->last_time};
  artifact.flash_count_total = collected->flashes.size();
  artifact.flash_count_in_domain = in_domain.size();
  // in_domain is moved only after build_lightning_map_request has drawn from it; the counts below
  // are read from the artifact for the same reason.
  artifact.flashes = std::move(in_domain);
  auto json_text = velmora_core::json::write_text(artifact, velmora_core::json::Writer::Style::Pretty);
  if (!json_text) return tl::unexpected(LightningError::message(json_text.error().to_string()));
  // The JSON goes through atomic_write_bytes, and a failure is turned into a LightningError by
  // io_error.
  if (auto written = velmora_io::atomic_write_bytes(json_path, std::string_view(*json_text)); !written)
    return tl::unexpected(io_error(written.error()));
  timing.write_json_ms = velmora_core::numeric::elapsed_ms(json_started);

  GlmLightningRenderReport report;
  report.domain = request.domain;
  report.domain_label = request.domain_label;
  report.bounds = request.bounds;
  report.png_path = png_path;
  report.data_json_path = json_path;
  report.flash_count_total = artifact.flash_count_total;
  report.flash_count_in_domain = artifact.flash_count_in_domain;
  report.flash_count_drawn = artifact.flash_count_in_domain;
  report.n_files = collected->n_files;
  report.time_window = artifact.time_window;
  report.data_dir = request.data_dir;
  report.timing = timing;
  // total_ms runs from the very start, so it also covers the folder check and the folder creation,
  // which no stage timer measures.
  report.timing.total_ms = velmora_core::numeric::elapsed_ms(started);
  // collected is not read after this point, so its skipped list can be moved out.
  report.skipped_files = std::move(collected->skipped);
  return report;
}

}  // namespace velmora_lightning

namespace velmora_core::json {

using namespace velmora_lightning;

// Each field pairs a JSON key with a member. The spec is a function-local static, built once on
// the first call and shared by every later encode.
const RecordSpec<GlmFlash>& Codec<GlmFlash>::spec() {
  using R = GlmFlash;
  static const RecordSpec<R> s{"GlmFlash",
                               {
                                   field("lat", &R::lat),
                                   field("lon", &R::lon),
                                   field("energy_j", &R::energy_j),
                                   field("area_m2", &R::area_m2),
                                   field("time_utc", &R::time_utc),
                                   field("source_file", &R::source_file),
                               }};
  return s;
}

const RecordSpec<GlmSkippedFile>& Codec<GlmSkippedFile>::spec() {
  using R = GlmSkippedFile;
  static const RecordSpec<R> s{"GlmSkippedFile", {field("file", &R::file), field("reason", &R::reason)}};
  return s;
}

const RecordSpec<GlmTimeWindow>& Codec<GlmTimeWindow>::spec() {
  using R = GlmTimeWindow;
  static const RecordSpec<R> s{"GlmTimeWindow", {field("first", &R::first), field("last", &R::last)}};
  return s;
}

const RecordSpec<GlmLightningTiming>& Codec<GlmLightningTiming>::spec() {
  using R = GlmLightningTiming;
  static const RecordSpec<R> s{"GlmLightningTiming",
                               {
                                   field("ingest_ms", &R::ingest_ms),
                                   field("render_request_ms", &R::render_request_ms),
                                   field("render_ms", &R::render_ms),
                                   field("write_json_ms", &R::write_json_ms),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

// The report spec also carries "ok", which render_glm_lightning_map never assigns, so it is
// written with whatever value the report type gives it.
const RecordSpec<GlmLightningRenderReport>& Codec<GlmLightningRenderReport>::spec() {
  using R = GlmLightningRenderReport;
  static const RecordSpec<R> s{"GlmLightningRenderReport",
                               {
                                   field("ok", &R::ok),
                                   field("domain", &R::domain),
                                   field("domain_label", &R::domain_label),
                                   field("bounds", &R::bounds),
                                   field("png_path", &R::png_path),
                                   field("data_json_path", &R::data_json_path),
                                   field("flash_count_total", &R::flash_count_total),
                                   field("flash_count_in_domain", &R::flash_count_in_domain),
                                   field("flash_count_drawn", &R::flash_count_drawn),
                                   field("n_files", &R::n_files),
                                   field("time_window", &R::time_window),
                                   field("data_dir", &R::data_dir),
                                   field("timing", &R::timing),
                                   field("skipped_files", &R::skipped_files),
                               }};
  return s;
}

// flashes is written through the GlmFlash spec above, and time_window through the GlmTimeWindow
// spec.
const RecordSpec<GlmLightningDataArtifact>& Codec<GlmLightningDataArtifact>::spec() {
  using R = GlmLightningDataArtifact;
  static const RecordSpec<R> s{"GlmLightningDataArtifact",
                               {
                                   field("domain", &R::domain),
                                   field("domain_label", &R::domain_label),
                                   field("bounds", &R::bounds),
                                   field("time_window", &R::time_window),
                                   field("flash_count_total", &R::flash_count_total),
                                   field("flash_count_in_domain", &R::flash_count_in_domain),
                                   field("flashes", &R::flashes),
                               }};
  return s;
}

}  // namespace velmora_core::json

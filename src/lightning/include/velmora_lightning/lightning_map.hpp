#pragma once
// The GLM lightning map: every flash of a folder of GLM files, those inside a box drawn as
// plus-sign markers coloured by age (markers.hpp) on a Lambert conformal map of the box (a wide
// box on the frame the map lanes draw it in, see lightning_box_is_wide), and beside the image a
// JSON file of the flashes drawn. Output folder:
//   {out_dir}/lightning/{slug}/{stamp}/raw/glm_flashes.png and glm_flashes.json
// where slug is the domain trimmed, every character other than an ASCII letter, digit or "-"
// as "_", letters lower-cased, "_" trimmed at both ends (an empty slug drops the folder), and
// stamp is the latest collected flash (without one the latest scan read, a quiet folder's time;
// the current time without either) as "%Y%m%dT%H%MZ".
//
// The box is read as given: a flash is inside when south <= latitude <= north and its
// longitude lies on the eastward arc from west to east (across 180 degrees when west lies east
// of east), every longitude for a box 359 degrees wide or more (so -180 to 180 is the globe).
// The map's frame is a 48 x 48 grid over the box (its columns over the eastward arc, 360
// degrees for the globe), centred on the arc's middle (0 for the globe).
//
// Each marker is drawn over a dark one slightly larger, so the white of the newest flashes reads
// on the map's white background.
//
// The window text of the subtitle is "{earliest}-{latest}Z" in %H:%M, where latest is the
// collection's last flash (its latest scan start when it holds none) and earliest the first
// flash inside the box (latest when none); a window whose two ends fall on different UTC days
// gives both dates, "{earliest} to {latest}" in "%Y-%m-%d %H:%MZ". The markers are aged against
// latest.
//
// Both files reach their names whole: the PNG through the renderer's atomic save, the JSON
// encoded in memory and stored by the atomic write, so a failed run leaves the files of an
// earlier run as they were.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/json.hpp"
#include "velmora_core/utc_time.hpp"
#include "velmora_lightning/error.hpp"
#include "velmora_lightning/glm.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/map/request.hpp"

namespace velmora_lightning {

inline constexpr const char* kLightningPngName = "glm_flashes.png";
inline constexpr const char* kLightningJsonName = "glm_flashes.json";
inline constexpr std::size_t kLightningGridSide = 48;

struct GlmLightningRenderRequest {
  std::filesystem::path data_dir;
  std::string domain;
  std::string domain_label;
  std::filesystem::path out_dir;
  std::array<double, 4> bounds{};  // west, east, south, north in degrees
  double max_age_min = 30.0;
  std::uint32_t width = 1500;
  std::uint32_t height = 1300;
  bool high_speed_png = false;
};

struct GlmTimeWindow {
  std::optional<velmora_core::UtcTime> first;
  std::optional<velmora_core::UtcTime> last;
};

struct GlmLightningTiming {
  unsigned __int128 ingest_ms = 0;
  unsigned __int128 render_request_ms = 0;
  unsigned __int128 render_ms = 0;
  unsigned __int128 write_json_ms = 0;
  unsigned __int128 total_ms = 0;
};

struct GlmLightningRenderReport {
  bool ok = true;
  std::string domain;
  std::string domain_label;
  std::array<double, 4> bounds{};
  std::filesystem::path png_path;
  std::filesystem::path data_json_path;
  std::uint64_t flash_count_total = 0;
  std::uint64_t flash_count_in_domain = 0;
  std::uint64_t flash_count_drawn = 0;
  std::uint64_t n_files = 0;
  GlmTimeWindow time_window;
  std::filesystem::path data_dir;
  GlmLightningTiming timing;
  // The folder's .nc files that gave no flash to the map, each with why (unreadable, a copy of a
  // scan already read, past the file limit, in another subfolder), then the folders not searched
  // (collect_glm_flashes).
  std::vector<GlmSkippedFile> skipped_files;
};

// The content of glm_flashes.json.
struct GlmLightningDataArtifact {
  std::string domain;
  std::string domain_label;
  std::array<double, 4> bounds{};
  GlmTimeWindow time_window;
  std::uint64_t flash_count_total = 0;
  std::uint64_t flash_count_in_domain = 0;
  std::vector<GlmFlash> flashes;
};

// The output folder's slug of a domain text (see the top of this file).
std::string lightning_domain_slug(std::string_view domain);

// The 48 x 48 frame grid of a box: latitudes and longitudes row by row (see the top of this
// file).
struct LightningFrameGrid {
  std::vector<float> latitudes;
  std::vector<float> longitudes;
};
LightningFrameGrid lightning_frame_grid(double west, double east, double south, double north);

// Whether a box is too wide for the lightning map's Lambert cone (standard parallels 30 and 60 on
// the box's centre): a near-global box (latitude span >= 100 and longitude span >= 300), or one
// whose frame in that cone would hold the cone's pole, where the cone would show the globe as a
// wedge round it (velmora_presentation::cone_frame_holds_pole; a half circle or a box reaching a
// pole, such as [-180, 0, -90, 90] or [-180, 0, 0, 80]), or whose frame in the same cone mirrored
// into the south would hold the south pole (such as [-120, -30, -90, -20]), which the northern
// cone spreads without bound. Such a box is framed as the map lanes
// frame it (velmora_presentation::plan_projected_map for a latitude/longitude grid): plate carree,
// or polar stereographic for a box poleward of 55 degrees, with the basemap of its extent.
bool lightning_box_is_wide(const velmora_render::GeographicBounds& box);

// The subtitle's window text: "12:01-12:29Z"; "04-06 23:59Z to 04-07 00:00Z" across days of one
// year; "2020-12-31 to 2021-01-01" across years; or "no flashes in domain" without any time.
std::string lightning_window_text(std::optional<velmora_core::UtcTime> last_collected,
                                  std::span<const GlmFlash> in_domain);

// The map request of the flashes inside the box (already kept), as the run builds it.
tl::expected<velmora_render::MapRenderRequest, LightningError> build_lightning_map_request(
    const GlmLightningRenderRequest& request, const CollectedGlmFlashes& collected,
    std::span<const GlmFlash> in_domain);

tl::expected<GlmLightningRenderReport, LightningError> render_glm_lightning_map(
    const GlmLightningRenderRequest& request);

}  // namespace velmora_lightning

namespace velmora_core::json {

// Flashes as JSON objects: lat, lon, energy_j and area_m2 (null when absent), time_utc,
// source_file.
template <>
struct Codec<velmora_lightning::GlmFlash> : RecordCodec<velmora_lightning::GlmFlash> {
  static const RecordSpec<velmora_lightning::GlmFlash>& spec();
};
template <>
struct Codec<velmora_lightning::GlmSkippedFile> : RecordCodec<velmora_lightning::GlmSkippedFile> {
  static const RecordSpec<velmora_lightning::GlmSkippedFile>& spec();
};
template <>
struct Codec<velmora_lightning::GlmTimeWindow> : RecordCodec<velmora_lightning::GlmTimeWindow> {
  static const RecordSpec<velmora_lightning::GlmTimeWindow>& spec();
};
template <>
struct Codec<velmora_lightning::GlmLightningTiming> : RecordCodec<velmora_lightning::GlmLightningTiming> {
  static const RecordSpec<velmora_lightning::GlmLightningTiming>& spec();
};
template <>
struct Codec<velmora_lightning::GlmLightningRenderReport> : RecordCodec<velmora_lightning::GlmLightningRenderReport> {
  static const RecordSpec<velmora_lightning::GlmLightningRenderReport>& spec();
};
template <>
struct Codec<velmora_lightning::GlmLightningDataArtifact> : RecordCodec<velmora_lightning::GlmLightningDataArtifact> {
  static const RecordSpec<velmora_lightning::GlmLightningDataArtifact>& spec();
};

}  // namespace velmora_core::json

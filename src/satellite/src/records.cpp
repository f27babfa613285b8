/*
 * Builds the source-file record for one downloaded archive object and gives each satellite
 * request, overlay, artifact, source-file and sequence record the list of external names that the
 * generic JSON codec pairs with its members. goes_source_file resolves the object's URL from
 * bucket and key and copies the rest of the record straight from the download. Each
 * Codec<T>::spec() builds its RecordSpec once, as a function-local static that C++ initializes on
 * the first call, and every later call returns a reference to that same table. Each name string
 * repeats its member's name exactly. The codec only sees the strings, because member pointers
 * carry no names, so renaming a member leaves its external key unchanged unless the string is
 * edited too.
 */
#include "velmora_satellite/records.hpp"

#include "velmora_core/json_path.hpp"
#include "velmora_core/utc_time_json.hpp"
#include "velmora_render/map/request_json.hpp"
#include "velmora_satellite/records_json.hpp"

namespace velmora_satellite {

// A failure from object_url is passed through unchanged, so no record exists for an object whose
// URL cannot be formed. Otherwise the aggregate is filled positionally as key, url, size,
// last-modified time, local path and cache flag. Reordering GoesSourceFile's members would
// silently misassign these values wherever neighbouring types convert.
tl::expected<GoesSourceFile, SatelliteError> goes_source_file(std::string_view bucket, const DownloadedObject& object) {
  auto url = object_url(bucket, object.object.key);
  if (!url) return tl::unexpected(url.error());
  // The resolved URL is moved out of the expected, since it is not used again here.
  return GoesSourceFile{object.object.key,           std::move(*url), object.object.size,
                        object.object.last_modified, object.path,     object.cache_hit};
}

}  // namespace velmora_satellite

namespace velmora_core::json {

using namespace velmora_satellite;

// Covers the whole batch request. render_product reads width, height, bounds, auto_bounds, domain,
// domain_label, glm_max_age_min and png_compression from it. When auto_bounds is false, bounds is
// used as given. png_compression values 0 to 2 select a PNG compression level, and any larger
// value falls back to the default.
const RecordSpec<GoesSatelliteBatchRequest>& Codec<GoesSatelliteBatchRequest>::spec() {
  using R = GoesSatelliteBatchRequest;
  static const RecordSpec<R> s{"GoesSatelliteBatchRequest",
                               {
                                   field("satellite", &R::satellite),
                                   field("abi_product", &R::abi_product),
                                   field("domain", &R::domain),
                                   field("domain_label", &R::domain_label),
                                   field("out_dir", &R::out_dir),
                                   field("cache_dir", &R::cache_dir),
                                   field("products", &R::products),
                                   field("abi_sector", &R::abi_sector),
                                   field("skip_scan_id", &R::skip_scan_id),
                                   field("bounds", &R::bounds),
                                   field("retry_sleep_ms", &R::retry_sleep_ms),
                                   field("glm_fetch_count", &R::glm_fetch_count),
                                   field("glm_max_age_min", &R::glm_max_age_min),
                                   field("sequence_count", &R::sequence_count),
                                   field("width", &R::width),
                                   field("height", &R::height),
                                   field("scan_lookback_hours", &R::scan_lookback_hours),
                                   field("discovery_retries", &R::discovery_retries),
                                   field("glm_lookback_hours", &R::glm_lookback_hours),
                                   field("sequence_gif_delay_ms", &R::sequence_gif_delay_ms),
                                   field("use_cache", &R::use_cache),
                                   field("download_glm", &R::download_glm),
                                   field("auto_bounds", &R::auto_bounds),
                                   field("allow_high_resolution_full_disk", &R::allow_high_resolution_full_disk),
                                   field("sequence_gif", &R::sequence_gif),
                                   field("png_compression", &R::png_compression),
                               }};
  // The reference stays valid for the program's lifetime because the table is static.
  return s;
}

// render_product fills these fields. overlay_type is always "image", coordinates are the four
// corners in the order north-west, north-east, south-east, south-west, opacity is 0.78, and
// timestamp is the scan start.
const RecordSpec<GoesImageOverlay>& Codec<GoesImageOverlay>::spec() {
  using R = GoesImageOverlay;
  static const RecordSpec<R> s{"GoesImageOverlay",
                               {
                                   field("overlay_type", &R::overlay_type),
                                   field("bounds", &R::bounds),
                                   field("coordinates", &R::coordinates),
                                   field("opacity", &R::opacity),
                                   field("timestamp", &R::timestamp),
                               }};
  return s;
}

// render_product sets every one of these fields. kind is one of "abi_native_fixed_grid",
// "abi_single_band", "glm_overlay_rgb" or "abi_rgb_composite". band is assigned only for
// single-band products. Both scan_time_utc and product_time_utc receive the scan start. timing_ms
// is the elapsed render time.
const RecordSpec<GoesSatelliteArtifact>& Codec<GoesSatelliteArtifact>::spec() {
  using R = GoesSatelliteArtifact;
  static const RecordSpec<R> s{"GoesSatelliteArtifact",
                               {
                                   field("product", &R::product),
                                   field("title", &R::title),
                                   field("kind", &R::kind),
                                   field("band", &R::band),
                                   field("satellite", &R::satellite),
                                   field("scan_time_utc", &R::scan_time_utc),
                                   field("product_time_utc", &R::product_time_utc),
                                   field("domain", &R::domain),
                                   field("domain_label", &R::domain_label),
                                   field("bounds", &R::bounds),
                                   field("resolution", &R::resolution),
                                   field("png_path", &R::png_path),
                                   field("source_keys", &R::source_keys),
                                   field("generated_at_utc", &R::generated_at_utc),
                                   field("mapbox_overlay", &R::mapbox_overlay),
                                   field("timing_ms", &R::timing_ms),
                               }};
  return s;
}

// Field order here matches the positional order goes_source_file uses to build the record, which
// keeps the two easy to check against each other.
const RecordSpec<GoesSourceFile>& Codec<GoesSourceFile>::spec() {
  using R = GoesSourceFile;
  static const RecordSpec<R> s{"GoesSourceFile",
                               {
                                   field("key", &R::key),
                                   field("url", &R::url),
                                   field("size_bytes", &R::size_bytes),
                                   field("last_modified", &R::last_modified),
                                   field("local_path", &R::local_path),
                                   field("cache_hit", &R::cache_hit),
                               }};
  return s;
}

// Unlike the batch request, the area is given as four separate west, east, south and north numbers
// rather than one bounds array. The frame range is set either by start_time_utc and end_time_utc
// or by latest_count, and separate worker counts are given for downloading and for rendering.
const RecordSpec<GoesNativeSequenceRequest>& Codec<GoesNativeSequenceRequest>::spec() {
  using R = GoesNativeSequenceRequest;
  static const RecordSpec<R> s{"GoesNativeSequenceRequest",
                               {
                                   field("satellite", &R::satellite),
                                   field("abi_product", &R::abi_product),
                                   field("sector", &R::sector),
                                   field("product", &R::product),
                                   field("domain_slug", &R::domain_slug),
                                   field("domain_label", &R::domain_label),
                                   field("west", &R::west),
                                   field("east", &R::east),
                                   field("south", &R::south),
                                   field("north", &R::north),
                                   field("start_time_utc", &R::start_time_utc),
                                   field("end_time_utc", &R::end_time_utc),
                                   field("latest_count", &R::latest_count),
                                   field("scan_lookback_hours", &R::scan_lookback_hours),
                                   field("min_step_minutes", &R::min_step_minutes),
                                   field("downsample", &R::downsample),
                                   field("max_width", &R::max_width),
                                   field("max_height", &R::max_height),
                                   field("download_workers", &R::download_workers),
                                   field("render_workers", &R::render_workers),
                                   field("discovery_retries", &R::discovery_retries),
                                   field("retry_sleep_ms", &R::retry_sleep_ms),
                                   field("use_cache", &R::use_cache),
                                   field("png_compression", &R::png_compression),
                                   field("out_dir", &R::out_dir),
                                   field("cache_dir", &R::cache_dir),
                               }};
  return s;
}

// Each frame records its own scan identifier, start and end times, output size, the width and
// height of the source crop in pixels, the channel files it used, and separate download and render
// timings in milliseconds.
const RecordSpec<GoesNativeSequenceFrame>& Codec<GoesNativeSequenceFrame>::spec() {
  using R = GoesNativeSequenceFrame;
  static const RecordSpec<R> s{"GoesNativeSequenceFrame",
                               {
                                   field("product", &R::product),
                                   field("kind", &R::kind),
                                   field("band", &R::band),
                                   field("satellite", &R::satellite),
                                   field("scan_id", &R::scan_id),
                                   field("scan_time_utc", &R::scan_time_utc),
                                   field("scan_end_time_utc", &R::scan_end_time_utc),
                                   field("domain", &R::domain),
                                   field("domain_label", &R::domain_label),
                                   field("bounds", &R::bounds),
                                   field("png_path", &R::png_path),
                                   field("width", &R::width),
                                   field("height", &R::height),
                                   field("source_crop_width_px", &R::source_crop_width_px),
                                   field("source_crop_height_px", &R::source_crop_height_px),
                                   field("source_keys", &R::source_keys),
                                   field("channel_files", &R::channel_files),
                                   field("download_ms", &R::download_ms),
                                   field("render_ms", &R::render_ms),
                               }};
  return s;
}

}  // namespace velmora_core::json

#pragma once
// Download locations of model files.
//
// build_grib_url gives where one model file lives on one data source: a URL on a
// public data service (base address from endpoints.hpp plus a fixed path), a locator
// of a local forecast archive ("aifs-inference://..." or "earth2-archive://..."), or
// the unsupported marker "unsupported://{source slug}/{model slug}" when the source
// does not carry the model (a success value, not an error).
//
// resolve_urls gives the ordered download candidates over the sources the catalogue
// lists for the model, each with its .idx URL where the source publishes one.
//
// Both are pure functions of the request and the endpoint settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ids.hpp"
#include "velmora_models/model_error.hpp"

namespace velmora_models {

using velmora_core::ModelRunRequest;
using velmora_core::ResolvedUrl;

inline constexpr std::string_view kUnsupportedMarkerPrefix = "unsupported://";
inline constexpr std::string_view kAifsInferenceLocatorPrefix = "aifs-inference://";
inline constexpr std::string_view kEarth2ArchiveLocatorPrefix = "earth2-archive://";

// Canonical form of a product token: Unicode White_Space trimmed from both ends,
// ASCII A-Z lower-cased, and each " ", "-" and "." replaced by "_" ("/" and "_" stay;
// runs are not collapsed). " PGRB2.0P25 " gives "pgrb2_0p25".
std::string normalize_token(std::string_view token);

// True for a build_grib_url result that is the unsupported marker.
bool is_unsupported_marker(std::string_view text) noexcept;

// Location of the request's file on one source, the unsupported marker, or an
// UnsupportedProduct / UnsupportedForecastHour error. Each model's gates (source,
// forecast hour, token) run in that model's own order; the first that fails decides.
tl::expected<std::string, ModelError> build_grib_url(velmora_core::SourceId source, const ModelRunRequest& request);

// Ordered download candidates of the request: one per catalogue source that carries
// the file, sorted stably by source priority. When none carries it: the error of the
// earliest listed source, or UnsupportedProduct with the request's product text as
// given when every source gave the marker.
tl::expected<std::vector<ResolvedUrl>, ModelError> resolve_urls(const ModelRunRequest& request);

// Whether the request's product token names one of its model's files. build_grib_url reads
// some tokens leniently: hrrr reads a token off its table as the surface file ("banana" gives
// wrfsfc), and the ensemble and multi-domain branches (gefs, aigefs, hgefs, hiresw, href, sref,
// nbm) fill in what a token leaves out, so that any text gives some file. This asks the stricter
// question that a caller naming a product means: hrrr's table; for those branches, at least one
// word they read (a file family, member, statistic or domain; for hiresw its variant); for the
// other models, that no source's table refuses the token (aifs: the open-data server's table).
// An empty token names nothing.
bool names_model_product(const ModelRunRequest& request);

// The model's products as a request names them, for messages ("sfc, prs, nat, subh").
std::string_view product_names_text(velmora_core::ModelId model) noexcept;

// "unsupported product '{product}' for model '{slug}'; its products: {product_names_text}".
std::string unknown_model_product_text(velmora_core::ModelId model, std::string_view product);

// Valid time of a WRF archive file: the cycle date advanced by (cycle hour + forecast
// hour) / 24 days, one day at a time on the Gregorian calendar, and the valid hour
// (cycle hour + forecast hour) modulo 24. Absent when a date text met on the way is not
// 8 ASCII digits.
struct WrfValidTime {
  std::string date_yyyymmdd;
  std::uint8_t hour_utc = 0;
  bool operator==(const WrfValidTime&) const = default;
};
std::optional<WrfValidTime> wrf_valid_time(std::string_view cycle_date, std::uint8_t cycle_hour,
                                           std::uint16_t forecast_hour);

}  // namespace velmora_models

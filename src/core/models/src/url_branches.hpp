#pragma once
// Shared pieces of the per-model URL branches: the request context with its
// placeholders, the unsupported marker, token segments, and one function per branch.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "models_text.hpp"
#include "velmora_models/endpoints.hpp"
#include "velmora_models/urls.hpp"

namespace velmora_models::detail {

using velmora_core::ModelId;
using velmora_core::SourceId;
using UrlResult = tl::expected<std::string, ModelError>;

// One build_grib_url call: the source, the request and its normalized token.
struct UrlContext {
  SourceId source;
  const ModelRunRequest& request;
  std::string token;  // normalize_token(request.product)

  ModelId model() const { return request.model; }
  const std::string& date() const { return request.cycle.date_yyyymmdd(); }
  std::uint8_t cycle_hour() const { return request.cycle.hour_utc(); }
  std::uint16_t forecast_hour() const { return request.forecast_hour; }

  // {HH}: cycle hour, 2 digits.
  std::string hh() const { return padded(cycle_hour(), 2); }
  // {FF}: forecast hour, at least 2 digits.
  std::string ff() const { return padded(forecast_hour(), 2); }
  // {FFF}: forecast hour, at least 3 digits.
  std::string fff() const { return padded(forecast_hour(), 3); }
  // {F}: forecast hour without leading zeros.
  std::string f() const { return std::to_string(forecast_hour()); }

  // The unsupported marker of this source and model.
  std::string marker() const;
  // The base address of a role followed by a path, or the role's setting error.
  static UrlResult url(EndpointRole role, std::string_view path);

  // Errors carrying this request's model, cycle and forecast hour.
  ModelError unsupported_product() const;  // with the normalized token
  ModelError unsupported_forecast_hour(std::string reason) const;
};

// Whether the catalogue lists the request's forecast hour among those `model` publishes
// for the request's cycle hour (aifs on the ECMWF server follows ecmwf-open-data).
bool publishes_hour(const UrlContext& ctx, ModelId model);

// The normalized token cut at every "_" and "/"; empty pieces are kept (they match
// nothing).
std::vector<std::string_view> segments(std::string_view token);

// The leftmost segment equal to one of `words`, or an empty view when none is.
std::string_view first_segment_in(const std::vector<std::string_view>& parts,
                                  std::initializer_list<std::string_view> words);

// A token part placed into a URL path as it stands: bytes outside the URL
// unreserved set (A-Z a-z 0-9 - . _ ~) are percent-encoded, so a product token
// cannot add a query, a fragment or a control character to the request. Tokens
// made of letters, digits and "_" are unchanged.
std::string path_safe(std::string_view text);

inline bool contains(std::string_view token, std::string_view text) {
  return token.find(text) != std::string_view::npos;
}

// The file word of an hrrr token ("wrfsfc", "wrfprs", "wrfnat", "wrfsubh"), or none for a token
// off the table (which the branch reads as the surface file).
std::optional<std::string_view> hrrr_file_word(std::string_view token);

// gec00, geavg, gespr or gep followed by two digits.
bool is_gefs_member(std::string_view part);

// The hiresw variant text of a token: the token before its first "/", with each "__" made
// "_" in one left-to-right pass.
std::string hiresw_variant_text(std::string_view token);

// Branches of the NOAA directory layouts.
UrlResult hrrr_url(const UrlContext& ctx);  // hrrr and hrrr-ak
UrlResult gfs_url(const UrlContext& ctx);
UrlResult gdas_url(const UrlContext& ctx);
UrlResult aigfs_url(const UrlContext& ctx);
UrlResult rap_url(const UrlContext& ctx);
UrlResult nam_url(const UrlContext& ctx);
UrlResult rtma_urma_url(const UrlContext& ctx);  // rtma and urma
UrlResult rrfs_a_url(const UrlContext& ctx);
UrlResult rrfs_public_url(const UrlContext& ctx);
UrlResult rrfs_firewx_url(const UrlContext& ctx);

// Branches of the ensemble and multi-domain models, whose tokens are read segment by
// segment.
UrlResult gefs_url(const UrlContext& ctx);
UrlResult aigefs_hgefs_url(const UrlContext& ctx);  // aigefs and hgefs
UrlResult hiresw_url(const UrlContext& ctx);
UrlResult href_url(const UrlContext& ctx);
UrlResult sref_url(const UrlContext& ctx);
UrlResult nbm_url(const UrlContext& ctx);
UrlResult refs_url(const UrlContext& ctx);

// ECMWF open data, AIFS (also its local archives) and WRF on the GDEX file server.
UrlResult ecmwf_open_data_url(const UrlContext& ctx);
UrlResult aifs_url(const UrlContext& ctx);
UrlResult wrf_url(const UrlContext& ctx);

}  // namespace velmora_models::detail

// Token normalization, the dispatch of build_grib_url over the models, and the
// ordered candidates of resolve_urls.

#include <algorithm>

#include "url_branches.hpp"
#include "velmora_core/text.hpp"
#include "velmora_models/catalogue.hpp"

namespace velmora_models {
namespace detail {

// Builds the marker text: kUnsupportedMarkerPrefix, then the slugged source, '/', and the slugged
// model. A branch returns this as a success value when its source has no layout for the model.
// resolve_urls detects it with is_unsupported_marker and skips that source, so the marker never
// reaches a caller as an address.
std::string UrlContext::marker() const {
  std::string text(kUnsupportedMarkerPrefix);
  text += velmora_core::slug(source);
  text += '/';
  text += velmora_core::slug(model());
  return text;
}

// Asks endpoint_base_url for the configured base of the role and appends path to it. If the lookup
// fails, that error is returned untouched. This is how an InvalidEndpointSetting error reaches
// resolve_urls.
UrlResult UrlContext::url(EndpointRole role, std::string_view path) {
  auto text = endpoint_base_url(role);
  if (text) *text += path;
  return text;
}

ModelError UrlContext::unsupported_product() const { return ModelError::unsupported_product(model(), token); }

// The reason text is moved into the error, together with the model, cycle hour and forecast hour
// of the request.
ModelError UrlContext::unsupported_forecast_hour(std::string reason) const {
  return ModelError::unsupported_forecast_hour(model(), cycle_hour(), forecast_hour(), std::move(reason));
}

// std::binary_search gives a correct answer only if supported_forecast_hours returns its hours in
// ascending order.
bool publishes_hour(const UrlContext& ctx, ModelId model) {
  const std::vector<std::uint16_t> hours = supported_forecast_hours(model, ctx.cycle_hour());
  return std::binary_search(hours.begin(), hours.end(), ctx.forecast_hour());
}

// Splits on every '_' and '/' and keeps empty pieces. For example, "a__b/" gives "a", "", "b", "",
// and an empty token gives one empty piece. The views point into token, so token must outlive the
// returned vector.
std::vector<std::string_view> segments(std::string_view token) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The loop runs to i == size inclusive so that the last piece, which has no separator after it,
  // is still pushed.
  for (std::size_t i = 0; i <= token.size(); ++i) {
    if (i == token.size() || token[i] == '_' || token[i] == '/') {
      parts.push_back(token.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Scans parts in token order, not in the order of words, and returns the first non-empty part
// found in words. It returns an empty view when nothing matches, which callers turn into a default
// with or_default.
std::string_view first_segment_in(const std::vector<std::string_view>& parts,
                                  std::initializer_list<std::string_view> words) {
  for (std::string_view part : parts) {
    if (!part.empty() && one_of(part, words)) return part;
  }
  return {};
}

// Percent-encodes every byte outside the unreserved set of letters, digits and "-._~", using
// uppercase hex. For example, '/' (0x2F) becomes "%2F" and a space becomes "%20". Bytes of 0x80
// and above are encoded one byte at a time.
std::string path_safe(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Reading the byte as unsigned keeps byte >> 4 within 0-15, so kHex is indexed in range even
    // for bytes above 0x7F.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace detail

std::string normalize_token(std::string_view token) {
  std::string text = velmora_core::text::ascii_lower(velmora_core::text::trim(token));
  for (char& c : text) {
    if (c == ' ' || c == '-' || c == '.') c = '_';
  }
  return text;
}

// Compares only the leading characters, so any text from UrlContext::marker passes, whatever
// source and model follow the prefix.
bool is_unsupported_marker(std::string_view text) noexcept {
  return text.size() >= kUnsupportedMarkerPrefix.size() &&
         text.substr(0, kUnsupportedMarkerPrefix.size()) == kUnsupportedMarkerPrefix;
}

// The product is normalized once into the context, and every branch reads ctx.token. hrrr and
// hrrr-ak share one branch, as do aigefs and hgefs, and rtma and urma. Each of those branches
// tells the two models apart through ctx.model().
tl::expected<std::string, ModelError> build_grib_url(velmora_core::SourceId source, const ModelRunRequest& request) {
  using velmora_core::ModelId;
  const detail::UrlContext ctx{source, request, normalize_token(request.product)};
  switch (request.model) {
    case ModelId::Hrrr:
    case ModelId::HrrrAk: return detail::hrrr_url(ctx);
    case ModelId::Gfs: return detail::gfs_url(ctx);
    case ModelId::Gdas: return detail::gdas_url(ctx);
    case ModelId::Gefs: return detail::gefs_url(ctx);
    case ModelId::Aigfs: return detail::aigfs_url(ctx);
    case ModelId::Aigefs:
    case ModelId::Hgefs: return detail::aigefs_hgefs_url(ctx);
    case ModelId::EcmwfOpenData: return detail::ecmwf_open_data_url(ctx);
    case ModelId::Aifs: return detail::aifs_url(ctx);
    case ModelId::Rap: return detail::rap_url(ctx);
    case ModelId::Nam: return detail::nam_url(ctx);
    case ModelId::Hiresw: return detail::hiresw_url(ctx);
    case ModelId::Href: return detail::href_url(ctx);
    case ModelId::Sref: return detail::sref_url(ctx);
    case ModelId::Rtma:
    case ModelId::Urma: return detail::rtma_urma_url(ctx);
    case ModelId::Nbm: return detail::nbm_url(ctx);
    case ModelId::RrfsA: return detail::rrfs_a_url(ctx);
    case ModelId::RrfsPublic: return detail::rrfs_public_url(ctx);
    case ModelId::Refs: return detail::refs_url(ctx);
    case ModelId::RrfsFireWx: return detail::rrfs_firewx_url(ctx);
    case ModelId::WrfGdex: return detail::wrf_url(ctx);
  }
  // Reached only for a model value that no case lists. Returning the marker makes resolve_urls
  // skip this source instead of failing.
  return ctx.marker();
}

// Tries every source of the model's spec in spec order. An InvalidEndpointSetting error aborts at
// once. Other branch errors are held, markers are skipped, and each built address becomes a
// candidate.
tl::expected<std::vector<ResolvedUrl>, ModelError> resolve_urls(const ModelRunRequest& request) {
  const ModelSpec& spec = model_spec(request.model);
  std::vector<ResolvedUrl> candidates;
  std::vector<ModelError> errors;
  for (const SourceSpec& entry : spec.sources) {
    auto built = build_grib_url(entry.source, request);
    if (!built) {
      // A setting that is not a usable address is a configuration error: report it rather
      // than leave the source out silently.
      if (built.error().kind() == ModelErrorKind::InvalidEndpointSetting)
        return tl::make_unexpected(std::move(built.error()));
      // Errors are held in source order. Only the first is reported, at the end, and only when no
      // source produced an address.
      errors.push_back(std::move(built.error()));
      continue;
    }
    if (is_unsupported_marker(*built)) continue;
    ResolvedUrl candidate;
    candidate.source = entry.source;
    candidate.grib_url = std::move(*built);
    // The index address is the GRIB address with ".idx" appended, and only for sources whose spec
    // entry sets idx_available.
    if (entry.idx_available) candidate.idx_url = candidate.grib_url + ".idx";
    candidates.push_back(std::move(candidate));
  }
  if (!candidates.empty()) {
    // Ascending source_priority puts the lowest value first. stable_sort keeps spec order among
    // sources of equal priority.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const ResolvedUrl& a, const ResolvedUrl& b) {
      return source_priority(request.model, a.source) < source_priority(request.model, b.source);
    });
    return candidates;
  }
  if (!errors.empty()) return tl::make_unexpected(std::move(errors.front()));
  // Reached when every source returned a marker. The error carries the product as the caller wrote
  // it, not the normalized token.
  return tl::make_unexpected(ModelError::unsupported_product(request.model, request.product));
}

}  // namespace velmora_models

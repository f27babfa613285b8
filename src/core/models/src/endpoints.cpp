/*
 * Resolves the base address of each remote data endpoint. A compile-time table gives each
 * EndpointRole a settings key and a built-in public base. endpoint_base_url prefers a non-empty
 * setting, which it trims, strips of trailing slashes and validates with is_base_address;
 * otherwise it returns the built-in base unchanged. bucket_base_url joins a bucket name onto that
 * result, and nomads_host reduces it to host and port.
 */
#include "velmora_models/endpoints.hpp"

#include <array>
#include <optional>

#include "velmora_core/enum_rows.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"

namespace velmora_models {
namespace {

using R = EndpointRole;

// Rows are looked up by the numeric value of EndpointRole, so each row's position must equal its
// role's value; the static_asserts below check that order at compile time.
constexpr std::array<EndpointSetting, kEndpointRoleCount> kEndpoints = {{
    {R::Nomads, "VELMORA_NOMADS_BASE_URL", "https://nomads.ncep.noaa.gov"},
    {R::HrrrBucket, "VELMORA_HRRR_BUCKET_BASE_URL", "https://noaa-hrrr-bdp-pds.s3.amazonaws.com"},
    {R::GfsBucket, "VELMORA_GFS_BUCKET_BASE_URL", "https://noaa-gfs-bdp-pds.s3.amazonaws.com"},
    {R::GefsBucket, "VELMORA_GEFS_BUCKET_BASE_URL", "https://noaa-gefs-pds.s3.amazonaws.com"},
    {R::RapBucket, "VELMORA_RAP_BUCKET_BASE_URL", "https://noaa-rap-pds.s3.amazonaws.com"},
    {R::NamBucket, "VELMORA_NAM_BUCKET_BASE_URL", "https://noaa-nam-pds.s3.amazonaws.com"},
    {R::NbmBucket, "VELMORA_NBM_BUCKET_BASE_URL", "https://noaa-nbm-grib2-pds.s3.amazonaws.com"},
    {R::RrfsBucket, "VELMORA_RRFS_BUCKET_BASE_URL", "https://noaa-rrfs-pds.s3.amazonaws.com"},
    {R::GoogleStorage, "VELMORA_GOOGLE_STORAGE_BASE_URL", "https://storage.googleapis.com"},
    {R::AzureHrrr, "VELMORA_AZURE_HRRR_BASE_URL", "https://noaahrrr.blob.core.windows.net"},
    {R::EcmwfOpenData, "VELMORA_ECMWF_OPEN_DATA_BASE_URL", "https://data.ecmwf.int"},
    {R::Ncei, "VELMORA_NCEI_BASE_URL", "https://www.ncei.noaa.gov"},
    {R::GdexFileServer, "VELMORA_GDEX_BASE_URL", "https://tds.gdex.ucar.edu"},
    // NOAA's GOES-R buckets noaa-goes16 .. noaa-goes19, one host per bucket.
    {R::GoesBucket, "VELMORA_GOES_BUCKET_BASE_URL", "https://{bucket}.s3.amazonaws.com"},
}};

static_assert(velmora_core::rows_follow_enum(kEndpoints, &EndpointSetting::role),
              "endpoint table must follow EndpointRole order");
// Pins GoesBucket as the last role, so adding a role requires revisiting this table and this
// check.
static_assert(static_cast<std::size_t>(R::GoesBucket) + 1 == kEndpointRoleCount);

// RFC 3986 characters of an authority (userinfo@host:port, IP literals in brackets) and of a
// path: unreserved, percent signs, sub-delimiters, ":" and "@"; "/" in paths only.
constexpr bool authority_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '%' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' ||
         c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@' || c == '[' || c == ']';
}

// http:// or https:// (any ASCII case), a non-empty authority, then nothing or a /prefix.
bool is_base_address(std::string_view base) {
  std::size_t scheme_end = 0;
  // substr clamps at the end of the string, so a base shorter than the scheme just fails the
  // comparison and does not throw.
  if (velmora_core::text::equals_ignore_ascii_case(base.substr(0, 7), "http://")) {
    scheme_end = 7;
  } else if (velmora_core::text::equals_ignore_ascii_case(base.substr(0, 8), "https://")) {
    scheme_end = 8;
  } else {
    return false;
  }
  const std::string_view rest = base.substr(scheme_end);
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  // A leading or trailing '@' means an empty userinfo or host, and a trailing ':' means an empty
  // port. These checks also guarantee that host_port below is non-empty, so its front() is valid.
  if (authority.empty() || authority.front() == '@' || authority.back() == '@' || authority.back() == ':') return false;
  for (char c : authority)
    if (!authority_char(c)) return false;
  // The last '@' separates userinfo from host, so an authority such as "user@:80" leaves host_port
  // ":80" and is refused.
  const std::size_t at = authority.rfind('@');
  const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host_port.front() == ':') return false;  // a port without a host
  // Path characters are the authority set plus '/', minus '[' and ']'. Neither '?' nor '#' is
  // allowed, so a base with a query or fragment is refused.
  for (char c : path)
    if (c != '/' && (!authority_char(c) || c == '[' || c == ']')) return false;
  return true;
}

}  // namespace

const EndpointSetting& endpoint_setting(EndpointRole role) noexcept {
  auto index = static_cast<std::size_t>(role);
  // An out-of-range role value falls back to row 0 instead of indexing past the array.
  return kEndpoints[index < kEndpoints.size() ? index : 0];
}

tl::expected<std::string, ModelError> endpoint_base_url(EndpointRole role) {
  const EndpointSetting& entry = endpoint_setting(role);
  // An unset setting, and one that is empty after trimming, both yield the built-in base without
  // validation; the GOES default therefore keeps its literal {bucket} placeholder.
  if (!velmora_core::settings::is_set(entry.setting)) return std::string(entry.public_base_url);
  const std::optional<std::string> value = velmora_core::settings::trimmed(entry.setting);
  if (!value) return tl::make_unexpected(ModelError::invalid_endpoint_setting(entry.setting, "is not valid UTF-8"));
  if (value->empty()) return std::string(entry.public_base_url);
  // All trailing slashes are removed, so the joins below add exactly one separator.
  std::string base = *value;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!is_base_address(base)) {
    return tl::make_unexpected(ModelError::invalid_endpoint_setting(
        entry.setting, "is not a base address of the form http://authority[/prefix] or https://authority[/prefix]"));
  }
  return base;
}

tl::expected<std::string, ModelError> bucket_base_url(EndpointRole role, std::string_view bucket) {
  auto base = endpoint_base_url(role);
  if (!base) return base;
  const std::string_view public_base = endpoint_setting(role).public_base_url;
  constexpr std::string_view kPlaceholder = "{bucket}";
  // '{' is not an allowed character, so an override can never equal the GOES default. Substitution
  // therefore happens only when no override is set.
  if (*base == public_base) {
    const auto at = public_base.find(kPlaceholder);
    if (at != std::string_view::npos) {
      return std::string(public_base.substr(0, at)) + std::string(bucket) +
             std::string(public_base.substr(at + kPlaceholder.size()));
    }
  }
  // With an override, the bucket becomes one more path segment: a base ending in "/mirror" with
  // bucket b gives ".../mirror/b".
  return *base + "/" + std::string(bucket);
}

std::string nomads_host() {
  const auto configured = endpoint_base_url(EndpointRole::Nomads);
  // An invalid setting is not an error here; the host of the built-in base is used instead.
  const std::string base =
      configured ? *configured : std::string(endpoint_setting(EndpointRole::Nomads).public_base_url);
  std::string_view rest = base;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest);
}

}  // namespace velmora_models

#include "velmora_models/endpoints.hpp"

#include <array>
#include <optional>

#include "velmora_core/settings.hpp"

namespace velmora_models {
namespace {

using R = EndpointRole;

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
}};

constexpr bool table_in_role_order() {
  for (std::size_t i = 0; i < kEndpoints.size(); ++i) {
    if (static_cast<std::size_t>(kEndpoints[i].role) != i) return false;
  }
  return true;
}
static_assert(table_in_role_order(), "endpoint table must follow EndpointRole order");
static_assert(static_cast<std::size_t>(R::GdexFileServer) + 1 == kEndpointRoleCount);

}  // namespace

const EndpointSetting& endpoint_setting(EndpointRole role) noexcept {
  auto index = static_cast<std::size_t>(role);
  return kEndpoints[index < kEndpoints.size() ? index : 0];
}

std::string endpoint_base_url(EndpointRole role) {
  const EndpointSetting& entry = endpoint_setting(role);
  std::optional<std::string> configured = velmora_core::settings::trimmed_nonempty(entry.setting);
  std::string base = configured ? *configured : std::string(entry.public_base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) base = std::string(entry.public_base_url);
  return base;
}

std::string nomads_host() {
  const std::string base = endpoint_base_url(EndpointRole::Nomads);
  std::string_view rest = base;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest);
}

}  // namespace velmora_models

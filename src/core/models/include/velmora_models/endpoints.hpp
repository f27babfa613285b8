#pragma once
// Base addresses of the data services that model files are downloaded from.
//
// Each endpoint role has one environment setting holding scheme://authority[/prefix]
// with no trailing "/". Unset, empty or blank gives the public service below. The
// setting is read at each use, so a test can point a role at
// http://127.0.0.1:PORT/prefix. A configured value is trimmed of white space and of
// trailing "/" characters. A value that is set but is not valid UTF-8, or is not
// http:// or https:// followed by an authority and an optional /prefix (no query,
// fragment, blank, control or non-ASCII character), is an error naming the setting:
// requests are never sent to the public service when the user asked for another.
//
// | role                | setting                            | public service                              |
// |---------------------|------------------------------------|---------------------------------------------|
// | Nomads              | VELMORA_NOMADS_BASE_URL            | https://nomads.ncep.noaa.gov                |
// | HrrrBucket          | VELMORA_HRRR_BUCKET_BASE_URL       | https://noaa-hrrr-bdp-pds.s3.amazonaws.com  |
// | GfsBucket           | VELMORA_GFS_BUCKET_BASE_URL        | https://noaa-gfs-bdp-pds.s3.amazonaws.com   |
// | GefsBucket          | VELMORA_GEFS_BUCKET_BASE_URL       | https://noaa-gefs-pds.s3.amazonaws.com      |
// | RapBucket           | VELMORA_RAP_BUCKET_BASE_URL        | https://noaa-rap-pds.s3.amazonaws.com       |
// | NamBucket           | VELMORA_NAM_BUCKET_BASE_URL        | https://noaa-nam-pds.s3.amazonaws.com       |
// | NbmBucket           | VELMORA_NBM_BUCKET_BASE_URL        | https://noaa-nbm-grib2-pds.s3.amazonaws.com |
// | RrfsBucket          | VELMORA_RRFS_BUCKET_BASE_URL       | https://noaa-rrfs-pds.s3.amazonaws.com      |
// | GoogleStorage       | VELMORA_GOOGLE_STORAGE_BASE_URL    | https://storage.googleapis.com              |
// | AzureHrrr           | VELMORA_AZURE_HRRR_BASE_URL        | https://noaahrrr.blob.core.windows.net      |
// | EcmwfOpenData       | VELMORA_ECMWF_OPEN_DATA_BASE_URL   | https://data.ecmwf.int                      |
// | Ncei                | VELMORA_NCEI_BASE_URL              | https://www.ncei.noaa.gov                   |
// | GdexFileServer      | VELMORA_GDEX_BASE_URL              | https://tds.gdex.ucar.edu                   |
// | GoesBucket          | VELMORA_GOES_BUCKET_BASE_URL       | https://{bucket}.s3.amazonaws.com           |
//
// The object-store bucket endpoints are virtual-hosted (the bucket is part of the host,
// so paths begin with the object key); the Google endpoint is path-style (paths begin
// with the bucket name); the Azure mirror keeps its container "hrrr" as the first path
// element. The GOES buckets are one role for all satellites: the public service names the
// bucket in its host ("{bucket}" above, virtual-hosted), while a configured base is path-style
// ({base}/{bucket}/...), as a local mirror serves it (bucket_base_url).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velmora_models/model_error.hpp"

namespace velmora_models {

enum class EndpointRole : std::uint8_t {
  Nomads = 0,
  HrrrBucket,
  GfsBucket,
  GefsBucket,
  RapBucket,
  NamBucket,
  NbmBucket,
  RrfsBucket,
  GoogleStorage,
  AzureHrrr,
  EcmwfOpenData,
  Ncei,
  GdexFileServer,
  GoesBucket,
};
inline constexpr std::size_t kEndpointRoleCount = 14;

struct EndpointSetting {
  EndpointRole role;
  std::string_view setting;          // environment variable name
  std::string_view public_base_url;  // value used when the setting is unset or empty
};

// The table above, in EndpointRole order.
const EndpointSetting& endpoint_setting(EndpointRole role) noexcept;

// The base address of a role: the setting's value (trailing "/" removed) or the
// public service; `InvalidEndpointSetting` when the setting is set but not usable.
tl::expected<std::string, ModelError> endpoint_base_url(EndpointRole role);

// The base address of one bucket of a role whose public service names the bucket in its host:
// "{setting}/{bucket}" when the setting is set (path-style), else the public service with
// "{bucket}" replaced. The bucket is used as given (callers pass checked bucket names).
tl::expected<std::string, ModelError> bucket_base_url(EndpointRole role, std::string_view bucket);

// Host of the NOMADS endpoint: the authority of its base address (host, and ":port"
// when the address names one; no user information). The download client treats any
// URL containing this text as a NOMADS URL (pacing, request log, rate-limit cool-down).
// While the NOMADS setting is not usable (no URL is built on it) this is the public
// service's host.
std::string nomads_host();

}  // namespace velmora_models

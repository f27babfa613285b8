// Endpoint base addresses: public services by default, one setting per role.

#include <gtest/gtest.h>

#include <set>

#include "env_guard.hpp"
#include "velmora_models/endpoints.hpp"
#include "velmora_models/urls.hpp"
#include "url_test_support.hpp"

namespace velmora_models {
namespace {

using testing::EnvGuard;

void unset_all(EnvGuard& env) {
  for (std::size_t i = 0; i < kEndpointRoleCount; ++i) {
    env.unset(std::string(endpoint_setting(static_cast<EndpointRole>(i)).setting));
  }
}

TEST(Endpoints, UnsetGivesThePublicServices) {
  EnvGuard env;
  unset_all(env);
  EXPECT_EQ(endpoint_base_url(EndpointRole::Nomads), "https://nomads.ncep.noaa.gov");
  EXPECT_EQ(nomads_host(), "nomads.ncep.noaa.gov");
  std::set<std::string> names;
  for (std::size_t i = 0; i < kEndpointRoleCount; ++i) {
    const auto role = static_cast<EndpointRole>(i);
    const EndpointSetting& entry = endpoint_setting(role);
    EXPECT_EQ(entry.role, role);
    EXPECT_EQ(endpoint_base_url(role), entry.public_base_url);
    EXPECT_EQ(entry.public_base_url.substr(0, 8), "https://");
    EXPECT_NE(entry.public_base_url.back(), '/');
    EXPECT_EQ(entry.setting.substr(0, 8), "VELMORA_");
    names.insert(std::string(entry.setting));
  }
  EXPECT_EQ(names.size(), kEndpointRoleCount);  // one setting per role
  auto url = build_grib_url(velmora_core::SourceId::Nomads,
                            testing::run_request(velmora_core::ModelId::Hrrr, "20240115", 12, 6, "sfc"));
  EXPECT_EQ(*url, "https://nomads.ncep.noaa.gov/pub/data/nccf/com/hrrr/prod/hrrr.20240115/conus/hrrr.t12z.wrfsfcf06.grib2");
}

TEST(Endpoints, EmptyOrBlankSettingGivesThePublicService) {
  EnvGuard env;
  env.set("VELMORA_GDEX_BASE_URL", "");
  EXPECT_EQ(endpoint_base_url(EndpointRole::GdexFileServer), "https://tds.gdex.ucar.edu");
  env.set("VELMORA_GDEX_BASE_URL", " \t ");
  EXPECT_EQ(endpoint_base_url(EndpointRole::GdexFileServer), "https://tds.gdex.ucar.edu");
  env.set("VELMORA_GDEX_BASE_URL", " http://127.0.0.1:9/g// ");
  EXPECT_EQ(endpoint_base_url(EndpointRole::GdexFileServer), "http://127.0.0.1:9/g");
}

TEST(Endpoints, SettingPointsARoleAtALoopbackPrefix) {
  EnvGuard env;
  env.set("VELMORA_NOMADS_BASE_URL", "http://127.0.0.1:8765/nomads/");
  EXPECT_EQ(endpoint_base_url(EndpointRole::Nomads), "http://127.0.0.1:8765/nomads");
  EXPECT_EQ(nomads_host(), "127.0.0.1:8765");
  auto url = build_grib_url(velmora_core::SourceId::Nomads,
                            testing::run_request(velmora_core::ModelId::Gfs, "20240115", 0, 0, "0p25"));
  EXPECT_EQ(*url, "http://127.0.0.1:8765/nomads/pub/data/nccf/com/gfs/prod/gfs.20240115/00/atmos/gfs.t00z.pgrb2.0p25.f000");
  // The NOMADS host appears in every URL built on the NOMADS endpoint.
  EXPECT_NE(url->find(nomads_host()), std::string::npos);
}

TEST(Endpoints, NomadsHostDropsUserInformation) {
  EnvGuard env;
  env.set("VELMORA_NOMADS_BASE_URL", "https://user:secret@mirror.example:8443/prefix");
  EXPECT_EQ(nomads_host(), "mirror.example:8443");
  env.set("VELMORA_NOMADS_BASE_URL", "https://mirror.example");
  EXPECT_EQ(nomads_host(), "mirror.example");
}

}  // namespace
}  // namespace velmora_models

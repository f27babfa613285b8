// Endpoint base addresses: public services by default, one setting per role.

#include <gtest/gtest.h>

#include <set>

#include "env_guard.hpp"
#include "url_test_support.hpp"
#include "velmora_models/endpoints.hpp"
#include "velmora_models/urls.hpp"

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
  EXPECT_EQ(*url,
            "https://nomads.ncep.noaa.gov/pub/data/nccf/com/hrrr/prod/hrrr.20240115/conus/hrrr.t12z.wrfsfcf06.grib2");
}

TEST(Endpoints, GoesBucketsAreVirtualHostedUnsetAndPathStyleWhenSet) {
  EnvGuard env;
  env.unset("VELMORA_GOES_BUCKET_BASE_URL");
  EXPECT_EQ(bucket_base_url(EndpointRole::GoesBucket, "noaa-goes19"), "https://noaa-goes19.s3.amazonaws.com");
  env.set("VELMORA_GOES_BUCKET_BASE_URL", " http://127.0.0.1:9/mirror/ ");
  EXPECT_EQ(bucket_base_url(EndpointRole::GoesBucket, "noaa-goes19"), "http://127.0.0.1:9/mirror/noaa-goes19");
  env.set("VELMORA_GOES_BUCKET_BASE_URL", "file:///x");
  EXPECT_FALSE(bucket_base_url(EndpointRole::GoesBucket, "noaa-goes19"));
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
  EXPECT_EQ(*url,
            "http://127.0.0.1:8765/nomads/pub/data/nccf/com/gfs/prod/gfs.20240115/00/atmos/gfs.t00z.pgrb2.0p25.f000");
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

namespace velmora_models {
namespace {

// A setting that is set but is not a usable base address is an error naming the variable, never
// the public service.
TEST(Endpoints, UnusableSettingIsAnErrorNamingTheVariable) {
  struct Case {
    const char* value;
    const char* expected;  // base address, or nullptr for the error
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:9/g", "http://127.0.0.1:9/g"},
      {"HTTPS://Mirror.Example:8443", "HTTPS://Mirror.Example:8443"},
      {"https://user:pw@[::1]:8443/a/b~c/%20/", "https://user:pw@[::1]:8443/a/b~c/%20"},
      {"not a url", nullptr},
      {"ftp://mirror.example", nullptr},
      {"mirror.example/data", nullptr},
      {"http://", nullptr},
      {"http:///data", nullptr},
      {"http://:8080", nullptr},
      {"http://h:", nullptr},
      {"http://user@", nullptr},
      {"http://h/a b", nullptr},
      {"http://h/x?q=1", nullptr},
      {"http://h/x#f", nullptr},
      {"http://h\t/x", nullptr},
      {"http://h/\xc3\xa9", nullptr},  // non-ASCII must be percent-encoded
      {"///", nullptr},
  };
  testing::EnvGuard env;
  for (const auto& c : cases) {
    env.set("VELMORA_NCEI_BASE_URL", c.value);
    const auto base = endpoint_base_url(EndpointRole::Ncei);
    if (c.expected) {
      ASSERT_TRUE(base) << c.value;
      EXPECT_EQ(*base, c.expected);
      continue;
    }
    ASSERT_FALSE(base) << c.value;
    EXPECT_EQ(to_string(base.error()),
              "endpoint setting 'VELMORA_NCEI_BASE_URL' is not a base address of the form "
              "http://authority[/prefix] or https://authority[/prefix]")
        << c.value;
  }
  env.set("VELMORA_NCEI_BASE_URL", "http://h\xff/x");
  ASSERT_FALSE(endpoint_base_url(EndpointRole::Ncei));
  EXPECT_EQ(to_string(endpoint_base_url(EndpointRole::Ncei).error()),
            "endpoint setting 'VELMORA_NCEI_BASE_URL' is not valid UTF-8");
  // The URL builders return it, and resolve_urls does not leave the source out quietly.
  const auto request = testing::run_request(velmora_core::ModelId::Gfs, "20240115", 0, 0, "0p25");
  auto built = build_grib_url(velmora_core::SourceId::Ncei, request);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind(), ModelErrorKind::InvalidEndpointSetting);
  auto resolved = resolve_urls(request);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().kind(), ModelErrorKind::InvalidEndpointSetting);
  // A bad NOMADS setting builds no NOMADS URL; the pacing host test stays on the public host.
  env.set("VELMORA_NOMADS_BASE_URL", "nomads");
  EXPECT_EQ(nomads_host(), "nomads.ncep.noaa.gov");
}

}  // namespace
}  // namespace velmora_models

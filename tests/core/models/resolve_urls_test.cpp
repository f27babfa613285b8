// resolve_urls: candidates in catalogue priority order, index URLs where the source
// publishes them, markers dropped, and which error wins when nothing resolves.

#include <gtest/gtest.h>

#include <memory>

#include "url_test_support.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_models/urls.hpp"

namespace velmora_models {
namespace {

using velmora_core::ModelId;
using velmora_core::ResolvedUrl;
using velmora_core::SourceId;

class ResolveUrls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { guard_ = testing::point_endpoints_at_test_hosts(); }
  static void TearDownTestSuite() { guard_.reset(); }
  static inline std::unique_ptr<testing::EnvGuard> guard_;
};

TEST_F(ResolveUrls, HrrrInPriorityOrderWithIndexes) {
  auto result = resolve_urls(testing::run_request(ModelId::Hrrr, "20240115", 12, 6, "sfc"));
  ASSERT_TRUE(result);
  const std::string key = "hrrr.20240115/conus/hrrr.t12z.wrfsfcf06.grib2";
  const std::vector<ResolvedUrl> expected = {
      {SourceId::Nomads, "https://nomads.test/pub/data/nccf/com/hrrr/prod/" + key,
       "https://nomads.test/pub/data/nccf/com/hrrr/prod/" + key + ".idx"},
      {SourceId::Aws, "https://hrrr.bucket.test/" + key, "https://hrrr.bucket.test/" + key + ".idx"},
      {SourceId::Google, "https://google.test/high-resolution-rapid-refresh/" + key,
       "https://google.test/high-resolution-rapid-refresh/" + key + ".idx"},
      {SourceId::Azure, "https://azure.test/hrrr/" + key, std::nullopt},
  };
  EXPECT_EQ(*result, expected);
}

TEST_F(ResolveUrls, GfsNceiHasNoIndex) {
  auto result = resolve_urls(testing::run_request(ModelId::Gfs, "20240115", 0, 0, "pgrb2.0p25"));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 4u);
  EXPECT_EQ((*result)[0].source, SourceId::Nomads);
  EXPECT_EQ((*result)[3].source, SourceId::Ncei);
  EXPECT_FALSE((*result)[3].idx_url);
  EXPECT_EQ((*result)[1].idx_url, (*result)[1].grib_url + ".idx");
}

TEST_F(ResolveUrls, FirstSourcesErrorWhenNothingResolves) {
  auto result = resolve_urls(testing::run_request(ModelId::Gfs, "20240115", 0, 0, "banana"));
  ASSERT_FALSE(result);
  EXPECT_EQ(to_string(result.error()), "unsupported product 'banana' for model 'gfs'");
  auto rap = resolve_urls(testing::run_request(ModelId::Rap, "20240115", 0, 30, "sfc"));
  ASSERT_FALSE(rap);
  EXPECT_EQ(rap.error().kind(), ModelErrorKind::UnsupportedForecastHour);
}

TEST_F(ResolveUrls, AifsOffCadenceGivesOnlyTheArchiveLocators) {
  auto result = resolve_urls(testing::run_request(ModelId::Aifs, "20240115", 0, 7, "oper"));
  ASSERT_TRUE(result);
  const std::vector<ResolvedUrl> expected = {
      {SourceId::AifsInference, "aifs-inference://aifs/20240115T00Z/lead007.nc", std::nullopt},
      {SourceId::Earth2Archive, "earth2-archive://aifs/20240115T00Z/lead007.nc", std::nullopt},
  };
  EXPECT_EQ(*result, expected);
}

TEST_F(ResolveUrls, AifsOnCadenceListsEcmwfFirst) {
  auto result = resolve_urls(testing::run_request(ModelId::Aifs, "20240115", 0, 6, "oper"));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 3u);
  EXPECT_EQ((*result)[0].grib_url,
            "https://ecmwf.test/forecasts/20240115/00z/aifs-single/0p25/oper/20240115000000-6h-oper-fc.grib2");
  EXPECT_FALSE((*result)[0].idx_url);
}

TEST_F(ResolveUrls, SingleSourceModels) {
  struct Case {
    ModelId model;
    const char* product;
    std::uint8_t cycle;
    std::uint16_t fh;
    SourceId source;
  };
  const Case cases[] = {
      {ModelId::EcmwfOpenData, "oper", 0, 0, SourceId::Ecmwf},
      {ModelId::WrfGdex, "d612005-hist2d", 3, 0, SourceId::Gdex},
      {ModelId::Refs, "mean-conus", 6, 1, SourceId::Aws},
      {ModelId::Sref, "ensprod/pgrb212/mean_3hrly", 3, 3, SourceId::Nomads},
  };
  for (const Case& c : cases) {
    auto result = resolve_urls(testing::run_request(c.model, "20240115", c.cycle, c.fh, c.product));
    ASSERT_TRUE(result) << velmora_core::slug(c.model);
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ((*result)[0].source, c.source);
    // Index URLs only where the catalogue says the source publishes them.
    EXPECT_EQ((*result)[0].idx_url.has_value(), c.source == SourceId::Aws || c.source == SourceId::Nomads);
  }
}

TEST_F(ResolveUrls, EveryCatalogueDefaultResolves) {
  // A model's default product always names one file at its first published hour.
  for (ModelId model : velmora_core::kAllModels) {
    SCOPED_TRACE(std::string(velmora_core::slug(model)));
    const ModelSpec& spec = model_spec(model);
    const std::uint8_t cycle = spec.cycle_hours_utc.front();
    const auto hours = supported_forecast_hours(model, cycle);
    ASSERT_FALSE(hours.empty());
    auto result =
        resolve_urls(testing::run_request(model, "20240115", cycle, hours.front(), std::string(spec.default_product)));
    ASSERT_TRUE(result) << to_string(result.error());
    EXPECT_EQ(result->size(), spec.sources.size());
  }
}

}  // namespace
}  // namespace velmora_models

// The file names our URLs end with agree with the names of real model files and
// inventories kept in the shared sample data.

#include <gtest/gtest.h>

#include <filesystem>

#include "url_test_support.hpp"
#include "velmora_models/urls.hpp"

namespace velmora_models {
namespace {

using velmora_core::ModelId;
using velmora_core::SourceId;

std::string basename(const std::string& url) { return url.substr(url.rfind('/') + 1); }

struct RealName {
  ModelId model;
  SourceId source;
  const char* date;
  std::uint8_t cycle_hour;
  std::uint16_t forecast_hour;
  const char* product;
  bool index;             // compare the .idx URL rather than the GRIB2 URL
  const char* data_file;  // under the shared data folder
  const char* stem;       // the real file's name up to the fixture's own suffix
  const char* url_name;   // the name our URL ends with
};

TEST(RealFileNames, UrlsNameTheFilesTheServicesPublish) {
  const RealName cases[] = {
      {ModelId::Hrrr, SourceId::Aws, "20231201", 0, 0, "sfc", true, "idx/hrrr.t00z.wrfsfcf00.grib2.idx",
       "hrrr.t00z.wrfsfcf00.grib2.idx", "hrrr.t00z.wrfsfcf00.grib2.idx"},
      {ModelId::Rap, SourceId::Nomads, "20231201", 0, 0, "awp130pgrb", true, "idx/rap.t00z.awp130pgrbf00.grib2.idx",
       "rap.t00z.awp130pgrbf00.grib2.idx", "rap.t00z.awp130pgrbf00.grib2.idx"},
      {ModelId::Hrrr, SourceId::Nomads, "20230722", 6, 1, "sfc", false,
       "grib2/gribberish/hrrr.t06z.wrfsfcf01-TMP.grib2", "hrrr.t06z.wrfsfcf01", "hrrr.t06z.wrfsfcf01.grib2"},
      {ModelId::Hrrr, SourceId::Google, "20230722", 0, 0, "prs", false,
       "grib2/gribberish/hrrr.t00z.wrfprsf00-template8.grib2", "hrrr.t00z.wrfprsf00", "hrrr.t00z.wrfprsf00.grib2"},
      {ModelId::Gfs, SourceId::Aws, "20230722", 12, 23, "pgrb2.0p25", false,
       "grib2/gribberish/gfs.t12z.pgrb2.0p25.f023-PV-TMP-missing.grib2", "gfs.t12z.pgrb2.0p25.f023",
       "gfs.t12z.pgrb2.0p25.f023"},
      {ModelId::Gdas, SourceId::Nomads, "20230722", 12, 0, "pgrb2.0p25", false,
       "grib2/grib-rs/gdas.t12z.pgrb2.0p25.f000.12", "gdas.t12z.pgrb2.0p25.f000", "gdas.t12z.pgrb2.0p25.f000"},
      {ModelId::EcmwfOpenData, SourceId::Ecmwf, "20250912", 12, 0, "oper", false,
       "grib2/grib-rs/20250912120000-0h-oper-fc.grib2.89", "20250912120000-0h-oper-fc.grib2",
       "20250912120000-0h-oper-fc.grib2"},
  };
  const std::filesystem::path data(VELMORA_SHARED_DATA);
  for (const RealName& c : cases) {
    SCOPED_TRACE(c.data_file);
    if (!std::filesystem::exists(data / c.data_file)) GTEST_SKIP() << "shared sample data not present";
    auto urls = resolve_urls(testing::run_request(c.model, c.date, c.cycle_hour, c.forecast_hour, c.product));
    ASSERT_TRUE(urls) << to_string(urls.error());
    const velmora_core::ResolvedUrl* candidate = nullptr;
    for (const auto& u : *urls) {
      if (u.source == c.source) candidate = &u;
    }
    ASSERT_NE(candidate, nullptr);
    const std::string url = c.index ? candidate->idx_url.value_or("") : candidate->grib_url;
    const std::string real = std::filesystem::path(c.data_file).filename().string();
    // Both names share the stem; the fixtures add their own suffix to it.
    EXPECT_EQ(basename(url).substr(0, std::string(c.stem).size()), c.stem);
    EXPECT_EQ(real.substr(0, std::string(c.stem).size()), c.stem);
    EXPECT_EQ(basename(url), c.url_name);
  }
}

}  // namespace
}  // namespace velmora_models

// The forecast-hour gates of the URL branches: for every cycle hour and forecast hour, a
// branch refuses the hour (UnsupportedForecastHour) exactly when the service does not
// publish it. The cadences are written out here from the services' published schedules.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "url_test_support.hpp"
#include "velmora_models/urls.hpp"

namespace velmora_models {
namespace {

using M = velmora_core::ModelId;
using S = velmora_core::SourceId;

bool ecmwf_step(unsigned cycle, unsigned fh) {
  if (cycle == 0 || cycle == 12) return (fh <= 144 && fh % 3 == 0) || (fh > 144 && fh <= 360 && fh % 6 == 0);
  if (cycle == 6 || cycle == 18) return fh <= 144 && fh % 3 == 0;
  return false;
}

struct GateCase {
  M model;
  S source;
  const char* product;
  std::function<bool(unsigned cycle, unsigned fh)> published;
};

TEST(ForecastHourGates, RefuseExactlyTheUnpublishedHours) {
  auto endpoints = testing::point_endpoints_at_test_hosts();
  const GateCase cases[] = {
      {M::Gdas, S::Nomads, "pgrb2", [](unsigned, unsigned fh) { return fh <= 9; }},
      {M::Gefs, S::Aws, "pgrb2ap5",
       [](unsigned, unsigned fh) { return (fh <= 240 && fh % 3 == 0) || (fh >= 246 && fh <= 384 && fh % 6 == 0); }},
      {M::Rap, S::Nomads, "prs", [](unsigned c, unsigned fh) { return fh <= (c % 6 == 3 ? 51u : 21u); }},
      {M::Href, S::Nomads, "ensprod", [](unsigned, unsigned fh) { return fh >= 1 && fh <= 48; }},
      {M::EcmwfOpenData, S::Ecmwf, "oper", ecmwf_step},
      {M::Aifs, S::Ecmwf, "oper", ecmwf_step},
  };
  for (const GateCase& c : cases) {
    for (unsigned cycle = 0; cycle < 24; ++cycle) {
      for (unsigned fh = 0; fh <= 400; ++fh) {
        const auto request = testing::run_request(c.model, "20240115", static_cast<std::uint8_t>(cycle),
                                                  static_cast<std::uint16_t>(fh), c.product);
        const auto url = build_grib_url(c.source, request);
        const bool refused = !url && url.error().kind() == ModelErrorKind::UnsupportedForecastHour;
        EXPECT_EQ(refused, !c.published(cycle, fh)) << velmora_core::slug(c.model) << " cycle " << cycle << " f" << fh;
      }
    }
  }
}

}  // namespace
}  // namespace velmora_models

// The capability document's request schemas name exactly the members their requests' readers
// accept: every declared member and every other name of one, nothing the reader does not read.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "capabilities.hpp"
#include "lightning_request.hpp"
#include "point_requests.hpp"
#include "prepare_data.hpp"
#include "render_maps_request.hpp"
#include "satellite_request.hpp"

namespace {

using namespace velmora_python;
namespace json = velmora_core::json;
using Names = std::set<std::string>;

// Collects into a set the member names the Codec spec of Request accepts, so comparing with a
// schema ignores order.
template <class Request>
Names accepted() {
  Names out;
  for (std::string_view key : json::detail::accepted_keys(json::Codec<Request>::spec())) out.emplace(key);
  return out;
}

// Collects the schema's names and fails the test, naming the member, for any entry whose
// description is empty.
Names keys(const std::map<std::string, std::string>& schema) {
  Names out;
  for (const auto& [name, description] : schema) {
    EXPECT_FALSE(description.empty()) << name;
    out.insert(name);
  }
  return out;
}

// Set equality fails both for a schema entry the reader would refuse and for an accepted name the
// schema leaves out.
TEST(CapabilitiesSchema, EachSchemaNamesEveryMemberItsReaderAccepts) {
  const CapabilityDocument document = agent_capabilities();
  EXPECT_EQ(keys(document.render_maps_request_schema), accepted<RenderMapsRequestJson>());
  EXPECT_EQ(keys(document.prepare_model_data_request_schema), accepted<PrepareModelDataRequestJson>());
  EXPECT_EQ(keys(document.sample_point_timeseries_request_schema), accepted<SamplePointTimeseriesRequestJson>());
  EXPECT_EQ(keys(document.render_goes_satellite_request_schema), accepted<RenderGoesSatelliteRequestJson>());
  EXPECT_EQ(keys(document.render_glm_lightning_request_schema), accepted<RenderGlmLightningRequestJson>());
}

// An alias's description has to read exactly "another name for" followed by its declared member.
TEST(CapabilitiesSchema, OtherNamesPointAtTheirMember) {
  const CapabilityDocument document = agent_capabilities();
  const auto& maps = document.render_maps_request_schema;
  EXPECT_EQ(maps.at("width"), "another name for output_width");
  EXPECT_EQ(maps.at("height"), "another name for output_height");
  EXPECT_EQ(maps.at("date"), "another name for date_yyyymmdd");
  EXPECT_EQ(maps.at("output_width"), "optional map width in pixels; default 1400");
  EXPECT_EQ(document.render_goes_satellite_request_schema.at("abi_sector"), "another name for sector");
  EXPECT_EQ(document.sample_point_timeseries_request_schema.at("fhour_end"), "another name for forecast_hour_end");
}

}  // namespace

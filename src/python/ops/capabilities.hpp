#pragma once
// The capability document: what this installation offers (entry points, commands, domain
// lookup, every model's facts and product lists, the request schemas), as a declared record
// written as pretty JSON with every object's members in ascending byte order.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_core/json.hpp"

namespace velmora_python {

// One model's facts and product lists.
struct CapabilityModel {
  std::string id;  // the model's slug
  std::vector<std::uint8_t> cycle_hours_utc;
  std::uint64_t max_forecast_hour = 0;
  std::string default_product;
  std::string default_render_product;
  std::string ensemble_mode;
  std::string runtime_family;
  std::vector<std::string> direct_recipes;
  std::vector<std::string> derived_recipes;
  std::vector<std::string> light_derived_recipes;  // the same for every model
  std::vector<std::string> heavy_derived_recipes;  // the same for every model
  std::vector<std::string> windowed_products;
};

struct CapabilityConsoleScript {
  std::vector<std::string> commands;
  std::string_view name = "velmora";
};

struct CapabilityEntrypoints {
  std::vector<CapabilityConsoleScript> console_scripts;
  std::vector<std::string> python;  // the module's functions with their arguments
};

struct CapabilityDomains {
  std::uint64_t count = 0;         // the built-in domains a request can pass (list-domains' rows)
  std::vector<std::string> kinds;  // the kinds of those domains
  std::string_view lookup = "pass domain=<slug> for any built-in bounded asset, or country=<iso/name> via domain";
};

struct CapabilityDocument {
  std::string_view agent_api = "velmora-agent-v1";
  std::string_view package = "velmora";
  std::string_view version;
  CapabilityEntrypoints entrypoints;
  CapabilityDomains domains;
  std::vector<CapabilityModel> models;  // in catalogue order
  // Each request field with the line that states its form and default.
  std::map<std::string, std::string> render_maps_request_schema;
  std::map<std::string, std::string> prepare_model_data_request_schema;
  std::map<std::string, std::string> sample_point_timeseries_request_schema;
  std::map<std::string, std::string> render_goes_satellite_request_schema;
  std::map<std::string, std::string> render_glm_lightning_request_schema;
};

CapabilityDocument agent_capabilities();

// The document's text, or RuntimeError when the JSON writer fails.
tl::expected<std::string, ModuleError> agent_capabilities_json_impl();

}  // namespace velmora_python

namespace velmora_core::json {
template <>
struct Codec<velmora_python::CapabilityModel> : RecordCodec<velmora_python::CapabilityModel> {
  static const RecordSpec<velmora_python::CapabilityModel>& spec();
};
template <>
struct Codec<velmora_python::CapabilityConsoleScript> : RecordCodec<velmora_python::CapabilityConsoleScript> {
  static const RecordSpec<velmora_python::CapabilityConsoleScript>& spec();
};
template <>
struct Codec<velmora_python::CapabilityEntrypoints> : RecordCodec<velmora_python::CapabilityEntrypoints> {
  static const RecordSpec<velmora_python::CapabilityEntrypoints>& spec();
};
template <>
struct Codec<velmora_python::CapabilityDomains> : RecordCodec<velmora_python::CapabilityDomains> {
  static const RecordSpec<velmora_python::CapabilityDomains>& spec();
};
template <>
struct Codec<velmora_python::CapabilityDocument> : RecordCodec<velmora_python::CapabilityDocument> {
  static const RecordSpec<velmora_python::CapabilityDocument>& spec();
};
}  // namespace velmora_core::json

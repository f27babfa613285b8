#include "capabilities.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "cli_program.hpp"
#include "product_catalogues.hpp"
#include "velmora_core/json.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_presentation/named_geometry.hpp"

namespace velmora_python {
namespace {

namespace json = velmora_core::json;

// One request field of a schema and the line that states its form and default.
using SchemaField = std::pair<std::string_view, std::string_view>;

constexpr std::string_view kCacheDirDescription =
    "optional shared fetch/decode cache; default velmora_outputs/cache, or VELMORA_CACHE_DIR when set";

constexpr std::array<SchemaField, 16> kRenderMapsSchema = {{
    {"model", "optional model id; default hrrr"},
    {"date_yyyymmdd", "YYYYMMDD, required"},
    {"cycle_utc", "optional integer UTC cycle; omitted means latest available for date/forecast_hour/source"},
    {"forecast_hour", "optional integer forecast hour; default 0"},
    {"source", "optional source id; default nomads"},
    {"domain", "optional built-in domain/country/metro slug; default conus"},
    {"domains", "optional list of built-in domain/country/metro slugs"},
    {"bounds", "optional [west,east,south,north] custom domain override"},
    {"products",
     "optional mixed product slugs; velmora routes to direct, derived, or model-supported windowed products"},
    {"direct_recipes", "optional explicit direct product slugs"},
    {"derived_recipes",
     "optional explicit derived product slugs; heavy ECAPE recipes route through the canonical derived_batch ECAPE "
     "path"},
    {"windowed_products",
     "optional explicit windowed product slugs; HRRR supports the full family, while the v0.5 cross-model GRIB path "
     "supports qpf_total"},
    {"ensemble",
     "optional AIFS/Earth2 direct-map selector: {selector:'member', member_index:N} or {selector:'stat', "
     "stat:'mean|std|min|max|p10|p50|p90'}; derived/windowed/probability products are not supported yet"},
    {"out_dir", "optional output directory"},
    {"cache_dir", kCacheDirDescription},
    {"place_label_density", "none, major, major-and-aux, or dense"},
}};

constexpr std::array<SchemaField, 9> kPrepareModelDataSchema = {{
    {"model", "optional model id; default hrrr"},
    {"date_yyyymmdd", "YYYYMMDD, required"},
    {"cycle_utc", "optional integer UTC cycle; omitted means latest available for date/forecast_hour/source"},
    {"forecast_hour", "optional integer forecast hour; default 0"},
    {"forecast_hours", "optional explicit forecast-hour list"},
    {"source", "optional source id; omitted means latest available source when cycle_utc is omitted"},
    {"products",
     "model map product slugs; velmora resolves plot-recipe fetch plans and caches the needed GRIB subset or file"},
    {"cache_dir", kCacheDirDescription},
    {"download_workers", "optional number of concurrent fetch/cache workers for full-run warming; default 1"},
}};

constexpr std::array<SchemaField, 8> kRenderGlmLightningSchema = {{
    {"domain", "optional built-in domain/country/metro slug; default california"},
    {"bounds", "optional [west,east,south,north] custom domain override"},
    {"label", "optional display label for custom domains"},
    {"data_dir",
     "folder containing OR_GLM-L2-LCFA_*.nc files; default VELMORA_GLM_DIR, ZJQ_GLM_DIR, or "
     "~/lightning-test/data/glm"},
    {"out_dir", "optional output directory"},
    {"width", "optional PNG width; default 1500"},
    {"height", "optional PNG height; default 1300"},
    {"max_age_min", "recency color-ramp upper bound; default 30"},
}};

constexpr std::array<SchemaField, 14> kRenderGoesSatelliteSchema = {{
    {"satellite", "GOES satellite id; default goes19"},
    {"abi_product", "NOAA ABI S3 product prefix; default ABI-L2-CMIPC"},
    {"sector", "optional sector shortcut: conus, full_disk, meso1, or meso2; maps to CMIPC/CMIPF/CMIPM1/CMIPM2"},
    {"domain", "optional built-in domain slug; default pacific_southwest"},
    {"bounds", "optional [west,east,south,north] custom domain override"},
    {"auto_bounds", "infer render bounds from the ABI fixed grid scene; useful for full-disk and mesoscale sectors"},
    {"allow_high_resolution_full_disk", "allow full-disk high-resolution visible channels such as C02; default false"},
    {"sequence_count", "optional count of latest complete ABI scans to render for one-minute mesoscale sequences"},
    {"sequence_gif", "write an animated GIF from sequence_count frames"},
    {"products",
     "optional list such as goes_geocolor, goes_glm_fed_geocolor, goes_fire_temperature_rgb, goes_abi_band_13"},
    {"cache_dir", "shared raw NetCDF cache; default velmora_outputs/cache, or VELMORA_CACHE_DIR"},
    {"out_dir", "optional artifact output directory"},
    {"scan_lookback_hours", "latest scan discovery lookback; default 6"},
    {"glm_fetch_count", "recent GLM files for overlay products; default 90"},
}};

constexpr std::array<SchemaField, 12> kSamplePointTimeseriesSchema = {{
    {"model", "optional model id; default hrrr"},
    {"date_yyyymmdd", "YYYYMMDD, required"},
    {"cycle_utc", "optional integer UTC cycle; omitted means latest available for date/forecast_hours/source"},
    {"source", "optional source id; default nomads"},
    {"lat", "point latitude in degrees; use with lon"},
    {"lon", "point longitude in degrees; use with lat"},
    {"forecast_hours", "optional explicit forecast-hour list; default range forecast_hour_start..forecast_hour_end"},
    {"forecast_hour_start", "optional range start; default 0"},
    {"forecast_hour_end", "optional range end; default 48"},
    {"variables",
     "optional variables; defaults to meteogram-ready T/Td/Tw/RH/wind/gust/QPF/cloud/MSLP/VPD/HDW/fire composite"},
    {"cache_dir", kCacheDirDescription},
    {"method", "nearest or inverse-distance-4; default nearest"},
}};

// The commands of the console script and the Python entry points, in their listed order.
constexpr std::array<std::string_view, 7> kConsoleCommands = {
    "capabilities",
    "list-domains",
    "prepare-data",
    "render-maps",
    "render-lightning",
    "render-satellite",
    "sample-point-timeseries",
};
constexpr std::array<std::string_view, 7> kPythonEntryPoints = {
    "velmora.agent_capabilities_json()",
    "velmora.list_domains_json(kind=None, limit=None)",
    "velmora.prepare_model_data_json(request_json)",
    "velmora.render_maps_json(request_json)",
    "velmora.render_glm_lightning_json(request_json)",
    "velmora.render_goes_satellite_json(request_json)",
    "velmora.sample_point_timeseries_json(request_json)",
};

// The domain kinds the document names (watch_area has no built-in entry yet).
constexpr std::array<std::string_view, 4> kDomainKinds = {"country", "region", "metro", "watch_area"};

template <std::size_t N>
json::Value schema(const std::array<SchemaField, N>& fields) {
  json::Value::Object object;
  for (const auto& [name, description] : fields) object[std::string(name)] = description;
  return object;
}

template <class Range>
json::Value text_array(const Range& items) {
  json::Value::Array array;
  for (const auto& item : items) array.emplace_back(std::string_view(item));
  return array;
}

json::Value model_entry(const velmora_models::ModelSpec& spec, const std::vector<std::string>& light,
                        const std::vector<std::string>& heavy) {
  json::Value::Object entry;
  json::Value::Array cycles;
  for (std::uint8_t hour : spec.cycle_hours_utc) cycles.emplace_back(static_cast<unsigned>(hour));
  entry["cycle_hours_utc"] = std::move(cycles);
  entry["default_product"] = spec.default_product;
  entry["default_render_product"] = default_render_product(spec.id);
  entry["derived_recipes"] = text_array(derived_recipe_slugs(spec.id));
  entry["direct_recipes"] = text_array(direct_recipe_slugs(spec.id));
  entry["ensemble_mode"] = velmora_models::to_string(spec.ensemble_mode);
  entry["heavy_derived_recipes"] = text_array(heavy);
  entry["id"] = velmora_core::slug(spec.id);
  entry["light_derived_recipes"] = text_array(light);
  entry["max_forecast_hour"] = static_cast<unsigned>(spec.max_forecast_hour);
  entry["runtime_family"] = velmora_models::to_string(spec.runtime_family);
  entry["windowed_products"] = text_array(windowed_product_slugs(spec.id));
  return entry;
}

}  // namespace

tl::expected<std::string, ModuleError> agent_capabilities_json_impl() {
  // The light and heavy derived lists are the same for every model.
  std::vector<std::string> light, heavy;
  for (const DerivedCatalogueEntry& recipe : derived_recipe_catalogue())
    (recipe.heavy ? heavy : light).push_back(recipe.slug);

  json::Value::Array models;
  for (const velmora_models::ModelSpec* spec : velmora_models::model_catalogue())
    models.push_back(model_entry(*spec, light, heavy));

  json::Value::Object console_script;
  console_script["commands"] = text_array(kConsoleCommands);
  console_script["name"] = "velmora";
  json::Value::Object entrypoints;
  entrypoints["console_scripts"] = json::Value::Array{json::Value(std::move(console_script))};
  entrypoints["python"] = text_array(kPythonEntryPoints);

  json::Value::Object domains;
  domains["count"] =
      json::Value(static_cast<std::uint64_t>(velmora_presentation::built_in_named_geometry_catalog().size()));
  domains["kinds"] = text_array(kDomainKinds);
  domains["lookup"] = "pass domain=<slug> for any built-in bounded asset, or country=<iso/name> via domain";

  json::Value::Object document;
  document["agent_api"] = "velmora-agent-v1";
  document["domains"] = std::move(domains);
  document["entrypoints"] = std::move(entrypoints);
  document["models"] = std::move(models);
  document["package"] = "velmora";
  document["prepare_model_data_request_schema"] = schema(kPrepareModelDataSchema);
  document["render_glm_lightning_request_schema"] = schema(kRenderGlmLightningSchema);
  document["render_goes_satellite_request_schema"] = schema(kRenderGoesSatelliteSchema);
  document["render_maps_request_schema"] = schema(kRenderMapsSchema);
  document["sample_point_timeseries_request_schema"] = schema(kSamplePointTimeseriesSchema);
  document["version"] = cli::kPackageVersion;

  json::Writer writer;
  writer.value(json::Value(std::move(document)));
  auto written = writer.finish();
  if (!written) return tl::unexpected(ModuleError::runtime_error(written.error().to_string()));
  return std::move(*written);
}

}  // namespace velmora_python

/*
 * Builds the capability document that tells a caller what this installation offers, then
 * serializes it. agent_capabilities() sorts the derived recipe catalogue into light and heavy
 * lists, counts the built-in geometry assets that have bounds, copies the listed domain kinds and
 * adds one entry per model. It also builds the five request schemas. Each schema starts from a
 * constant table of field descriptions, then gets the aliases declared in that request's JSON
 * codec. agent_capabilities_json_impl() writes the document with the sorted JSON writer and turns
 * a writer failure into a runtime ModuleError, using the Codec specs at the end of the file for
 * member names.
 */
#include "capabilities.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "cli_program.hpp"
#include "domains.hpp"
#include "lightning_request.hpp"
#include "point_requests.hpp"
#include "prepare_data.hpp"
#include "product_catalogues.hpp"
#include "render_maps_request.hpp"
#include "satellite_request.hpp"
#include "velmora_core/json.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_presentation/named_geometry.hpp"

namespace velmora_python {
namespace {

namespace json = velmora_core::json;

// One request field of a schema and the line that states its form and default. Each table below
// holds every member its request's reader declares (the other names the reader accepts are
// added from the reader itself, see `schema`).
using SchemaField = std::pair<std::string_view, std::string_view>;

// Shared by the render-maps, prepare-data and sample-point tables; the satellite table writes its
// own cache_dir line, so a change here does not reach it.
constexpr std::string_view kCacheDirDescription =
    "optional shared fetch/decode cache; default velmora_outputs/cache, or VELMORA_CACHE_DIR when set";

// Used by the render-maps, prepare-data and sample-point tables; the satellite table has its own
// use_cache wording for its raw NetCDF cache.
constexpr std::string_view kUseCacheDescription =
    "optional; false neither reads nor writes the fetch cache; default true";
// Every table with a no_cache row uses this line; the lightning table has no cache rows.
constexpr std::string_view kNoCacheDescription = "optional; true is use_cache false; default false";

// The array size must equal the row count, here 29. More rows fail to compile, but fewer rows
// leave trailing default pairs that schema() would still insert as entries. So adjust the size
// whenever a row is added or removed, in this table and in the ones below.
constexpr std::array<SchemaField, 29> kRenderMapsSchema = {{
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
    {"region", "optional built-in domain/country/metro slug, read when domain is absent"},
    {"use_cache", kUseCacheDescription},
    {"no_cache", kNoCacheDescription},
    {"source_mode",
     "optional canonical or fastest; default canonical (fastest lets native model fields stand in for computed "
     "derived fields)"},
    {"output_width", "optional map width in pixels; default 1400"},
    {"output_height", "optional map height in pixels; default 1100"},
    {"direct_product_overrides", "optional {native product: product to fetch instead} map of the direct lane"},
    {"surface_product_override", "optional native product the derived lane fetches its surface fields from"},
    {"pressure_product_override", "optional native product the derived lane fetches its pressure levels from"},
    {"allow_large_heavy_domain",
     "optional; true lets the heavy ECAPE recipes take a domain larger than VELMORA_MAX_HEAVY_CELLS grid cells; "
     "default false"},
    {"composites", "custom JSON composites: not implemented, a non-empty list is refused"},
    {"grid_overlays", "custom JSON grid overlays: not implemented, a non-empty list is refused"},
    {"domain_jobs", "optional number of domains drawn at once; default VELMORA_DOMAIN_JOBS, else 1"},
}};

// 11 rows; unlike render-maps, source has no fixed default here, and the extra forecast_hours and
// download_workers rows describe the prepare-data reader.
constexpr std::array<SchemaField, 11> kPrepareModelDataSchema = {{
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
    {"use_cache", kUseCacheDescription},
    {"no_cache", kNoCacheDescription},
}};

// 9 rows. The table has no model, date or cache rows because the lightning request reads local GLM
// files from data_dir.
constexpr std::array<SchemaField, 9> kRenderGlmLightningSchema = {{
    {"domain", "optional built-in domain/country/metro slug; default california"},
    {"bounds", "optional [west,east,south,north] custom domain override"},
    {"label", "optional display label for custom domains"},
    {"data_dir",
     "folder containing OR_GLM-L2-LCFA_*.nc files; default VELMORA_GLM_DIR, ZJQ_GLM_DIR, or "
     "~/lightning-test/data/glm"},
    {"out_dir", "optional output directory"},
    {"width", "optional PNG width; default 1500"},
    {"height", "optional PNG height; default 1300"},
    {"max_age_min", "recency color-ramp upper bound in minutes from 0; default 30"},
    {"high_speed_png", "optional; true writes the PNG with fast compression; default false"},
}};

// 29 rows, the same count as the render-maps table by coincidence; the two tables are independent,
// and each size must track its own row count.
constexpr std::array<SchemaField, 29> kRenderGoesSatelliteSchema = {{
    {"satellite", "GOES satellite id; default goes18"},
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
    {"label", "optional display label of the domain; default the domain's own"},
    {"width", "optional PNG width; default 1400"},
    {"height", "optional PNG height; default 1100"},
    {"discovery_retries", "optional count of further scan discovery attempts; default 2"},
    {"retry_sleep_ms", "optional pause between scan discovery attempts in milliseconds; default 20000"},
    {"use_cache", "optional; false neither reads nor writes the raw NetCDF cache; default true"},
    {"no_cache", kNoCacheDescription},
    {"download_glm", "optional; false fetches no GLM files for the overlay products; default true"},
    {"no_glm", "optional; true is download_glm false; default false"},
    {"glm_lookback_hours", "optional GLM file discovery lookback in hours; default 3"},
    {"glm_max_age_min", "optional flash age colour-ramp upper bound in minutes from 0; default 30"},
    {"high_speed_png", "optional; true is png_compression fast; default false"},
    {"png_compression", "optional default, fast, or fastest; default fast"},
    {"skip_scan_id", "optional scan id; when the newest scan has it the run ends skipped, writing nothing"},
    {"sequence_gif_delay_ms", "optional GIF frame delay in milliseconds; default 180"},
}};

// 15 rows. point is listed beside lat and lon because the reader takes either form.
constexpr std::array<SchemaField, 15> kSamplePointTimeseriesSchema = {{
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
    {"point", "optional {lat_deg, lon_deg} or [lat_deg, lon_deg]; read instead of lat and lon"},
    {"use_cache", kUseCacheDescription},
    {"no_cache", kNoCacheDescription},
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
// Kept in the same order as kConsoleCommands, so the entry at each index is the Python counterpart
// of the command at that index; both arrays are copied into the document unchanged.
constexpr std::array<std::string_view, 7> kPythonEntryPoints = {
    "velmora.agent_capabilities_json()",
    "velmora.list_domains_json(kind=None, limit=None)",
    "velmora.prepare_model_data_json(request_json)",
    "velmora.render_maps_json(request_json)",
    "velmora.render_glm_lightning_json(request_json)",
    "velmora.render_goes_satellite_json(request_json)",
    "velmora.sample_point_timeseries_json(request_json)",
};

// A schema: each request field with the line that states its form (a field listed twice keeps
// its last line), and each other name the request's reader accepts for a member with "another
// name for {member}".
template <class Request, std::size_t N>
std::map<std::string, std::string> schema(const std::array<SchemaField, N>& fields) {
  // std::map keeps one line per name and emits names in sorted order, whatever order the table
  // rows and aliases arrive in.
  std::map<std::string, std::string> out;
  // Table rows go in first; if a name appears twice in a table, the later row overwrites the
  // earlier one.
  for (const auto& [name, description] : fields) out[std::string(name)] = description;
  // Aliases come from the request type's own codec spec, so the schema lists every alias the
  // reader really accepts even when the table omits it. Because they are inserted after the table
  // rows, an alias that also has a table row ends up with "another name for {member}" instead of
  // the table's line.
  for (const auto& member : json::Codec<Request>::spec().fields)
    for (std::string_view alias : member.options.aliases)
      out[std::string(alias)] = "another name for " + std::string(member.name);
  // Returned by value; agent_capabilities() calls this once per schema on every call, so nothing
  // is cached between calls.
  return out;
}

// Turns a fixed array of string_views into owned strings, because the document's vectors hold
// std::string.
template <class Range>
std::vector<std::string> texts(const Range& items) {
  return std::vector<std::string>(std::begin(items), std::end(items));
}

// light and heavy are computed once by the caller and copied into every entry, since the split
// does not depend on the model. Everything else comes from the spec or from lookups keyed by
// spec.id.
CapabilityModel model_entry(const velmora_models::ModelSpec& spec, const std::vector<std::string>& light,
                            const std::vector<std::string>& heavy) {
  CapabilityModel entry;
  // Only the id is passed through slug(); the catalogue lookups below receive the raw spec.id, not
  // this slug.
  entry.id = velmora_core::slug(spec.id);
  // Copies element by element into the uint8_t vector the JSON record declares, whatever container
  // the spec holds the hours in.
  entry.cycle_hours_utc.assign(spec.cycle_hours_utc.begin(), spec.cycle_hours_utc.end());
  entry.max_forecast_hour = spec.max_forecast_hour;
  entry.default_product = spec.default_product;
  entry.default_render_product = default_render_product(spec.id);
  // Enum values become text through the models library's to_string, so the document carries their
  // names rather than numbers.
  entry.ensemble_mode = velmora_models::to_string(spec.ensemble_mode);
  entry.runtime_family = velmora_models::to_string(spec.runtime_family);
  entry.direct_recipes = direct_recipe_slugs(spec.id);
  entry.derived_recipes = derived_recipe_slugs(spec.id);
  entry.light_derived_recipes = light;
  entry.heavy_derived_recipes = heavy;
  entry.windowed_products = windowed_product_slugs(spec.id);
  return entry;
}

}  // namespace

// Rebuilt from the catalogues on every call. Nothing here depends on a request, so two calls in
// one run give equal documents.
CapabilityDocument agent_capabilities() {
  // The light and heavy derived lists are the same for every model.
  std::vector<std::string> light, heavy;
  // Each recipe lands in exactly one list, chosen by its heavy flag; within each list the
  // catalogue order is kept.
  for (const DerivedCatalogueEntry& recipe : derived_recipe_catalogue())
    (recipe.heavy ? heavy : light).push_back(recipe.slug);

  CapabilityDocument document;
  // version is a string_view, so kPackageVersion must outlive the document; a compile-time
  // constant does.
  document.version = cli::kPackageVersion;
  // A single console script entry; its name comes from the CapabilityConsoleScript default, and
  // only the command list is filled here.
  document.entrypoints.console_scripts = {CapabilityConsoleScript{texts(kConsoleCommands)}};
  document.entrypoints.python = texts(kPythonEntryPoints);
  // The domains are those a request can pass, as list-domains lists them: the bounded assets (a
  // route has no box), and the kinds they have (as list-domains names them to a kind it refuses).
  for (const velmora_presentation::NamedGeometryAsset& asset : velmora_presentation::built_in_named_geometry_catalog())
    if (asset.bounds()) ++document.domains.count;
  // Kinds are copied as owned strings in the order listed_domain_kinds() gives them, separately
  // from the asset count above.
  for (const std::string_view kind : listed_domain_kinds()) document.domains.kinds.emplace_back(kind);
  // One entry per catalogue element, in catalogue order, so the models array follows the
  // catalogue's ordering.
  for (const velmora_models::ModelSpec* spec : velmora_models::model_catalogue())
    document.models.push_back(model_entry(*spec, light, heavy));
  // Each call pairs a table with the request type whose codec supplies the aliases. Pairing a
  // table with the wrong type would silently mix one request's descriptions with another request's
  // alias names.
  document.render_maps_request_schema = schema<RenderMapsRequestJson>(kRenderMapsSchema);
  document.prepare_model_data_request_schema = schema<PrepareModelDataRequestJson>(kPrepareModelDataSchema);
  document.sample_point_timeseries_request_schema =
      schema<SamplePointTimeseriesRequestJson>(kSamplePointTimeseriesSchema);
  document.render_goes_satellite_request_schema = schema<RenderGoesSatelliteRequestJson>(kRenderGoesSatelliteSchema);
  document.render_glm_lightning_request_schema = schema<RenderGlmLightningRequestJson>(kRenderGlmLightningSchema);
  return document;
}

// Wraps agent_capabilities() for the Python binding; the only failure path is the JSON writer's
// own error.
tl::expected<std::string, ModuleError> agent_capabilities_json_impl() {
  // The sorted writer orders each object's members, so the output does not follow the declaration
  // order of the specs below.
  auto written = json::write_sorted(agent_capabilities());
  // The writer's error keeps only its text, carried as a RuntimeError-kind ModuleError.
  if (!written) return tl::unexpected(ModuleError::runtime_error(written.error().to_string()));
  // Moves the written text out instead of copying it.
  return std::move(*written);
}

}  // namespace velmora_python

namespace velmora_core::json {

namespace vpy = velmora_python;

// A function-local static, built once on first use; C++ runs that initialization once even when
// several threads call it. The strings given to field() are the JSON member names, so renaming one
// changes the document's keys without touching the C++ members.
const RecordSpec<vpy::CapabilityModel>& Codec<vpy::CapabilityModel>::spec() {
  using R = vpy::CapabilityModel;
  static const RecordSpec<R> s{"CapabilityModel",
                               {
                                   field("id", &R::id),
                                   field("cycle_hours_utc", &R::cycle_hours_utc),
                                   field("max_forecast_hour", &R::max_forecast_hour),
                                   field("default_product", &R::default_product),
                                   field("default_render_product", &R::default_render_product),
                                   field("ensemble_mode", &R::ensemble_mode),
                                   field("runtime_family", &R::runtime_family),
                                   field("direct_recipes", &R::direct_recipes),
                                   field("derived_recipes", &R::derived_recipes),
                                   field("light_derived_recipes", &R::light_derived_recipes),
                                   field("heavy_derived_recipes", &R::heavy_derived_recipes),
                                   field("windowed_products", &R::windowed_products),
                               }};
  return s;
}

const RecordSpec<vpy::CapabilityConsoleScript>& Codec<vpy::CapabilityConsoleScript>::spec() {
  using R = vpy::CapabilityConsoleScript;
  // name is a string_view field defaulting to the command name, so the document always states it
  // even though agent_capabilities() never sets it.
  static const RecordSpec<R> s{"CapabilityConsoleScript", {field("name", &R::name), field("commands", &R::commands)}};
  return s;
}

const RecordSpec<vpy::CapabilityEntrypoints>& Codec<vpy::CapabilityEntrypoints>::spec() {
  using R = vpy::CapabilityEntrypoints;
  static const RecordSpec<R> s{"CapabilityEntrypoints",
                               {field("console_scripts", &R::console_scripts), field("python", &R::python)}};
  return s;
}

const RecordSpec<vpy::CapabilityDomains>& Codec<vpy::CapabilityDomains>::spec() {
  using R = vpy::CapabilityDomains;
  // lookup is constant guidance text from the struct default, written beside the computed count
  // and kinds.
  static const RecordSpec<R> s{"CapabilityDomains",
                               {field("count", &R::count), field("kinds", &R::kinds), field("lookup", &R::lookup)}};
  return s;
}

const RecordSpec<vpy::CapabilityDocument>& Codec<vpy::CapabilityDocument>::spec() {
  using R = vpy::CapabilityDocument;
  // agent_api and package are struct defaults never assigned in agent_capabilities(), so they
  // appear in every document unchanged.
  static const RecordSpec<R> s{
      "CapabilityDocument",
      {
          field("agent_api", &R::agent_api),
          field("package", &R::package),
          field("version", &R::version),
          field("entrypoints", &R::entrypoints),
          field("domains", &R::domains),
          field("models", &R::models),
          field("render_maps_request_schema", &R::render_maps_request_schema),
          field("prepare_model_data_request_schema", &R::prepare_model_data_request_schema),
          field("sample_point_timeseries_request_schema", &R::sample_point_timeseries_request_schema),
          field("render_goes_satellite_request_schema", &R::render_goes_satellite_request_schema),
          field("render_glm_lightning_request_schema", &R::render_glm_lightning_request_schema),
      }};
  return s;
}

}  // namespace velmora_core::json

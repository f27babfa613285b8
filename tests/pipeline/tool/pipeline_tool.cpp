// pipeline_tool: loads execution plans for the Python tests and prints one JSON object.
//
//   load CACHE MODEL DATE HOUR FHOUR SOURCE [options]
//       builds the severe plan of that run and loads it through the fetch cache (the data
//       services are the ones the environment names, e.g. the loopback mirror)
//   decode CACHE MODEL DATE HOUR FHOUR SOURCE [options]
//       builds the severe plan and decodes local files in place of its downloads
//   resolve-hrrr DATE CYCLE_HOUR|- FHOUR SOURCE
//       resolve_hrrr_run: {"date", "hour", "source"} or {"error"}
//
// Options:
//   --surface-product P / --pressure-product P   product overrides of the severe plan
//   --native                                     also plan the native bundle of the hour
//   --no-cache                                   use_cache off
//   --junk-bytes                                 (load) every download's bytes replaced by "junk"
//   --surface FILE / --pressure FILE / --native-file FILE
//                                                (decode) the bytes of that family's key
//   --bytes-only                                 (decode) the fetched path names no file
//   --surface-failure TEXT / --pressure-failure TEXT
//                                                (decode) a fetch failure for that family's key
//
// Output: keys, fetched (product, from_cache, bytes, patterns, url), fetch_failures, fetch_calls,
// surface and pressure decodes (id, from_cache, path, nx/ny or levels), bundle_failures, pair.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "velmora_core/json.hpp"
#include "velmora_pipeline/decode.hpp"
#include "velmora_pipeline/lanes.hpp"
#include "velmora_pipeline/severe.hpp"

using namespace velmora_pipeline;
namespace json = velmora_core::json;

namespace {

// Reads the whole file as raw bytes. A path that cannot be opened gives an empty vector, not an
// error.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a JSON array of the strings, in list order.
json::Value strings(const std::vector<std::string>& list) {
  json::Value::Array out;
  for (const auto& s : list) out.emplace_back(s);
  return json::Value(std::move(out));
}

// Builds the printed object from the set. Fetch failures and bundle failures become objects keyed
// by native product and by bundle id. Two keys with the same product would overwrite each other's
// entry.
json::Value describe(const LoadedBundleSet& set, int fetch_calls) {
  json::Value out = json::Value::Object{};
  json::Value::Array keys;
  for (const auto& k : set.plan.fetch_keys()) {
    json::Value key = json::Value::Object{};
    key["product"] = k.native_product;
    key["source"] = std::string(velmora_core::slug(k.source));
    key["forecast_hour"] = static_cast<unsigned>(k.forecast_hour);
    keys.push_back(std::move(key));
  }
  out["keys"] = json::Value(std::move(keys));
  json::Value::Array fetched;
  for (const auto& [k, f] : set.fetched) {
    json::Value item = json::Value::Object{};
    item["product"] = k.native_product;
    item["from_cache"] = f.file.fetch_result.from_cache;
    item["bytes"] = static_cast<unsigned long long>(f.file.bytes.size());
    item["patterns"] = strings(f.file.fetch_request.variable_patterns);
    item["url"] = f.file.fetch_result.result.resolved_url;
    fetched.push_back(std::move(item));
  }
  out["fetched"] = json::Value(std::move(fetched));
  json::Value fetch_failures = json::Value::Object{};
  for (const auto& [k, text] : set.fetch_failures) fetch_failures[k.native_product] = text;
  out["fetch_failures"] = fetch_failures;
  out["fetch_calls"] = fetch_calls;

  json::Value::Array surface;
  for (const auto& [id, d] : set.surface_decodes) {
    json::Value item = json::Value::Object{};
    item["id"] = velmora_core::to_string(id);
    item["from_cache"] = d.from_cache;
    item["path"] = d.path.string();
    // True when the decode's path exists on disk at the moment the output is built.
    item["written"] = std::filesystem::exists(d.path);
    item["nx"] = static_cast<unsigned long long>(d.value.nx);
    item["ny"] = static_cast<unsigned long long>(d.value.ny);
    surface.push_back(std::move(item));
  }
  out["surface"] = json::Value(std::move(surface));
  json::Value::Array pressure;
  for (const auto& [id, d] : set.pressure_decodes) {
    json::Value item = json::Value::Object{};
    item["id"] = velmora_core::to_string(id);
    item["from_cache"] = d.from_cache;
    item["path"] = d.path.string();
    item["written"] = std::filesystem::exists(d.path);
    json::Value::Array levels;
    for (double l : d.value.pressure_levels_hpa) levels.emplace_back(l);
    item["levels_hpa"] = json::Value(std::move(levels));
    json::Value::Array optional;
    // Walks the member pointers of PressureFields' optional volumes. For each one set in this
    // decode, it emits the name at the same index.
    for (std::size_t i = 0; i < velmora_volumes::PressureFields::kOptionalVolumes.size(); ++i)
      if (d.value.*velmora_volumes::PressureFields::kOptionalVolumes[i])
        optional.emplace_back(std::string(velmora_volumes::kOptionalPressureFieldNames[i]));
    item["optional"] = json::Value(std::move(optional));
    pressure.push_back(std::move(item));
  }
  out["pressure"] = json::Value(std::move(pressure));
  json::Value failures = json::Value::Object{};
  for (const auto& [id, text] : set.bundle_failures) failures[velmora_core::to_string(id)] = text;
  out["bundle_failures"] = failures;
  // "ok" when require_surface_pressure_pair succeeds; otherwise the error text it returns.
  const auto pair = require_surface_pressure_pair(set);
  out["pair"] = pair ? std::string("ok") : pair.error();
  return out;
}

// Exit status 2 marks bad arguments.
int usage() {
  std::fprintf(stderr, "usage: pipeline_tool load|decode CACHE MODEL DATE HOUR FHOUR SOURCE [options]\n");
  return 2;
}

}  // namespace

// Takes argv[2] as the date, argv[3] as the cycle hour ("-" for none), argv[4] as the forecast
// hour and argv[5] as the source. atoi turns non-numeric text into 0. A resolution error is
// printed as JSON and still exits 0; only an unknown source gives the usage status.
int resolve(char** argv) {
  std::optional<std::uint8_t> hour;
  if (std::string(argv[3]) != "-") hour = static_cast<std::uint8_t>(std::atoi(argv[3]));
  const auto source = velmora_core::parse_source_id(argv[5]);
  if (!source) return usage();
  const auto run = resolve_hrrr_run(argv[2], hour, static_cast<std::uint16_t>(std::atoi(argv[4])), *source);
  json::Value out = json::Value::Object{};
  if (run) {
    out["date"] = run->cycle.date_yyyymmdd();
    out["hour"] = static_cast<unsigned>(run->cycle.hour_utc());
    out["source"] = std::string(velmora_core::slug(run->source));
  } else {
    out["error"] = to_string(run.error());
  }
  json::Writer w(json::Writer::Style::Compact);
  w.value(out);
  // If the writer fails, "{}" is printed instead.
  std::printf("%s\n", w.finish().value_or("{}").c_str());
  return 0;
}

int main(int argc, char** argv) {
  // resolve-hrrr is taken only with exactly five arguments after the program name. Any other count
  // falls through to load/decode parsing, which needs at least seven.
  if (argc == 6 && std::string(argv[1]) == "resolve-hrrr") return resolve(argv);
  if (argc < 8) return usage();
  const std::string command = argv[1];
  std::map<std::string, std::string> opt;
  // Options start after the seven positional arguments. The four flag names store "1". Any other
  // name, known or not, takes the next argument as its value. A valued option with nothing after
  // it is a usage error.
  for (int i = 8; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--native" || name == "--no-cache" || name == "--junk-bytes" || name == "--bytes-only") {
      opt[name] = "1";
    } else if (i + 1 < argc) {
      opt[name] = argv[++i];
    } else {
      return usage();
    }
  }
  const auto model = velmora_core::parse_model_id(argv[3]);
  const auto source = velmora_core::parse_source_id(argv[7]);
  const auto cycle = velmora_core::CycleSpec::make(argv[4], static_cast<std::uint8_t>(std::atoi(argv[5])));
  // Any unparsed model or source, or a cycle that CycleSpec::make rejects, gives the usage status.
  if (!model || !source || !cycle) return usage();
  // The forecast hour is cast to 16 bits.
  const auto hour = static_cast<std::uint16_t>(std::atoi(argv[6]));
  // Returns an option's value, or nullopt when the option was not given.
  const auto optional_text = [&](const char* name) -> std::optional<std::string> {
    const auto it = opt.find(name);
    return it == opt.end() ? std::nullopt : std::optional<std::string>(it->second);
  };

  ExecutionPlan plan =
      build_severe_execution_plan(velmora_models::LatestRun{*model, *cycle, *source}, hour,
                                  optional_text("--surface-product"), optional_text("--pressure-product"));
  // Rebuilds the plan through a builder. The builder is seeded with the run's fields and the
  // existing bundles keyed by id. It then adds a required NativeAnalysis bundle for the same
  // forecast hour with the logical family "native". The built plan replaces the old one.
  if (opt.count("--native")) {
    ExecutionPlanBuilder b;
    b.date_yyyymmdd = plan.date_yyyymmdd;
    b.hour_utc = plan.hour_utc;
    b.forecast_hour = plan.forecast_hour;
    b.source = plan.source;
    b.model = plan.model;
    for (auto& bundle : plan.bundles) b.planned.emplace(bundle.id, bundle);
    b.require_with_logical_family({CanonicalBundleDescriptor::NativeAnalysis, hour, std::nullopt},
                                  std::string("native"));
    plan = std::move(b).build();
  }

  PlanLoadOptions options;
  options.cache_root = argv[2];
  options.use_cache = !opt.count("--no-cache");
  // The counter is atomic, so increments from concurrent fetch calls are not lost.
  std::atomic<int> calls{0};
  const bool junk = opt.count("--junk-bytes") > 0;
  // Every call of this fetcher is counted. With --junk-bytes, each successful result's bytes are
  // replaced after fetch_bytes_with_cache returns. Failed results pass through unchanged.
  options.fetch = [&](const velmora_io::FetchRequest& r, const std::filesystem::path& root, bool use_cache) {
    ++calls;
    auto result = velmora_io::fetch_bytes_with_cache(r, root, use_cache);
    if (result && junk) result->result.bytes = {'j', 'u', 'n', 'k'};
    return result;
  };

  LoadedBundleSet set;
  if (command == "load") {
    set = load_execution_plan(std::move(plan), options);
  } else if (command == "decode") {
    // Fetching here uses a copy of the options whose fetcher fails every request with a download
    // error, so nothing is downloaded and calls is never incremented. The failures it records are
    // cleared next and replaced by the ones given on the command line.
    set = fetch_execution_plan(std::move(plan), [&] {
      PlanLoadOptions none = options;
      none.fetch = [](const velmora_io::FetchRequest&, const std::filesystem::path&, bool) {
        return tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError>(
            tl::make_unexpected(velmora_io::IoError::download("not fetched here")));
      };
      return none;
    }());
    set.fetch_failures.clear();
    for (const auto& bundle : set.plan.bundles) {
      // The bundle's descriptor picks the option names: surface, pressure, and anything else as
      // native.
      const char* file_option = bundle.id.bundle == CanonicalBundleDescriptor::SurfaceAnalysis    ? "--surface"
                                : bundle.id.bundle == CanonicalBundleDescriptor::PressureAnalysis ? "--pressure"
                                                                                                  : "--native-file";
      const char* failure_option = bundle.id.bundle == CanonicalBundleDescriptor::SurfaceAnalysis ? "--surface-failure"
                                   : bundle.id.bundle == CanonicalBundleDescriptor::PressureAnalysis
                                       ? "--pressure-failure"
                                       : "--native-failure";
      const auto key = bundle.fetch_key();
      // A failure option records a fetch failure for the key whether or not a file is also given.
      if (const auto failure = optional_text(failure_option)) set.fetch_failures[key] = *failure;
      const auto file = optional_text(file_option);
      // Without a file option, the key gets no fetched entry.
      if (!file) continue;
      FetchedBundleBytes f;
      f.key = key;
      f.file.fetch_request.request =
          velmora_core::ModelRunRequest{key.model, *cycle, key.forecast_hour, key.native_product};
      f.file.fetch_request.source_override = key.source;
      f.file.fetch_request.variable_patterns = fetch_request_patterns(set.plan.bundles, key);
      // With --bytes-only, bytes_path names a path that does not exist, so only the in-memory
      // bytes read below point at the file's contents.
      f.file.fetch_result.bytes_path = opt.count("--bytes-only") ? std::string("/nonexistent/archive.nc") : *file;
      f.file.fetch_result.result.resolved_source = key.source;
      f.file.fetch_result.result.resolved_url = "file://" + *file;
      f.file.bytes = read_bytes(*file);
      // Assignment replaces any entry that fetch_execution_plan left for the key.
      set.fetched[key] = std::move(f);
    }
    // Decodes with the original options, so the cache root, use_cache and the counting fetcher
    // apply.
    set = decode_loaded_execution_plan(std::move(set), options);
  } else {
    return usage();
  }

  json::Writer w(json::Writer::Style::Pretty);
  // In decode mode the stub fetcher never counts, so fetch_calls reports only calls made through
  // options.fetch.
  w.value(describe(set, calls.load()));
  const auto text = w.finish();
  // If the writer fails, its error text is printed in place of the JSON. The exit status is 0
  // either way.
  std::printf("%s\n", text ? text->c_str() : text.error().to_string().c_str());
  return 0;
}

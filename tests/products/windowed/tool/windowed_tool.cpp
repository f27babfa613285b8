// windowed_tool: plans, loads and prepares windowed batches for the Python tests and prints one
// JSON object (data services: the ones the environment names, e.g. the loopback mirror).
//
//   load FAMILY CACHE MODEL DATE CYCLE SOURCE F HOURS [--no-cache] [--dump DIR]
//       plans the comma-separated HOURS for one family (apcp, uh, wind, snapshot) and loads them;
//       "apcp-fallback" loads them with load_apcp_fallback_hours and no first plan
//   prepare CACHE OUT MODEL DATE CYCLE SOURCE F WIDTH HEIGHT WEST EAST SOUTH NORTH PRODUCTS
//           [--no-cache] [--dump DIR]
//       prepare_hrrr_windowed_batch_with_context for the comma-separated product slugs ("-": none)
//
// Output: "outcomes" (per family for prepare) mapping each hour to {"windows": [...],
// "fields": [...], "payload_sha256", "payload_len"} or {"error"}; "hour_fetches" (load) or
// "shared_timing" (prepare) in their report JSON; "cache_paths" per found hour (load);
// "counters" (GRIB2 parses, decode-cache reads, hits, stores); "fetch_calls" (plan downloads).
// --dump DIR writes every grid as little-endian f64: h{hour}_w{window}.f64 or h{hour}_{field}.f64
// (prepare: under DIR/{family}/).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "velmora_core/cache_files.hpp"
#include "velmora_core/json.hpp"
#include "velmora_pipeline/report_json.hpp"
#include "velmora_products/windowed/hour_loads.hpp"
#include "velmora_products/windowed/planning.hpp"
#include "velmora_products/windowed/prepare.hpp"
#include "velmora_volumes/decode_cache.hpp"

using namespace velmora_products::windowed;
namespace json = velmora_core::json;
namespace fs = std::filesystem;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: windowed_tool load FAMILY CACHE MODEL DATE CYCLE SOURCE F HOURS [options]\n"
               "       windowed_tool prepare CACHE OUT MODEL DATE CYCLE SOURCE F W H WEST EAST SOUTH NORTH "
               "PRODUCTS [options]\n");
  return 2;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  if (text == "-" || text.empty()) return out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

void dump(const fs::path& dir, const std::string& name, const std::vector<double>& values) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
}

template <class Payload>
json::Value payload_summary(const Payload& payload) {
  json::Value out = json::Value::Object{};
  const std::vector<std::uint8_t> bytes = velmora_volumes::encode_record_bytes(payload);
  out["payload_sha256"] = velmora_io::sha256_hex(std::span<const std::uint8_t>(bytes));
  out["payload_len"] = static_cast<unsigned long long>(bytes.size());
  json::Value::Array windows;
  json::Value::Array fields;
  if constexpr (std::is_same_v<Payload, HrrrSurfaceSnapshotDecode>) {
    if (payload.temperature_2m) fields.emplace_back(std::string("temperature_2m"));
    if (payload.relative_humidity_2m) fields.emplace_back(std::string("relative_humidity_2m"));
    if (payload.dewpoint_2m) fields.emplace_back(std::string("dewpoint_2m"));
  } else {
    for (const auto& r : payload.window_records) windows.emplace_back(static_cast<unsigned>(r.window_hours));
  }
  out["windows"] = json::Value(std::move(windows));
  out["fields"] = json::Value(std::move(fields));
  return out;
}

template <class Payload>
void dump_payload(const fs::path& dir, std::uint16_t hour, const Payload& payload) {
  const std::string h = "h" + std::to_string(hour) + "_";
  if constexpr (std::is_same_v<Payload, HrrrSurfaceSnapshotDecode>) {
    if (payload.temperature_2m) dump(dir, h + "temperature_2m.f64", *payload.temperature_2m);
    if (payload.relative_humidity_2m) dump(dir, h + "relative_humidity_2m.f64", *payload.relative_humidity_2m);
    if (payload.dewpoint_2m) dump(dir, h + "dewpoint_2m.f64", *payload.dewpoint_2m);
  } else {
    for (const auto& r : payload.window_records)
      dump(dir, h + "w" + std::to_string(r.window_hours) + ".f64", r.grid_values);
  }
}

template <class Payload>
json::Value outcomes_json(const HourOutcomeMap<Payload>& outcomes, const std::optional<fs::path>& dump_dir) {
  json::Value out = json::Value::Object{};
  for (const auto& [hour, outcome] : outcomes) {
    if (outcome) {
      out[std::to_string(hour)] = payload_summary(*outcome);
      if (dump_dir) dump_payload(*dump_dir, hour, *outcome);
    } else {
      json::Value failed = json::Value::Object{};
      failed["error"] = outcome.error();
      out[std::to_string(hour)] = std::move(failed);
    }
  }
  return out;
}

json::Value counters_json() {
  const WindowedDecodeCounters& c = windowed_decode_counters();
  json::Value out = json::Value::Object{};
  out["grib_parses"] = static_cast<unsigned long long>(c.grib_parses.load());
  out["cache_reads"] = static_cast<unsigned long long>(c.cache_reads.load());
  out["cache_hits"] = static_cast<unsigned long long>(c.cache_hits.load());
  out["cache_stores"] = static_cast<unsigned long long>(c.cache_stores.load());
  return out;
}

void print(const json::Value& value) {
  json::Writer w(json::Writer::Style::Pretty);
  w.value(value);
  const auto text = w.finish();
  std::printf("%s\n", text ? text->c_str() : text.error().to_string().c_str());
}

struct Common {
  bool use_cache = true;
  std::optional<fs::path> dump_dir;
};

bool read_flags(int argc, char** argv, int first, Common& common) {
  for (int i = first; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--no-cache") {
      common.use_cache = false;
    } else if (name == "--dump" && i + 1 < argc) {
      common.dump_dir = fs::path(argv[++i]);
    } else {
      return false;
    }
  }
  return true;
}

velmora_pipeline::PlanLoadOptions counting_options(std::atomic<int>& calls) {
  velmora_pipeline::PlanLoadOptions options;
  options.fetch = [&calls](const velmora_io::FetchRequest& r, const fs::path& root, bool use_cache) {
    ++calls;
    return velmora_io::fetch_bytes_with_cache(r, root, use_cache);
  };
  return options;
}

template <class Payload>
void describe_load(json::Value& out, const WindowedHourLoad<Payload>& load,
                   const velmora_pipeline::LoadedBundleSet* plan, const HrrrWindowedBatchRequest& request,
                   std::string_view kind, const Common& common) {
  out["outcomes"] = outcomes_json<Payload>(load.hour_outcomes, common.dump_dir);
  json::Value::Array fetches;
  for (const auto& f : load.hour_fetches) fetches.push_back(json::to_value(f).value_or(json::Value()));
  out["hour_fetches"] = json::Value(std::move(fetches));
  out["fetch_ms_total"] = static_cast<unsigned long long>(load.fetch_ms_total);
  out["decode_ms_total"] = static_cast<unsigned long long>(load.decode_ms_total);
  json::Value paths = json::Value::Object{};
  if (plan != nullptr) {
    const std::string product = windowed_product_text(request.model);
    for (const auto& [hour, outcome] : load.hour_outcomes) {
      if (const auto* bundle = lookup_planner_bundle_for_hour(*plan, hour, product))
        paths[std::to_string(hour)] =
            velmora_volumes::decode_cache_path(request.cache_dir, bundle->file.fetch_request, kind).string();
    }
  }
  out["cache_paths"] = paths;
}

int load_command(int argc, char** argv) {
  if (argc < 10) return usage();
  const std::string family = argv[2];
  Common common;
  if (!read_flags(argc, argv, 10, common)) return usage();
  const auto model = velmora_core::parse_model_id(argv[4]);
  const auto source = velmora_core::parse_source_id(argv[7]);
  const auto cycle = velmora_core::CycleSpec::make(argv[5], static_cast<std::uint8_t>(std::atoi(argv[6])));
  if (!model || !source || !cycle) return usage();

  HrrrWindowedBatchRequest request;
  request.date_yyyymmdd = argv[5];
  request.cycle_utc = cycle->hour_utc();
  request.forecast_hour = static_cast<std::uint16_t>(std::atoi(argv[8]));
  request.source = *source;
  request.model = *model;
  request.cache_dir = argv[3];
  request.use_cache = common.use_cache;
  const ResolvedRun run{*cycle, *source, *model};
  HourSet hours;
  for (const auto& h : split(argv[9])) hours.insert(static_cast<std::uint16_t>(std::atoi(h.c_str())));

  std::atomic<int> calls{0};
  json::Value out = json::Value::Object{};
  if (family == "apcp-fallback") {
    auto load = load_apcp_fallback_hours(nullptr, request, run, hours, counting_options(calls));
    if (!load) {
      out["error"] = to_string(load.error());
    } else {
      describe_load(out, *load, nullptr, request, kApcpCacheKind, common);
    }
  } else {
    const HourSet none;
    const bool apcp = family == "apcp", uh = family == "uh", wind = family == "wind", snap = family == "snapshot";
    if (!apcp && !uh && !wind && !snap) return usage();
    auto plan = load_windowed_plan_for_hours(request, run, apcp ? hours : none, uh ? hours : none, wind ? hours : none,
                                             snap ? hours : none, counting_options(calls));
    if (!plan) {
      out["error"] = to_string(plan.error());
    } else {
      const velmora_pipeline::LoadedBundleSet* set = plan->has_value() ? &**plan : nullptr;
      json::Value::Array patterns;
      if (set != nullptr)
        for (const auto& [key, bundle] : set->fetched) {
          json::Value item = json::Value::Object{};
          item["hour"] = static_cast<unsigned>(key.forecast_hour);
          json::Value::Array list;
          for (const auto& p : bundle.file.fetch_request.variable_patterns) list.emplace_back(p);
          item["patterns"] = json::Value(std::move(list));
          patterns.push_back(std::move(item));
        }
      out["fetched"] = json::Value(std::move(patterns));
      if (apcp)
        describe_load(out, load_apcp_hours_from_plan(set, request, hours), set, request, kApcpCacheKind, common);
      if (uh) describe_load(out, load_uh25_hours_from_plan(set, request, hours), set, request, kUhCacheKind, common);
      if (wind)
        describe_load(out, load_wind10m_hours_from_plan(set, request, hours), set, request, kWind10mCacheKind, common);
      if (snap)
        describe_load(out, load_surface_snapshot_hours_from_plan(set, request, hours), set, request, kSnapshotCacheKind,
                      common);
    }
  }
  out["counters"] = counters_json();
  out["fetch_calls"] = calls.load();
  print(out);
  return 0;
}

int prepare_command(int argc, char** argv) {
  if (argc < 16) return usage();
  Common common;
  if (!read_flags(argc, argv, 16, common)) return usage();
  const auto model = velmora_core::parse_model_id(argv[4]);
  const auto source = velmora_core::parse_source_id(argv[7]);
  const auto cycle = velmora_core::CycleSpec::make(argv[5], static_cast<std::uint8_t>(std::atoi(argv[6])));
  if (!model || !source || !cycle) return usage();

  HrrrWindowedBatchRequest request;
  request.date_yyyymmdd = argv[5];
  request.cycle_utc = cycle->hour_utc();
  request.forecast_hour = static_cast<std::uint16_t>(std::atoi(argv[8]));
  request.source = *source;
  request.model = *model;
  request.cache_dir = argv[2];
  request.out_dir = argv[3];
  request.use_cache = common.use_cache;
  request.output_width = static_cast<std::uint32_t>(std::atoi(argv[9]));
  request.output_height = static_cast<std::uint32_t>(std::atoi(argv[10]));
  request.domain = {"test_domain", std::atof(argv[11]), std::atof(argv[12]), std::atof(argv[13]), std::atof(argv[14])};
  for (const auto& slug : split(argv[15])) {
    const auto product = windowed_product_from_slug(slug);
    if (!product) return usage();
    request.products.push_back(*product);
  }
  const ResolvedRun run{*cycle, *source, *model};

  std::atomic<int> calls{0};
  WindowedPreparationOptions options;
  options.plan_load = counting_options(calls);
  json::Value outcomes = json::Value::Object{};
  options.on_hours_loaded = [&](const WindowedHourMaps& maps) {
    const auto sub = [&](const char* name) -> std::optional<fs::path> {
      if (!common.dump_dir) return std::nullopt;
      return *common.dump_dir / name;
    };
    outcomes["apcp"] = outcomes_json<HrrrApcpDecode>(maps.apcp, sub("apcp"));
    outcomes["uh"] = outcomes_json<HrrrUhDecode>(maps.uh, sub("uh"));
    outcomes["wind"] = outcomes_json<HrrrWind10mMaxDecode>(maps.wind, sub("wind"));
    outcomes["snapshot"] = outcomes_json<HrrrSurfaceSnapshotDecode>(maps.snapshot, sub("snapshot"));
  };

  json::Value out = json::Value::Object{};
  auto batch = prepare_hrrr_windowed_batch_with_context(request, run, options);
  if (!batch) {
    out["error"] = to_string(batch.error());
  } else {
    out["nx"] = static_cast<unsigned long long>(batch->grid.nx());
    out["ny"] = static_cast<unsigned long long>(batch->grid.ny());
    out["projection"] = batch->projection.has_value();
    out["products"] = static_cast<unsigned long long>(batch->products.size());
    json::Value::Array blockers;
    for (const auto& b : batch->blockers) blockers.push_back(json::to_value(to_report(b)).value_or(json::Value()));
    out["blockers"] = json::Value(std::move(blockers));
    out["shared_timing"] = json::to_value(batch->shared_timing).value_or(json::Value());
    out["outcomes"] = outcomes;
    out["run"] = batch->cycle.date_yyyymmdd() + ":" + std::to_string(batch->cycle.hour_utc()) + ":" +
                 std::string(velmora_core::slug(batch->source)) + ":" + std::string(velmora_core::slug(batch->model));
  }
  out["counters"] = counters_json();
  out["fetch_calls"] = calls.load();
  print(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "load") return load_command(argc, argv);
  if (command == "prepare") return prepare_command(argc, argv);
  return usage();
}

// windowed_tool: plans, loads and prepares windowed batches for the Python tests and prints one
// JSON object (data services: the ones the environment names, e.g. the loopback mirror).
//
//   load FAMILY CACHE MODEL DATE CYCLE SOURCE F HOURS [--no-cache] [--dump DIR]
//       plans the comma-separated HOURS for one family (apcp, uh, wind, snapshot) and loads them;
//       "apcp-fallback" loads them with load_apcp_fallback_hours and no first plan
//   prepare CACHE OUT MODEL DATE CYCLE SOURCE F WIDTH HEIGHT WEST EAST SOUTH NORTH PRODUCTS
//           [--no-cache] [--dump DIR]
//       prepare_hrrr_windowed_batch_with_context for the comma-separated product slugs ("-": none)
//   compute DIR F PRODUCTS OUT
//       compute_prepared_windowed_products on hourly grids read from .npy files in DIR:
//       lat.npy, lon.npy (f32, ny x nx); {apcp,uh,wind}_h{H}_w{W}.npy (f64); {family}_h{H}.err
//       (the hour's failure text); snapshot_h{H}_{temperature_2m|relative_humidity_2m|
//       dewpoint_2m}.npy (f64); snapshot_h{H}.empty (a payload without grids). Every product's
//       values go to OUT/{slug}.npy (f32); prints "products" and "blockers".
//   settings JOBS          windowed_parallelism(JOBS), the crop pad and the processor count
//   crop DIR WEST EAST SOUTH NORTH PAD
//       the domain window on DIR/lat.npy and lon.npy ("window": [x0, x1, y0, y1] or null) and
//       whether the domain is global
//   render CACHE OUT MODEL DATE CYCLE SOURCE F WIDTH HEIGHT DOMAINS PRODUCTS [--no-cache]
//          [--fail-job N] [--throw-job N] [--values DIR]
//       DOMAINS "slug:west:east:south:north;...": the first domain's lane prepares its own batch
//       when there is one domain; with several (or --values), the batch is prepared once and
//       shared, and --values writes every product's grid to DIR/{slug}.npy (f32, ny x nx).
//       Prints "reports" (one per domain, and their sorted JSON texts) or "error".
//
// Output: "outcomes" (per family for prepare) mapping each hour to {"windows": [...],
// "fields": [...], "payload_sha256", "payload_len"} or {"error"}; "hour_fetches" (load) or
// "shared_timing" (prepare) in their report JSON; "cache_paths" per found hour (load);
// "counters" (GRIB2 parses, decode-cache reads, hits, stores); "fetch_calls" (plan downloads).
// --dump DIR writes every grid as little-endian f64: h{hour}_w{window}.f64 or h{hour}_{field}.f64
// (prepare: under DIR/{family}/).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "velmora_core/cache_files.hpp"
#include "velmora_core/json.hpp"
#include "velmora_pipeline/report_json.hpp"
#include "velmora_products/windowed/hour_loads.hpp"
#include "velmora_products/windowed/planning.hpp"
#include "velmora_products/windowed/prepare.hpp"
#include "velmora_products/windowed/render.hpp"
#include "velmora_volumes/decode_cache.hpp"

using namespace velmora_products::windowed;
namespace json = velmora_core::json;
namespace fs = std::filesystem;

namespace {

// Parses a subcommand and its positional arguments, runs one windowed loading, preparation,
// compute, crop or render entry point, and prints one pretty JSON object on stdout. The load,
// prepare and render commands build an HrrrWindowedBatchRequest through read_run and read_products
// and pass it to the library. Hooks gather extra output as a side channel: the counting fetch
// wrapper tallies plan downloads, and on_hours_loaded collects per-hour outcomes. Decode counters
// are read after the command's work is done. Bad, missing or unknown arguments return usage's exit
// status 2, while library failures still exit 0 with an "error" key in the JSON.
int usage() {
  std::fprintf(stderr,
               "usage: windowed_tool load FAMILY CACHE MODEL DATE CYCLE SOURCE F HOURS [options]\n"
               "       windowed_tool prepare CACHE OUT MODEL DATE CYCLE SOURCE F W H WEST EAST SOUTH NORTH "
               "PRODUCTS [options]\n");
  return 2;
}

// Splits on commas. "-" and the empty string give no items. A trailing comma adds no empty item
// because getline fails once nothing is left, but "a,,b" keeps an empty middle item, which
// read_products then refuses as an unknown slug.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  if (text == "-" || text.empty()) return out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

// Creates the directory first, then writes the doubles' raw bytes in the host's byte order, 8
// bytes per value, replacing any existing file of that name.
void dump(const fs::path& dir, const std::string& name, const std::vector<double>& values) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
}

// Hashes the payload's encoded record bytes so tests can compare whole payloads without the grids.
// A snapshot lists which of its three optional fields are present and leaves "windows" empty. A
// window-record payload lists its window lengths in stored order and leaves "fields" empty.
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
  // For example, hour 6 with a 3-hour window gives "h6_w3.f64", and hour 6's dewpoint gives
  // "h6_dewpoint_2m.f64".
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

// Keys each hour by its decimal text. A failed hour becomes {"error": text} and is never dumped. A
// successful hour is summarised and, when a dump directory is given, also written out.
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

// Each atomic is loaded separately, so the four numbers are not one consistent snapshot if any
// decoding were still running.
json::Value counters_json() {
  const WindowedDecodeCounters& c = windowed_decode_counters();
  json::Value out = json::Value::Object{};
  out["grib_parses"] = static_cast<unsigned long long>(c.grib_parses.load());
  out["cache_reads"] = static_cast<unsigned long long>(c.cache_reads.load());
  out["cache_hits"] = static_cast<unsigned long long>(c.cache_hits.load());
  out["cache_stores"] = static_cast<unsigned long long>(c.cache_stores.load());
  return out;
}

// If the writer fails, its error text is printed in place of the JSON, so stdout still gets
// exactly one newline-terminated block.
void print(const json::Value& value) {
  json::Writer w(json::Writer::Style::Pretty);
  w.value(value);
  const auto text = w.finish();
  std::printf("%s\n", text ? text->c_str() : text.error().to_string().c_str());
}

// Options shared by load and prepare. Caching is on unless --no-cache is given, and dumping
// happens only when --dump names a directory.
struct Common {
  bool use_cache = true;
  std::optional<fs::path> dump_dir;
};

// Scans argv from `first` to the end. Any unknown word, or a --dump with no following value, fails
// the whole command line. A repeated --dump keeps the last directory.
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

// The fetch hook counts each download request and then forwards it to fetch_bytes_with_cache.
// `calls` is captured by reference, so it must outlive every use of the returned options. Each
// command keeps it on its own stack until the output has been printed.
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
  // Outcomes are dumped here, straight under the --dump directory. Prepare instead dumps through
  // its hook into one subdirectory per family.
  out["outcomes"] = outcomes_json<Payload>(load.hour_outcomes, common.dump_dir);
  json::Value::Array fetches;
  for (const auto& f : load.hour_fetches) fetches.push_back(json::to_value(f).value_or(json::Value()));
  out["hour_fetches"] = json::Value(std::move(fetches));
  out["fetch_ms_total"] = static_cast<unsigned long long>(load.fetch_ms_total);
  out["decode_ms_total"] = static_cast<unsigned long long>(load.decode_ms_total);
  json::Value paths = json::Value::Object{};
  // Without a plan (the apcp-fallback path, or a plan holding no bundle set), "cache_paths" stays
  // an empty object. With a plan, only hours whose planner bundle is found get a path, whether or
  // not the hour succeeded.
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

// The run of a command line (model argv[4], date argv[5], cycle hour argv[6], source argv[7],
// forecast hour argv[8]), also written into `request`; nothing when one does not parse.
std::optional<ResolvedRun> read_run(char** argv, HrrrWindowedBatchRequest& request) {
  const auto model = velmora_core::parse_model_id(argv[4]);
  const auto source = velmora_core::parse_source_id(argv[7]);
  // A non-numeric cycle hour parses as 0 and is cut to 8 bits before CycleSpec::make sees it.
  const auto cycle = velmora_core::CycleSpec::make(argv[5], static_cast<std::uint8_t>(std::atoi(argv[6])));
  if (!model || !source || !cycle) return std::nullopt;
  request.date_yyyymmdd = argv[5];
  request.cycle_utc = cycle->hour_utc();
  // The forecast hour is not validated here: non-numeric text becomes 0, and the value is
  // truncated to 16 bits.
  request.forecast_hour = static_cast<std::uint16_t>(std::atoi(argv[8]));
  request.source = *source;
  request.model = *model;
  return ResolvedRun{*cycle, *source, *model};
}

// The comma-separated product slugs, appended to `request`; false for an unknown slug.
bool read_products(const char* list, HrrrWindowedBatchRequest& request) {
  // Products already in the request are kept. On an unknown slug, the products before it stay
  // appended, but every caller then exits through usage.
  for (const auto& slug : split(list)) {
    const auto product = windowed_product_from_slug(slug);
    if (!product) return false;
    request.products.push_back(*product);
  }
  return true;
}

// argv layout: 2 family, 3 cache directory, 4–8 the run read by read_run, 9 the hours, and flags
// from index 10 onward.
int load_command(int argc, char** argv) {
  if (argc < 10) return usage();
  const std::string family = argv[2];
  Common common;
  if (!read_flags(argc, argv, 10, common)) return usage();
  HrrrWindowedBatchRequest request;
  const std::optional<ResolvedRun> resolved = read_run(argv, request);
  if (!resolved) return usage();
  const ResolvedRun& run = *resolved;
  request.cache_dir = argv[3];
  request.use_cache = common.use_cache;
  HourSet hours;
  // Each comma-separated hour is converted with atoi, so non-numeric text becomes hour 0.
  for (const auto& h : split(argv[9])) hours.insert(static_cast<std::uint16_t>(std::atoi(h.c_str())));

  std::atomic<int> calls{0};
  json::Value out = json::Value::Object{};
  if (family == "apcp-fallback") {
    // The fallback load gets no plan (nullptr) and the counting fetch hook. Its failure fills
    // "error", and then no outcomes are written.
    auto load = load_apcp_fallback_hours(nullptr, request, run, hours, counting_options(calls));
    if (!load) {
      out["error"] = to_string(load.error());
    } else {
      describe_load(out, *load, nullptr, request, kApcpCacheKind, common);
    }
  } else {
    // Only the chosen family is asked for the hours; the other three families get the empty set.
    const HourSet none;
    const bool apcp = family == "apcp", uh = family == "uh", wind = family == "wind", snap = family == "snapshot";
    if (!apcp && !uh && !wind && !snap) return usage();
    auto plan = load_windowed_plan_for_hours(request, run, apcp ? hours : none, uh ? hours : none, wind ? hours : none,
                                             snap ? hours : none, counting_options(calls));
    if (!plan) {
      out["error"] = to_string(plan.error());
    } else {
      // A plan can succeed yet hold no bundle set. In that case `set` is null, "fetched" is an
      // empty array, and the loaders run with a null plan.
      const velmora_pipeline::LoadedBundleSet* set = plan->has_value() ? &**plan : nullptr;
      json::Value::Array patterns;
      // Lists, for each fetched bundle, its forecast hour and the variable patterns its fetch
      // request asked for.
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
      // Exactly one of the four flags is true here, so only one describe_load call writes
      // "outcomes", "hour_fetches" and "cache_paths".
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
  // Counters and the fetch count are added on both the success and the error paths.
  out["counters"] = counters_json();
  out["fetch_calls"] = calls.load();
  print(out);
  return 0;
}

// argv layout: 2 cache directory, 3 output directory, 4–8 the run, 9–10 output width and height,
// 11–14 west, east, south, north, 15 products, and flags from index 16 onward.
int prepare_command(int argc, char** argv) {
  if (argc < 16) return usage();
  Common common;
  if (!read_flags(argc, argv, 16, common)) return usage();
  HrrrWindowedBatchRequest request;
  const std::optional<ResolvedRun> resolved = read_run(argv, request);
  if (!resolved) return usage();
  const ResolvedRun& run = *resolved;
  request.cache_dir = argv[2];
  request.out_dir = argv[3];
  request.use_cache = common.use_cache;
  request.output_width = static_cast<std::uint32_t>(std::atoi(argv[9]));
  request.output_height = static_cast<std::uint32_t>(std::atoi(argv[10]));
  // The domain always uses the slug "test_domain". The bounds are given in west, east, south,
  // north order.
  request.domain = {"test_domain", std::atof(argv[11]), std::atof(argv[12]), std::atof(argv[13]), std::atof(argv[14])};
  if (!read_products(argv[15], request)) return usage();

  std::atomic<int> calls{0};
  WindowedPreparationOptions options;
  options.plan_load = counting_options(calls);
  json::Value outcomes = json::Value::Object{};
  // The preparation calls this hook with the loaded hour maps. Only this hook writes `outcomes`,
  // so the output's "outcomes" is an empty object if the hook never runs. Dumps go to DIR/apcp,
  // DIR/uh, DIR/wind and DIR/snapshot.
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
    // The form is date:cycle:source slug:model slug. The cycle hour is written without padding, so
    // cycle 6 appears as ":6:".
    out["run"] = batch->cycle.date_yyyymmdd() + ":" + std::to_string(batch->cycle.hour_utc()) + ":" +
                 std::string(velmora_core::slug(batch->source)) + ":" + std::string(velmora_core::slug(batch->model));
  }
  out["counters"] = counters_json();
  out["fetch_calls"] = calls.load();
  print(out);
  return 0;
}

// ---- .npy files (little-endian, C order, '<f4' or '<f8') --------------------------------------

std::optional<std::vector<double>> read_npy(const fs::path& path) {
  // Accepts only C-order files whose descr is '<f4' or '<f8', found by substring search in the
  // header text. The header's shape is never read. The element count comes from the payload size,
  // any trailing partial element is dropped, and f4 values are widened to double.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string magic(8, '\0');
  in.read(magic.data(), 8);
  if (magic.compare(0, 6, "\x93NUMPY") != 0) return std::nullopt;
  std::size_t header_len = 0;
  // Byte 6 is the format's major version. Version 1 stores a 2-byte header length, and every other
  // version is read with a 4-byte length.
  if (magic[6] == 1) {
    unsigned char b[2];
    in.read(reinterpret_cast<char*>(b), 2);
    // Little-endian: for example, the bytes 0x76 0x00 give a header length of 118.
    header_len = b[0] | (b[1] << 8);
  } else {
    unsigned char b[4];
    in.read(reinterpret_cast<char*>(b), 4);
    header_len = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::size_t>(b[3]) << 24);
  }
  std::string header(header_len, '\0');
  in.read(header.data(), static_cast<std::streamsize>(header_len));
  const bool f4 = header.find("'<f4'") != std::string::npos;
  const bool f8 = header.find("'<f8'") != std::string::npos;
  if ((!f4 && !f8) || header.find("'fortran_order': False") == std::string::npos) return std::nullopt;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> values;
  if (f8) {
    values.resize(bytes.size() / 8);
    std::memcpy(values.data(), bytes.data(), values.size() * 8);
  } else {
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    values.assign(floats.begin(), floats.end());
  }
  return values;
}

// Writes a version-1 header, padding it with spaces so that magic (6 bytes), version (2), length
// (2), the header and its newline end on a 64-byte boundary. For shape (2, 3) the dict is 59
// characters: 10 + 59 + 1 = 70, so 58 spaces are added and the data starts at byte 128. The shape
// is not checked against values.size().
void write_npy_f32(const fs::path& path, const std::vector<float>& values, std::size_t ny, std::size_t nx) {
  std::string header =
      "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(ny) + ", " + std::to_string(nx) + "), }";
  while ((10 + header.size() + 1) % 64 != 0) header.push_back(' ');
  header.push_back('\n');
  std::ofstream out(path, std::ios::binary);
  out.write("\x93NUMPY\x01\x00", 8);
  const unsigned char len[2] = {static_cast<unsigned char>(header.size() & 0xFF),
                                static_cast<unsigned char>(header.size() >> 8)};
  out.write(reinterpret_cast<const char*>(len), 2);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

// Reads the whole file as text, or returns nothing when the file cannot be opened.
std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// nx and ny come from the caller's shape.txt, not from the .npy headers. The coordinates are
// narrowed to float, and LatLonGrid::make decides whether the value counts fit the sizes.
std::optional<velmora_core::LatLonGrid> read_grid(const fs::path& dir, std::size_t nx, std::size_t ny) {
  auto lat = read_npy(dir / "lat.npy");
  auto lon = read_npy(dir / "lon.npy");
  if (!lat || !lon) return std::nullopt;
  auto grid = velmora_core::LatLonGrid::make(nx, ny, std::vector<float>(lat->begin(), lat->end()),
                                             std::vector<float>(lon->begin(), lon->end()));
  if (!grid) return std::nullopt;
  return std::move(*grid);
}

// Hour files of one record family: {family}_h{H}_w{W}.npy and {family}_h{H}.err.
template <class Payload>
HourOutcomeMap<Payload> read_record_family(const fs::path& dir, const std::string& family) {
  // Walks the directory once, in unspecified order. The hour is the number at the start of the
  // text after "{family}_h". An .err file always wins: it overwrites any records already gathered
  // for its hour, and window files met later skip the failed slot. Records are sorted by window
  // length at the end, because directory order is arbitrary.
  HourOutcomeMap<Payload> map;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(family + "_h", 0) != 0) continue;
    const std::string rest = name.substr(family.size() + 2);
    const auto hour = static_cast<std::uint16_t>(std::atoi(rest.c_str()));
    if (rest.size() > 4 && rest.substr(rest.size() - 4) == ".err") {
      map[hour] = tl::unexpected(read_text(entry.path()).value_or(""));
      continue;
    }
    const auto w = rest.find("_w");
    // Names with the family prefix but neither ".err" nor "_w" are ignored without creating an
    // hour; so are window files that fail to read.
    if (w == std::string::npos) continue;
    auto values = read_npy(entry.path());
    if (!values) continue;
    // operator[] default-constructs a successful, empty payload for an hour seen for the first
    // time.
    auto& slot = map[hour];
    if (!slot) continue;
    slot->window_records.push_back(
        WindowedFieldRecord{static_cast<std::uint16_t>(std::atoi(rest.c_str() + w + 2)), std::move(*values)});
  }
  for (auto& [hour, outcome] : map) {
    if (!outcome) continue;
    std::sort(outcome->window_records.begin(), outcome->window_records.end(),
              [](const auto& a, const auto& b) { return a.window_hours < b.window_hours; });
  }
  return map;
}

HourOutcomeMap<HrrrSurfaceSnapshotDecode> read_snapshots(const fs::path& dir) {
  // "snapshot_h" is 10 characters, so `rest` starts at the hour. Fields are matched by substring,
  // as in "snapshot_h2_dewpoint_2m.npy". A ".empty" file creates a successful hour with no fields.
  // As with the record families, ".err" overwrites the hour's fields whatever the file order.
  HourOutcomeMap<HrrrSurfaceSnapshotDecode> map;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("snapshot_h", 0) != 0) continue;
    const std::string rest = name.substr(10);
    const auto hour = static_cast<std::uint16_t>(std::atoi(rest.c_str()));
    if (rest.find(".err") != std::string::npos) {
      map[hour] = tl::unexpected(read_text(entry.path()).value_or(""));
      continue;
    }
    auto& slot = map[hour];
    if (!slot) continue;
    if (rest.find(".empty") != std::string::npos) continue;
    auto values = read_npy(entry.path());
    if (!values) continue;
    if (rest.find("temperature_2m") != std::string::npos) slot->temperature_2m = std::move(*values);
    if (rest.find("relative_humidity_2m") != std::string::npos) slot->relative_humidity_2m = std::move(*values);
    if (rest.find("dewpoint_2m") != std::string::npos) slot->dewpoint_2m = std::move(*values);
  }
  return map;
}

// Gives JSON null when the metadata cannot be converted.
json::Value metadata_json(const HrrrWindowedProductMetadata& m) { return json::to_value(m).value_or(json::Value()); }

// argv layout: 2 input directory, 3 forecast hour, 4 products, 5 output directory, with no flags.
// DIR must also hold shape.txt, whose text is read as "nx ny".
int compute_command(int argc, char** argv) {
  if (argc != 6) return usage();
  const fs::path dir = argv[2];
  const auto f = static_cast<std::uint16_t>(std::atoi(argv[3]));
  const fs::path out_dir = argv[5];
  std::vector<HrrrWindowedProduct> products;
  for (const auto& slug : split(argv[4])) {
    const auto product = windowed_product_from_slug(slug);
    if (!product) return usage();
    products.push_back(*product);
  }
  const auto shape = read_text(dir / "shape.txt");
  if (!shape) return usage();
  std::size_t nx = 0, ny = 0;
  std::istringstream(*shape) >> nx >> ny;
  const auto grid = read_grid(dir, nx, ny);
  if (!grid) return usage();
  const auto apcp = read_record_family<HrrrApcpDecode>(dir, "apcp");
  const auto uh = read_record_family<HrrrUhDecode>(dir, "uh");
  const auto wind = read_record_family<HrrrWind10mMaxDecode>(dir, "wind");
  const auto snapshot = read_snapshots(dir);
  json::Value out = json::Value::Object{};
  // On a compute failure, only "error" is printed, and the output directory is not created.
  auto computed = compute_prepared_windowed_products(products, f, *grid, apcp, uh, wind, snapshot);
  if (!computed) {
    out["error"] = to_string(computed.error());
    print(out);
    return 0;
  }
  fs::create_directories(out_dir);
  json::Value::Array done;
  for (const auto& p : computed->products) {
    json::Value item = json::Value::Object{};
    item["product"] = std::string(slug(p.product));
    item["name"] = p.field.field.name();
    item["units"] = p.field.field.units();
    item["title"] = p.field.title;
    item["metadata"] = metadata_json(p.field.metadata);
    // True when the scale variant holds its second alternative (index 1).
    item["preset"] = p.field.scale.value.index() == 1;
    // Every product is written with the (ny, nx) from shape.txt, whatever length its values have.
    write_npy_f32(out_dir / (std::string(slug(p.product)) + ".npy"), p.field.field.values(), ny, nx);
    done.push_back(std::move(item));
  }
  out["products"] = json::Value(std::move(done));
  json::Value::Array blockers;
  for (const auto& b : computed->blockers) blockers.push_back(json::to_value(to_report(b)).value_or(json::Value()));
  out["blockers"] = json::Value(std::move(blockers));
  print(out);
  return 0;
}

int settings_command(int argc, char** argv) {
  if (argc != 3) return usage();
  json::Value out = json::Value::Object{};
  // Non-numeric JOBS text parses as 0 before it reaches windowed_parallelism. The processor count
  // is 0 when the standard library cannot determine it.
  out["parallelism"] = static_cast<unsigned long long>(windowed_parallelism(std::strtoull(argv[2], nullptr, 10)));
  out["pad"] = static_cast<unsigned long long>(domain_crop_pad_cells());
  out["processors"] = static_cast<unsigned long long>(std::thread::hardware_concurrency());
  print(out);
  return 0;
}

int crop_command(int argc, char** argv) {
  // argv layout: 2 directory, 3–6 west, east, south, north, and 7 the pad in cells. The domain
  // slug is "d".
  if (argc != 8) return usage();
  const fs::path dir = argv[2];
  const auto shape = read_text(dir / "shape.txt");
  if (!shape) return usage();
  std::size_t nx = 0, ny = 0;
  std::istringstream(*shape) >> nx >> ny;
  const auto grid = read_grid(dir, nx, ny);
  if (!grid) return usage();
  const velmora_presentation::DomainSpec domain{"d", std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]),
                                                std::atof(argv[6])};
  const auto window = domain_crop_window(*grid, domain, std::strtoull(argv[7], nullptr, 10));
  json::Value out = json::Value::Object{};
  if (window) {
    json::Value::Array w;
    // Emitted in the order x start, x end, y start, y end; no window gives JSON null.
    for (std::size_t v : {window->x_start, window->x_end, window->y_start, window->y_end})
      w.emplace_back(static_cast<unsigned long long>(v));
    out["window"] = json::Value(std::move(w));
  } else {
    out["window"] = json::Value();
  }
  out["global"] = is_global_domain(domain);
  print(out);
  return 0;
}

// argv layout: 2–10 as for prepare, 11 the domain list, 12 the products, and flags from index 13.
// Any other word, or a flag missing its value, exits through usage.
int render_command(int argc, char** argv) {
  if (argc < 13) return usage();
  bool use_cache = true;
  std::optional<std::size_t> fail_job;
  std::optional<std::size_t> throw_job;
  std::optional<fs::path> values_dir;
  for (int i = 13; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--no-cache") {
      use_cache = false;
    } else if (name == "--fail-job" && i + 1 < argc) {
      fail_job = std::strtoull(argv[++i], nullptr, 10);
    } else if (name == "--throw-job" && i + 1 < argc) {
      throw_job = std::strtoull(argv[++i], nullptr, 10);
    } else if (name == "--values" && i + 1 < argc) {
      values_dir = fs::path(argv[++i]);
    } else {
      return usage();
    }
  }
  HrrrWindowedBatchRequest base;
  const std::optional<ResolvedRun> resolved = read_run(argv, base);
  if (!resolved) return usage();
  const ResolvedRun& run = *resolved;
  base.cache_dir = argv[2];
  base.out_dir = argv[3];
  base.use_cache = use_cache;
  base.output_width = static_cast<std::uint32_t>(std::atoi(argv[9]));
  base.output_height = static_cast<std::uint32_t>(std::atoi(argv[10]));
  if (!read_products(argv[12], base)) return usage();
  std::vector<velmora_presentation::DomainSpec> domains;
  {
    std::stringstream in(argv[11]);
    std::string item;
    while (std::getline(in, item, ';')) {
      std::stringstream parts(item);
      std::string slug_text, w, e, so, no;
      std::getline(parts, slug_text, ':');
      std::getline(parts, w, ':');
      std::getline(parts, e, ':');
      std::getline(parts, so, ':');
      std::getline(parts, no, ':');
      domains.push_back(
          {slug_text, std::atof(w.c_str()), std::atof(e.c_str()), std::atof(so.c_str()), std::atof(no.c_str())});
    }
  }
  if (domains.empty()) return usage();
  WindowedRenderOptions options;
  // The hook runs before each render job with the job's index. The throw is checked first, so when
  // both flags name the same index the job throws rather than refuses.
  options.before_render_job = [&](std::size_t index) -> std::optional<std::string> {
    if (throw_job && *throw_job == index) throw std::runtime_error("job " + std::to_string(index) + " threw");
    if (fail_job && *fail_job == index) return "job " + std::to_string(index) + " refused";
    return std::nullopt;
  };
  json::Value out = json::Value::Object{};
  json::Value::Array reports;
  json::Value::Array texts;
  std::optional<PreparedWindowedBatch> shared;
  // The shared batch uses the first domain's bounds and the default options, so it is prepared
  // without the counting fetch hook or the hour hook. With one domain and no --values, `shared`
  // stays empty and each lane prepares its own batch.
  if (domains.size() > 1 || values_dir) {
    HrrrWindowedBatchRequest first = base;
    first.domain = domains.front();
    auto batch = prepare_hrrr_windowed_batch_with_context(first, run);
    if (!batch) {
      out["error"] = to_string(batch.error());
      print(out);
      return 0;
    }
    shared = std::move(*batch);
    if (values_dir) {
      fs::create_directories(*values_dir);
      for (const auto& p : shared->products)
        write_npy_f32(*values_dir / (std::string(slug(p.product)) + ".npy"), p.field.field.values(), shared->grid.ny(),
                      shared->grid.nx());
    }
  }
  for (const auto& domain : domains) {
    HrrrWindowedBatchRequest request = base;
    request.domain = domain;
    // The lanes run in domain order, and the first failure stops the loop. Reports from earlier
    // domains are still printed beside "error".
    auto report = run_windowed_lane(request, run, shared ? &*shared : nullptr, {}, options);
    if (!report) {
      out["error"] = to_string(report.error());
      break;
    }
    reports.push_back(json::to_value(*report).value_or(json::Value()));
    // write_sorted gives a key-sorted JSON text; a failed write adds an empty string, so
    // "report_texts" keeps one entry per report.
    texts.emplace_back(json::write_sorted(*report).value_or(std::string()));
  }
  out["reports"] = json::Value(std::move(reports));
  out["report_texts"] = json::Value(std::move(texts));
  print(out);
  return 0;
}

}  // namespace

// Dispatches on argv[1]. A missing or unknown command exits through usage with status 2.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "load") return load_command(argc, argv);
  if (command == "prepare") return prepare_command(argc, argv);
  if (command == "compute") return compute_command(argc, argv);
  if (command == "settings") return settings_command(argc, argv);
  if (command == "crop") return crop_command(argc, argv);
  if (command == "render") return render_command(argc, argv);
  return usage();
}

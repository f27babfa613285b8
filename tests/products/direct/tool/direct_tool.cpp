// direct_tool: prepares direct batches for the Python tests and prints one JSON object.
//
//   prepare WORK MODEL DATE CYCLE FHOUR SOURCE RECIPES [options]
//       plans the comma-separated recipes, records their fetch groups in an execution plan as the
//       hour's shared plan does, loads it through the fetch cache (the data services are those the
//       environment names, e.g. the loopback mirror) and prepares the batch. WORK holds "cache"
//       (fetch and selected-field caches), "out" and "fields" (one little-endian f32 file of values,
//       latitudes and longitudes per prepared field).
//   supported MODEL
//       supported_direct_recipe_slugs of the model.
//   crop NX X_START X_END Y_START Y_END IN OUT
//       the wrapped-longitude crop of the f32 grid in IN (NX columns) written to OUT, or the error.
//   dilate NX NY IN OUT
//       the 8-neighbour dilation of the byte mask in IN (NY rows of NX columns) written to OUT.
//   render WORK MODEL DATE CYCLE FHOUR SOURCE RECIPES [options] [render options]
//       loads the plan as prepare does and runs the direct lane on it: the PNGs go to WORK/out,
//       the report (sorted JSON) to WORK/report.json when the batch succeeds.
//
// Render options:
//   --domain SLUG,W,E,S,N  the map domain (default conus,-127,-66,23,51.5)
//   --size WxH             canvas size (default 1100x850)
//   --tag TEXT             output tag
//   --lane-prepares        the lane prepares the batch from the loaded set (else it is prepared
//                          first and handed to the lane, as an hour run does)
//   --fail SLUG            the seam fails that recipe ("seam failure for SLUG")
//   --throw SLUG           the seam throws while drawing that recipe ("seam throw for SLUG")
//   --throw-bare SLUG      the seam throws an int while drawing that recipe
//   --dump-crops DIR       the batch's cropped fields as f32 files in DIR (listed as "crops")
//
// Options of prepare:
//   --no-cache             use_cache off (fetch cache and selected-field cache)
//   --extra-hour H         also plan the surface file at forecast hour H under the family "sfc"
//   --drop-product P       leave the group of fetch product P out of the plan
//   --store-error TEXT     every selected-field cache store fails with this cache error text
//   --override FROM=TO     a direct product override
//
// Output: groups (product, aliases, selectors, patterns), keys, fetch_failures, extract_calls,
// recipes, blockers ([slug, reason]), fetches (the records' sorted JSON texts), fields (key,
// units, nx, ny, projection, files), cache_exists.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "velmora_core/json.hpp"
#include "velmora_io/grib_extract.hpp"
#include "velmora_pipeline/report_json.hpp"
#include "velmora_products/direct/batch_render.hpp"
#include "velmora_products/direct/catalogue.hpp"
#include "velmora_products/direct/crop.hpp"
#include "velmora_products/direct/domain_crop.hpp"
#include "velmora_products/direct/prepare.hpp"

namespace fs = std::filesystem;
namespace json = velmora_core::json;
namespace vd = velmora_products::direct;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: direct_tool prepare WORK MODEL DATE CYCLE FHOUR SOURCE RECIPES [options] | supported MODEL | "
               "crop NX XS XE YS YE IN OUT | dilate NX NY IN OUT | render WORK ... [options]\n");
  return 2;
}

void print(const json::Value& value) {
  json::Writer w(json::Writer::Style::Compact);
  w.value(value);
  std::printf("%s\n", w.finish().value_or("{}").c_str());
}

json::Value strings(const std::vector<std::string>& list) {
  json::Value::Array out;
  for (const auto& s : list) out.emplace_back(s);
  return json::Value(std::move(out));
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, sep)) out.push_back(item);
  return out;
}

void write_f32(const fs::path& path, const std::vector<float>& values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
}

std::vector<float> read_f32(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<float> out(bytes.size() / sizeof(float));
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(out.size() * sizeof(float)),
            reinterpret_cast<char*>(out.data()));
  return out;
}

int supported(const char* model_text) {
  const auto model = velmora_core::parse_model_id(model_text);
  if (!model) return usage();
  print(strings(vd::supported_direct_recipe_slugs(*model)));
  return 0;
}

int crop(char** argv) {
  const auto n = [&](int i) { return static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)); };
  const std::vector<float> values = read_f32(argv[7]);
  const auto out = vd::crop_values_f32_for_direct(values, n(2), vd::WrappedLongitudeWindow{n(3), n(4), n(5), n(6)});
  json::Value result = json::Value::Object{};
  if (out) {
    write_f32(argv[8], *out);
    result["count"] = static_cast<unsigned long long>(out->size());
  } else {
    result["error"] = vd::to_string(out.error());
  }
  print(result);
  return 0;
}

int dilate(char** argv) {
  const auto nx = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  const auto ny = static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10));
  std::ifstream in(argv[4], std::ios::binary);
  const std::vector<std::uint8_t> mask{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto out = vd::dilate_mask(mask, nx, ny);
  std::ofstream(argv[5], std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  json::Value result = json::Value::Object{};
  result["count"] = static_cast<unsigned long long>(out.size());
  print(result);
  return 0;
}

json::Value group_json(const vd::FetchGroup& g) {
  json::Value item = json::Value::Object{};
  item["product"] = g.fetch_product;
  item["aliases"] = strings({g.planned_family_aliases.begin(), g.planned_family_aliases.end()});
  std::vector<std::string> keys;
  for (const auto& s : g.selectors) keys.push_back(s.key());
  item["selectors"] = strings(keys);
  item["patterns"] = strings(g.idx_patterns);
  return item;
}

std::string projection_name(const std::optional<velmora_core::GridProjection>& projection) {
  if (!projection) return "none";
  static constexpr const char* kNames[] = {"latlon", "lambert", "polar", "mercator", "other"};
  return kNames[projection->index()];
}

struct RenderOptions {
  bool render = false;
  bool lane_prepares = false;
  std::optional<std::string> fail;
  std::optional<std::string> throw_slug;
  std::optional<std::string> throw_bare_slug;
  std::optional<fs::path> dump_crops;
};

void dump_field(const fs::path& dir, const velmora_core::SelectedField2D& field, json::Value::Array& list) {
  const std::string key = field.selector().key();
  write_f32(dir / (key + ".values.f32"), field.values());
  write_f32(dir / (key + ".lat.f32"), field.grid().lat());
  write_f32(dir / (key + ".lon.f32"), field.grid().lon());
  json::Value item = json::Value::Object{};
  item["key"] = key;
  item["nx"] = static_cast<unsigned long long>(field.grid().nx());
  item["ny"] = static_cast<unsigned long long>(field.grid().ny());
  item["values"] = (dir / (key + ".values.f32")).string();
  item["lat"] = (dir / (key + ".lat.f32")).string();
  item["lon"] = (dir / (key + ".lon.f32")).string();
  list.push_back(std::move(item));
}

// Runs the direct lane and prints the outcome: error or report path, the build counts, crops.
int render_batch(const fs::path& work, const vd::DirectBatchRequest& request,
                 const velmora_pipeline::LoadedBundleSet& loaded, const RenderOptions& options, bool use_cache,
                 json::Value& out) {
  vd::DirectRenderCounters counters;
  vd::DirectRenderSeam seam;
  seam.counters = &counters;
  seam.before_recipe = [&](const vd::PlannedDirectRecipe& planned) -> std::optional<std::string> {
    if (options.throw_slug && planned.recipe->slug == *options.throw_slug) {
      throw std::runtime_error("seam throw for " + planned.recipe->slug);
    }
    if (options.throw_bare_slug && planned.recipe->slug == *options.throw_bare_slug) throw 7;
    if (options.fail && planned.recipe->slug == *options.fail) return "seam failure for " + planned.recipe->slug;
    return std::nullopt;
  };
  std::shared_ptr<const vd::PreparedDirectBatch> prepared;
  if (!options.lane_prepares) {
    auto batch = vd::prepare_direct_batch_from_loaded(request, loaded, request.cache_root, use_cache);
    if (!batch) {
      out["error"] = vd::to_string(batch.error());
      print(out);
      return 0;
    }
    prepared = *batch;
    if (options.dump_crops) {
      fs::create_directories(*options.dump_crops);
      // The crops the render stage draws from (its own counters: the dump is not the batch's build).
      vd::DirectRenderCounters dump_counters;
      const auto domain =
          vd::prepare_direct_domain(request, prepared->recipes, prepared->fields_by_selector, dump_counters);
      json::Value::Array crops;
      if (domain) {
        const auto& bounds = domain->render_bounds;
        out["render_bounds"] = json::Value(json::Value::Array{bounds.west, bounds.east, bounds.south, bounds.north});
        for (const auto& [selector, field] : domain->cropped) dump_field(*options.dump_crops, field, crops);
      }
      out["crops"] = json::Value(std::move(crops));
    }
  }
  const auto report = vd::run_direct_lane(request, prepared, &loaded, seam);
  out["counts"] = json::Value(json::Value::Object{
      {"projected_map_builds", static_cast<unsigned long long>(counters.projected_map_builds.load())},
      {"contour_layer_builds", static_cast<unsigned long long>(counters.contour_layer_builds.load())},
      {"barb_layer_builds", static_cast<unsigned long long>(counters.barb_layer_builds.load())},
      {"streamline_layer_builds", static_cast<unsigned long long>(counters.streamline_layer_builds.load())},
      {"stride_builds", static_cast<unsigned long long>(counters.stride_builds.load())},
  });
  if (!report) {
    out["error"] = vd::to_string(report.error());
    print(out);
    return 0;
  }
  const auto text = json::write_sorted(*report);
  if (!text) {
    out["error"] = text.error().to_string();
    print(out);
    return 0;
  }
  std::ofstream(work / "report.json") << *text;
  out["report"] = (work / "report.json").string();
  print(out);
  return 0;
}

int prepare(int argc, char** argv, bool render_mode) {
  if (argc < 9) return usage();
  RenderOptions render;
  render.render = render_mode;
  const fs::path work = argv[2];
  const auto model = velmora_core::parse_model_id(argv[3]);
  const auto cycle = velmora_core::CycleSpec::make(argv[4], static_cast<std::uint8_t>(std::atoi(argv[5])));
  const auto hour = static_cast<std::uint16_t>(std::atoi(argv[6]));
  const auto source = velmora_core::parse_source_id(argv[7]);
  if (!model || !cycle || !source) return usage();
  bool use_cache = true;
  std::optional<std::uint16_t> extra_hour;
  std::vector<std::string> dropped;
  std::optional<std::string> store_error;
  vd::DirectBatchRequest request;
  for (int i = 9; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--no-cache") {
      use_cache = false;
    } else if (render_mode && name == "--lane-prepares") {
      render.lane_prepares = true;
    } else if (i + 1 >= argc) {
      return usage();
    } else if (name == "--extra-hour") {
      extra_hour = static_cast<std::uint16_t>(std::atoi(argv[++i]));
    } else if (name == "--drop-product") {
      dropped.emplace_back(argv[++i]);
    } else if (name == "--store-error") {
      store_error = argv[++i];
    } else if (render_mode && name == "--domain") {
      const auto parts = split(argv[++i], ',');
      if (parts.size() != 5) return usage();
      request.domain = {parts[0], std::stod(parts[1]), std::stod(parts[2]), std::stod(parts[3]), std::stod(parts[4])};
    } else if (render_mode && name == "--size") {
      const auto parts = split(argv[++i], 'x');
      if (parts.size() != 2) return usage();
      request.output_width = static_cast<std::uint32_t>(std::stoul(parts[0]));
      request.output_height = static_cast<std::uint32_t>(std::stoul(parts[1]));
    } else if (render_mode && name == "--tag") {
      request.output_tag = argv[++i];
    } else if (render_mode && name == "--fail") {
      render.fail = argv[++i];
    } else if (render_mode && name == "--throw") {
      render.throw_slug = argv[++i];
    } else if (render_mode && name == "--throw-bare") {
      render.throw_bare_slug = argv[++i];
    } else if (render_mode && name == "--dump-crops") {
      render.dump_crops = fs::path(argv[++i]);
    } else if (name == "--override") {
      const std::string pair = argv[++i];
      const auto eq = pair.find('=');
      if (eq == std::string::npos) return usage();
      request.direct_product_overrides[pair.substr(0, eq)] = pair.substr(eq + 1);
    } else {
      return usage();
    }
  }
  request.model = *model;
  request.date_yyyymmdd = cycle->date_yyyymmdd();
  request.forecast_hour = hour;
  if (request.domain.slug.empty()) request.domain = {render_mode ? "conus" : "conus_source", -127.0, -66.0, 23.0, 51.5};
  request.out_dir = work / "out";
  request.cache_root = work / "cache";
  request.use_cache = use_cache;
  request.recipe_slugs = split(argv[8], ',');
  if (request.output_width == 0) request.output_width = 1100;
  if (request.output_height == 0) request.output_height = 850;

  json::Value out = json::Value::Object{};
  const auto groups = vd::plan_direct_fetch_groups(request);
  if (!groups) {
    out["error"] = vd::to_string(groups.error());
    print(out);
    return 0;
  }
  json::Value::Array group_items;
  for (const auto& g : *groups) group_items.push_back(group_json(g));
  out["groups"] = json::Value(std::move(group_items));

  // The plan as the hour's shared plan records direct groups.
  velmora_pipeline::ExecutionPlanBuilder builder;
  builder.date_yyyymmdd = cycle->date_yyyymmdd();
  builder.hour_utc = cycle->hour_utc();
  builder.forecast_hour = hour;
  builder.source = *source;
  builder.model = *model;
  std::vector<vd::FetchGroup> recorded;
  for (const auto& g : *groups) {
    if (std::find(dropped.begin(), dropped.end(), g.fetch_product) == dropped.end()) recorded.push_back(g);
  }
  vd::require_direct_fetch_groups(builder, recorded);
  if (extra_hour) {
    builder.require_with_logical_family(
        {velmora_core::CanonicalBundleDescriptor::NativeAnalysis, *extra_hour, std::string("sfc")}, "sfc");
  }
  velmora_pipeline::PlanLoadOptions options;
  options.cache_root = work / "cache";
  options.use_cache = use_cache;
  const velmora_pipeline::LoadedBundleSet loaded =
      velmora_pipeline::load_execution_plan(std::move(builder).build(), options);
  json::Value::Array keys;
  for (const auto& [key, bytes] : loaded.fetched) {
    json::Value item = json::Value::Object{};
    item["product"] = key.native_product;
    item["forecast_hour"] = static_cast<unsigned>(key.forecast_hour);
    item["bytes"] = static_cast<unsigned long long>(bytes.file.bytes.size());
    item["from_cache"] = bytes.file.fetch_result.from_cache;
    item["url"] = bytes.file.fetch_result.result.resolved_url;
    keys.push_back(std::move(item));
  }
  out["fetched"] = json::Value(std::move(keys));
  json::Value failures = json::Value::Object{};
  for (const auto& [key, text] : loaded.fetch_failures) failures[key.native_product] = text;
  out["fetch_failures"] = failures;

  std::atomic<int> extract_calls{0};
  vd::DirectPrepareServices services;
  services.extract = [&](velmora_core::ModelId m, std::span<const std::uint8_t> bytes,
                         const std::optional<std::string>& path, const std::vector<velmora_core::FieldSelector>& s,
                         const std::optional<velmora_io::Earth2EnsembleSelector>& e, std::optional<std::uint16_t> h) {
    ++extract_calls;
    return velmora_io::extract_fields_partial_from_model_bytes_with_earth2_selector_at_forecast_hour(m, bytes, path, s,
                                                                                                     e, h);
  };
  if (store_error) {
    services.store = [&](const fs::path&, const velmora_io::FetchRequest&, const velmora_core::SelectedField2D&)
        -> tl::expected<velmora_io::CachedSelectedField, velmora_io::IoError> {
      return tl::make_unexpected(velmora_io::IoError::cache(*store_error));
    };
  }
  if (render.render) return render_batch(work, request, loaded, render, use_cache, out);
  const auto batch = vd::prepare_direct_batch_from_loaded(request, loaded, work / "cache", use_cache, services);
  out["extract_calls"] = extract_calls.load();
  out["cache_exists"] = fs::exists(work / "cache");
  if (!batch) {
    out["error"] = vd::to_string(batch.error());
    print(out);
    return 0;
  }
  const vd::PreparedDirectBatch& b = **batch;
  json::Value::Array recipes;
  for (const auto& r : b.recipes) recipes.emplace_back(r.recipe->slug);
  out["recipes"] = json::Value(std::move(recipes));
  json::Value::Array blockers;
  for (const auto& blocker : b.blockers) blockers.push_back(strings({blocker.recipe_slug, blocker.reason}));
  out["blockers"] = json::Value(std::move(blockers));
  json::Value::Array fetches;
  for (const auto& timing : b.fetches) {
    auto text = json::write_sorted(timing);
    fetches.emplace_back(text ? *text : text.error().to_string());
  }
  out["fetches"] = json::Value(std::move(fetches));
  out["run"] = strings({b.date_yyyymmdd, std::to_string(b.cycle_utc), std::string(velmora_core::variant_name(b.source)),
                        std::string(velmora_core::variant_name(b.model))});

  const fs::path fields_dir = work / "fields";
  fs::create_directories(fields_dir);
  json::Value::Array fields;
  for (const auto& [selector, field] : b.fields_by_selector) {
    const std::string key = selector.key();
    write_f32(fields_dir / (key + ".values.f32"), field.values());
    write_f32(fields_dir / (key + ".lat.f32"), field.grid().lat());
    write_f32(fields_dir / (key + ".lon.f32"), field.grid().lon());
    json::Value item = json::Value::Object{};
    item["key"] = key;
    item["units"] = field.units();
    item["nx"] = static_cast<unsigned long long>(field.grid().nx());
    item["ny"] = static_cast<unsigned long long>(field.grid().ny());
    item["projection"] = projection_name(field.projection());
    item["values"] = (fields_dir / (key + ".values.f32")).string();
    item["lat"] = (fields_dir / (key + ".lat.f32")).string();
    item["lon"] = (fields_dir / (key + ".lon.f32")).string();
    fields.push_back(std::move(item));
  }
  out["fields"] = json::Value(std::move(fields));
  print(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "supported" && argc == 3) return supported(argv[2]);
  if (command == "crop" && argc == 9) return crop(argv);
  if (command == "dilate" && argc == 6) return dilate(argv);
  if (command == "prepare") return prepare(argc, argv, false);
  if (command == "render") return prepare(argc, argv, true);
  return usage();
}

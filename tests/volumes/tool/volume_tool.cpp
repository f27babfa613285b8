// volume_tool: drives the volume decoders and the decode cache from the command line for the
// Python tests. Every command prints one JSON line; failures print {"error": "..."}.
//
//   surface GRIB CACHE [nocache|gaps]         load_or_decode_surface ("gaps": a field the file
//                                             lacks kept as a gap, MissingSurfaceField::Gap)
//   surface-crop GRIB CACHE X0 X1 Y0 Y1       load_or_decode_surface_cropped (cache on)
//   pressure GRIB CACHE [nocache]             load_or_decode_pressure_with_shape
//   pressure-crop GRIB CACHE X0 X1 Y0 Y1      load_or_decode_pressure_cropped_with_shape
//   load-surface CACHE | load-pressure CACHE  load_cached_record: {"hit": ...}
//   store-surface GRIB CACHE N                decode once, then store N times (no reads)
//   copy-surface FROM TO | copy-pressure FROM TO
//                                             load_cached_record of FROM, store_cached_record
//                                             of the record to TO: {"hit": ...}
//   geometry CACHE_ROOT MODEL DATE HOUR FHOUR SOURCE
//                                             load_surface_geometry_from_latest for that run
//   resolve MODEL DATE CYCLE_HOUR|- FHOUR SOURCE [SURFACE_PRODUCT PRESSURE_PRODUCT]
//                                             resolve_thermo_pair_run
//
// The decodes print their gaps ("gaps": [{"surface": input index or null, "level_hpa": hPa or null,
// "message": ...}]) and whether the decoder left a file at the cache path ("stored"). A decode with
// gaps is not stored by the decoder; the tool then stores it at the cache path itself, so that the
// tests can read the volume it gave.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velmora_volumes/crop.hpp"
#include "velmora_volumes/decode_cache.hpp"
#include "velmora_volumes/fetch.hpp"
#include "velmora_volumes/pressure.hpp"
#include "velmora_volumes/surface.hpp"

using namespace velmora_volumes;

namespace {

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

int fail(const std::string& text) {
  std::printf("{\"error\": %s}\n", json_text(text).c_str());
  return 0;
}

std::vector<std::uint8_t> read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

GridCropWindow window_of(char** argv) {
  return GridCropWindow{std::strtoull(argv[0], nullptr, 10), std::strtoull(argv[1], nullptr, 10),
                        std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10)};
}

std::string gaps_json(const std::vector<InputGap>& gaps) {
  std::string out = "[";
  for (const InputGap& gap : gaps) {
    if (out.size() > 1) out += ", ";
    out += "{\"surface\": " + (gap.surface ? std::to_string(static_cast<int>(*gap.surface)) : std::string("null"));
    out += ", \"level_hpa\": " + (gap.level_hpa ? std::to_string(*gap.level_hpa) : std::string("null"));
    out += ", \"message\": " + json_text(gap.message) + "}";
  }
  return out + "]";
}

// A fresh decode with gaps written to its cache path for the tests to read; false (the error
// printed) when the store fails.
template <class T>
bool keep_gapped(const CachedDecode<T>& d) {
  if (d.gaps.empty() || d.from_cache) return true;
  if (auto s = store_cached_record(d.path, d.value); !s) {
    fail(velmora_io::to_string(s.error()));
    return false;
  }
  return true;
}

const char* stored_by_decoder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) ? "true" : "false";
}

int print_surface(const CachedDecode<SurfaceFields>& d) {
  const char* stored = stored_by_decoder(d.path);
  if (!keep_gapped(d)) return 0;
  std::printf("{\"from_cache\": %s, \"nx\": %llu, \"ny\": %llu, \"gaps\": %s, \"stored\": %s}\n",
              d.from_cache ? "true" : "false", static_cast<unsigned long long>(d.value.nx),
              static_cast<unsigned long long>(d.value.ny), gaps_json(d.gaps).c_str(), stored);
  return 0;
}

int print_pressure(const std::pair<CachedDecode<PressureFields>, std::optional<GridShape>>& d) {
  const char* stored = stored_by_decoder(d.first.path);
  if (!keep_gapped(d.first)) return 0;
  std::string shape = "null";
  if (d.second) shape = "[" + std::to_string(d.second->nx) + ", " + std::to_string(d.second->ny) + "]";
  std::printf("{\"from_cache\": %s, \"shape\": %s, \"levels\": %zu, \"gaps\": %s, \"stored\": %s}\n",
              d.first.from_cache ? "true" : "false", shape.c_str(), d.first.value.pressure_levels_hpa.size(),
              gaps_json(d.first.gaps).c_str(), stored);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: volume_tool COMMAND ARGS...\n");
    return 2;
  }
  const std::string cmd = argv[1];
  if (cmd == "surface" && argc >= 4) {
    const auto bytes = read_bytes(argv[2]);
    const bool use_cache = !(argc >= 5 && std::string(argv[4]) == "nocache");
    const bool gaps = argc >= 5 && std::string(argv[4]) == "gaps";
    auto d = load_or_decode_surface(argv[3], bytes, use_cache, std::nullopt,
                                    gaps ? MissingSurfaceField::Gap : MissingSurfaceField::Fail);
    if (!d) return fail(to_string(d.error()));
    return print_surface(*d);
  }
  if (cmd == "surface-crop" && argc >= 8) {
    const auto bytes = read_bytes(argv[2]);
    auto d = load_or_decode_surface_cropped(argv[3], bytes, true, window_of(argv + 4), std::nullopt);
    if (!d) return fail(to_string(d.error()));
    return print_surface(*d);
  }
  if (cmd == "pressure" && argc >= 4) {
    const auto bytes = read_bytes(argv[2]);
    const bool use_cache = !(argc >= 5 && std::string(argv[4]) == "nocache");
    auto d = load_or_decode_pressure_with_shape(argv[3], bytes, use_cache, std::nullopt);
    if (!d) return fail(to_string(d.error()));
    return print_pressure(*d);
  }
  if (cmd == "pressure-crop" && argc >= 8) {
    const auto bytes = read_bytes(argv[2]);
    auto d = load_or_decode_pressure_cropped_with_shape(argv[3], bytes, true, window_of(argv + 4), std::nullopt);
    if (!d) return fail(to_string(d.error()));
    return print_pressure(*d);
  }
  if (cmd == "load-surface" || cmd == "load-pressure") {
    bool hit = false;
    if (cmd == "load-surface") {
      auto r = load_cached_record<SurfaceFields>(argv[2]);
      if (!r) return fail(velmora_io::to_string(r.error()));
      hit = r->has_value();
    } else {
      auto r = load_cached_record<PressureFields>(argv[2]);
      if (!r) return fail(velmora_io::to_string(r.error()));
      hit = r->has_value();
    }
    std::printf("{\"hit\": %s}\n", hit ? "true" : "false");
    return 0;
  }
  if ((cmd == "copy-surface" || cmd == "copy-pressure") && argc >= 4) {
    const auto copy = [&](auto loaded) {
      if (!loaded) return fail(velmora_io::to_string(loaded.error()));
      if (*loaded)
        if (auto s = store_cached_record(argv[3], **loaded); !s) return fail(velmora_io::to_string(s.error()));
      std::printf("{\"hit\": %s}\n", loaded->has_value() ? "true" : "false");
      return 0;
    };
    return cmd == "copy-surface" ? copy(load_cached_record<SurfaceFields>(argv[2]))
                                 : copy(load_cached_record<PressureFields>(argv[2]));
  }
  if (cmd == "store-surface" && argc >= 5) {
    const auto bytes = read_bytes(argv[2]);
    auto d = load_or_decode_surface(argv[3], bytes, false, std::nullopt);
    if (!d) return fail(to_string(d.error()));
    const long n = std::strtol(argv[4], nullptr, 10);
    for (long i = 0; i < n; ++i)
      if (auto s = store_cached_record(argv[3], d->value); !s) return fail(velmora_io::to_string(s.error()));
    std::printf("{\"stored\": %ld}\n", n);
    return 0;
  }
  if (cmd == "geometry" && argc >= 8) {
    auto model = velmora_core::parse_model_id(argv[3]);
    auto source = velmora_core::parse_source_id(argv[7]);
    auto cycle = velmora_core::CycleSpec::make(argv[4], static_cast<std::uint8_t>(std::atoi(argv[5])));
    if (!model || !source || !cycle) return fail("bad run arguments");
    const ResolvedRun run{*cycle, *source, *model};
    auto g = load_surface_geometry_from_latest(run, static_cast<std::uint16_t>(std::atoi(argv[6])), std::nullopt,
                                               argv[2], true);
    if (!g) return fail(to_string(g.error()));
    std::printf(
        "{\"nx\": %zu, \"ny\": %zu, \"fetch_cache_hit\": %s, \"decode_cache_hit\": %s, \"cache_path\": %s, "
        "\"patterns\": %zu, \"product\": %s, \"url\": %s}\n",
        g->grid.nx(), g->grid.ny(), g->fetched.fetch_result.from_cache ? "true" : "false",
        g->surface.from_cache ? "true" : "false", json_text(g->surface.path.string()).c_str(),
        g->fetched.fetch_request.variable_patterns.size(), json_text(g->surface_product.native_product).c_str(),
        json_text(g->fetched.fetch_result.result.resolved_url).c_str());
    return 0;
  }
  if (cmd == "resolve" && argc >= 7) {
    auto model = velmora_core::parse_model_id(argv[2]);
    auto source = velmora_core::parse_source_id(argv[6]);
    if (!model || !source) return fail("bad run arguments");
    std::optional<std::uint8_t> cycle_hour;
    if (std::string(argv[4]) != "-") cycle_hour = static_cast<std::uint8_t>(std::atoi(argv[4]));
    std::optional<std::string> surface, pressure;
    if (argc >= 9) {
      surface = argv[7];
      pressure = argv[8];
    }
    auto r = resolve_thermo_pair_run(*model, argv[3], cycle_hour, static_cast<std::uint16_t>(std::atoi(argv[5])),
                                     *source, surface, pressure);
    if (!r) return fail(to_string(r.error()));
    std::printf("{\"date\": %s, \"hour\": %u, \"source\": %s, \"model\": %s}\n",
                json_text(std::string(r->cycle.date_yyyymmdd())).c_str(), static_cast<unsigned>(r->cycle.hour_utc()),
                r->source ? json_text(std::string(velmora_core::slug(*r->source))).c_str() : "null",
                json_text(std::string(velmora_core::slug(r->model))).c_str());
    return 0;
  }
  std::fprintf(stderr, "volume_tool: unknown command or missing arguments\n");
  return 2;
}

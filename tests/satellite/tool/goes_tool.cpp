// goes_tool: the satellite and lightning libraries driven from the command line, for the Python
// tests that hold them against netCDF4, h5py, boto3 and the loopback mirror, and for the fetch
// benchmark. Each command prints one JSON value on standard output; a library failure prints
// {"error": text}.
//
//   names NAME...                        parsed object names
//   buckets TEXT...                      bucket of each satellite text
//   read PATH VAR OUT [--window Y0 NY X0 NX] [--hide] [--bytes]
//                                        scaled f32 values to OUT (little-endian), shape and units
//   hdf5-values PATH VAR                 stored numbers of a dataset as f64
//   list BUCKET PREFIX [--native]        every listing entry
//   discover-recent BUCKET PRODUCT CHANNELS LOOKBACK RETRIES SLEEP_MS WANTED [--now T]
//   discover-native BUCKET PRODUCT CHANNELS REQUEST_JSON [--now T]
//   download-scan BUCKET CACHE PRODUCT CHANNELS START END WORKERS USE_CACHE
//                                        native discovery in range mode, then the parallel download
//                                        (WORKERS "serial": the batch's one-by-one download)
//   download-key BUCKET CACHE KEY SIZE   one object through the batch's channel download
//   glm-fetch BUCKET CACHE REFERENCE LOOKBACK COUNT USE_CACHE
//   glm-collect FOLDER
//   glm-dir
//   records OUT_DIR                      sample records written by the atomic JSON write
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "trevan_core/download_client.hpp"
#include "velmora_core/atomic_json.hpp"
#include "velmora_core/json_path.hpp"
#include "velmora_core/utc_time_json.hpp"
#include "velmora_lightning/glm.hpp"
#include "velmora_render/map/request_json.hpp"
#include "velmora_satellite/abi_read.hpp"
#include "velmora_satellite/discovery.hpp"
#include "velmora_satellite/glm_fetch.hpp"
#include "velmora_satellite/goes.hpp"
#include "velmora_satellite/native_sequence/discovery.hpp"
#include "velmora_satellite/native_sequence/downloads.hpp"
#include "velmora_satellite/records_json.hpp"

namespace {

using nlohmann::json;
namespace vs = velmora_satellite;
using velmora_core::UtcTime;

// Time as text plus whole Unix seconds and sub-second nanoseconds, so callers compare exact values
// without reparsing the text.
json time_json(UtcTime t) {
  return json{{"text", velmora_core::format_rfc3339(t)}, {"s", t.unix_seconds()}, {"ns", t.subsec_nanos()}};
}

json object_json(const vs::S3Object& o) {
  return json{{"key", o.key}, {"size", o.size}, {"last_modified", o.last_modified}};
}

// Each scan's channel map becomes an object keyed by channel number as text, for example channel 2
// under "2".
json scans_json(const std::vector<vs::AbiScan>& scans) {
  json out = json::array();
  for (const auto& s : scans) {
    json channels = json::object();
    for (const auto& [c, o] : s.channels) channels[std::to_string(c)] = object_json(o);
    out.push_back(
        {{"scan_id", s.scan_id}, {"start", time_json(s.start)}, {"end", time_json(s.end)}, {"channels", channels}});
  }
  return out;
}

json downloads_json(const std::map<std::uint8_t, vs::DownloadedObject>& d) {
  json out = json::object();
  for (const auto& [c, o] : d) out[std::to_string(c)] = {{"path", o.path.native()}, {"cache_hit", o.cache_hit}};
  return out;
}

// Splits on commas and converts each piece with std::stoi, which throws on a non-number and ends
// in exit 2 from main; "2,13" gives {2, 13}, an empty text gives an empty list, and a trailing
// comma adds nothing.
std::vector<std::uint8_t> channel_list(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t comma = text.find(',', pos);
    // When no comma remains, comma is npos and substr takes the rest of the text.
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(pos, comma - pos))));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

UtcTime parse_time(const std::string& text) {
  auto t = velmora_core::parse_rfc3339(text);
  if (!t) throw std::runtime_error(t.error());
  return *t;
}

// Returns a default clock unless "--now T" appears; the last --now wins, and one with nothing
// after it is ignored because the loop stops one short of the end.
vs::UtcClock clock_from(const std::vector<std::string>& args) {
  vs::UtcClock clock;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--now") {
      const UtcTime now = parse_time(args[i + 1]);
      // The parsed time is captured by value, so the lambda stays valid after args is gone.
      clock.now = [now] { return now; };
    }
  }
  return clock;
}

bool has_flag(const std::vector<std::string>& args, const std::string& flag) {
  for (const auto& a : args)
    if (a == flag) return true;
  return false;
}

template <class T>
json failure(const T& error) {
  return json{{"error", to_string(error)}};
}

json flashes_json(const velmora_lightning::CollectedGlmFlashes& c) {
  json flashes = json::array();
  for (const auto& f : c.flashes) {
    flashes.push_back({{"lat", f.lat},
                       {"lon", f.lon},
                       {"energy_j", f.energy_j ? json(*f.energy_j) : json(nullptr)},
                       {"area_m2", f.area_m2 ? json(*f.area_m2) : json(nullptr)},
                       {"time", time_json(f.time_utc)},
                       {"source_file", f.source_file}});
  }
  return json{{"flashes", flashes},
              {"n_files", c.n_files},
              {"first_time", c.first_time ? time_json(*c.first_time) : json(nullptr)},
              {"last_time", c.last_time ? time_json(*c.last_time) : json(nullptr)}};
}

// Sample records covering null and numeric bands, 0/3/6/9 fraction digits, non-finite numbers,
// absent optionals, channel maps and a path that is not UTF-8.
json write_records(const std::filesystem::path& dir) {
  // t0 is a whole second, so the offsets below give 3, 6 and 9 fraction digits: .200, .123456 and
  // .123456789.
  const UtcTime t0 = *UtcTime::from_civil(2024, 5, 1, 18, 1, 17, 0);
  vs::GoesSourceFile source{"ABI-L2-CMIPC/2024/122/18/OR_x.nc",
                            "https://noaa-goes19.s3.amazonaws.com/ABI-L2-CMIPC/x",
                            5242880,
                            "",
                            "/cache/satellite/noaa-goes19/x.nc",
                            true};
  vs::GoesSatelliteArtifact band;
  band.product = "goes_abi_band_13";
  band.title = "Clean IR \u00b0";
  band.kind = "abi_single_band";
  band.band = 13;
  band.satellite = "G19";
  band.scan_time_utc = t0.plus_nanos(200000000);
  band.product_time_utc = t0.plus_nanos(123456000);
  band.generated_at_utc = t0.plus_nanos(123456789);
  // The fourth bound is NaN, a non-finite number the writer has to handle.
  band.bounds = {-105.5, -90.0, 30.0, std::nan("")};
  band.png_path = "out/band13.png";
  band.source_keys = {"k1", "k2"};
  band.mapbox_overlay = {
      "image", {-105.5, -90, 30, 40}, {{{-105.5, 40}, {-90, 40}, {-90, 30}, {-105.5, 30}}}, 0.85, t0};
  // A copy of the band record with band emptied, so its JSON shows a null band, plus a non-ASCII
  // domain label.
  vs::GoesSatelliteArtifact composite = band;
  composite.band.reset();
  composite.kind = "abi_rgb_composite";
  composite.domain_label = "Gr\u00e9at Plains \u2014 \u00e9t\u00e9";
  vs::GoesNativeSequenceFrame frame;
  frame.product = "goes_geocolor";
  frame.scan_time_utc = t0;
  frame.scan_end_time_utc = t0.plus_nanos(500000000);
  // Channels inserted as 13 then 2, so the written file shows the map's order.
  frame.channel_files = {{13, source}, {2, source}};
  frame.download_ms = 12;
  vs::GoesNativeSequenceRequest request;
  request.satellite = "goes19";
  request.start_time_utc = t0;
  request.png_compression = velmora_render::PngCompression::Fastest;
  vs::GoesSatelliteBatchRequest batch;
  batch.satellite = "G18";
  batch.products = {"goes_geocolor"};
  batch.bounds = {-130, -60, 20, 55};
  json written = json::object();
  // Writes one record through the atomic JSON writer and stores true or the failure text under its
  // file name, so one failing record does not stop the rest.
  const auto put = [&](const std::string& name, const auto& record) {
    auto ok = velmora_io::atomic_write_json(dir / name, record);
    written[name] = ok ? json(true) : json(velmora_io::to_string(ok.error()));
  };
  put("source.json", source);
  put("band.json", band);
  put("composite.json", composite);
  put("frame.json", frame);
  put("native_request.json", request);
  put("batch_request.json", batch);
  vs::GoesSourceFile bad = source;
  // 0xFF alone is not valid UTF-8, so this entry is expected to hold an error text rather than
  // true.
  bad.local_path = std::string("/cache/\xff.nc");
  put("bad_path.json", bad);
  return written;
}

json run(const std::vector<std::string>& a) {
  // a.at throws std::out_of_range when an argument is missing; main reports it and exits with 2.
  const std::string& cmd = a.at(0);
  // One default HTTP client is built for every command, whether or not it uses the network.
  const auto client = trevan_core::default_client();
  if (cmd == "names") {
    json out = json::array();
    for (std::size_t i = 1; i < a.size(); ++i) {
      auto p = vs::goes::parse_goes_abi_filename(std::string_view(a[i]));
      if (!p) {
        // A name that fails to parse gives an error entry in its place, keeping the output aligned
        // with the arguments.
        out.push_back({{"error", p.error().message}});
        continue;
      }
      out.push_back({{"product", p->product},
                     {"mode", p->mode ? json(*p->mode) : json(nullptr)},
                     {"channel", p->channel ? json(*p->channel) : json(nullptr)},
                     {"satellite", std::string(p->satellite.as_str())},
                     {"start", time_json(p->start)},
                     {"end", time_json(p->end)},
                     {"created", time_json(p->created)}});
    }
    return out;
  }
  if (cmd == "buckets") {
    json out = json::array();
    for (std::size_t i = 1; i < a.size(); ++i) {
      auto b = vs::goes::goes_bucket_for_satellite(a[i]);
      out.push_back(b ? json{{"bucket", *b}} : json{{"error", b.error()}});
    }
    return out;
  }
  if (cmd == "read") {
    const std::string& path = a.at(1);
    const std::string& var = a.at(2);
    // --hide calls the library's testing hook for this variable before the file is opened.
    if (has_flag(a, "--hide")) vs::abi::testing::hide_variable_from_facade(var);
    // file and v start as errors with empty messages and are replaced by the chosen open or read;
    // --bytes loads the whole file and opens it from memory instead of by path.
    tl::expected<hollin::File, vs::SatelliteError> file = tl::unexpected(vs::SatelliteError::message(""));
    if (has_flag(a, "--bytes")) {
      std::ifstream in(path, std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto opened = hollin::File::from_bytes_with_options(bytes, hollin::OpenOptions::standard());
      if (!opened) return json{{"error", opened.error().to_string()}};
      file = std::move(*opened);
    } else {
      file = vs::abi::open_goes_netcdf_lossy(path);
    }
    if (!file) return failure(file.error());
    tl::expected<vs::abi::ScaledVariable, vs::SatelliteError> v = tl::unexpected(vs::SatelliteError::message(""));
    bool windowed = false;
    // The four numbers after --window are Y0 NY X0 NX; the bound i + 4 < size requires all four to
    // follow, and a later --window replaces an earlier one.
    for (std::size_t i = 0; i + 4 < a.size(); ++i) {
      if (a[i] == "--window") {
        windowed = true;
        v = vs::abi::read_scaled_f32_window(*file, var, std::stoull(a[i + 1]), std::stoull(a[i + 2]),
                                            std::stoull(a[i + 3]), std::stoull(a[i + 4]));
      }
    }
    if (!windowed) v = vs::abi::read_scaled_f32(*file, var);
    if (!v) return failure(v.error());
    std::ofstream out(a.at(3), std::ios::binary);
    // The floats are written as raw memory, in the host's byte order.
    out.write(reinterpret_cast<const char*>(v->values.data()),
              static_cast<std::streamsize>(v->values.size() * sizeof(float)));
    // units may be absent and is then written as null.
    return json{{"name", v->name}, {"shape", v->shape}, {"units", v->units ? json(*v->units) : json(nullptr)}};
  }
  if (cmd == "hdf5-values") {
    // The dataset's file opens with the same chunk cache size and slot count the library uses for
    // GOES files.
    auto file = hollin::h5::File::open_path(a.at(1), vs::abi::kGoesChunkCacheBytes, vs::abi::kGoesChunkCacheSlots);
    if (!file) return json{{"error", file.error()}};
    auto ds = file->dataset(a.at(2));
    if (!ds) return json{{"error", ds.error()}};
    auto values = vs::abi::hdf5_dataset_values_f64(*ds);
    if (!values) return failure(values.error());
    json out = json::array();
    for (double v : *values) {
      // JSON has no NaN or infinity, so those are written as the strings "nan", "inf" and "-inf".
      out.push_back(std::isnan(v) ? json("nan") : std::isinf(v) ? json(v > 0 ? "inf" : "-inf") : json(v));
    }
    return out;
  }
  if (cmd == "list") {
    // Entries are read in the Batch dialect unless --native is given.
    auto listed = vs::list_objects(client, a.at(1), a.at(2),
                                   has_flag(a, "--native") ? vs::ListingDialect::Native : vs::ListingDialect::Batch);
    if (!listed) return failure(listed.error());
    json out = json::array();
    for (const auto& o : *listed) out.push_back(object_json(o));
    return out;
  }
  if (cmd == "discover-recent") {
    // Arguments in order: bucket, product, channel list, lookback, retries, sleep ms and wanted
    // count; --now fixes the clock.
    auto scans = vs::discover_recent_complete_scans(
        client, a.at(1), a.at(2), channel_list(a.at(3)), static_cast<std::uint32_t>(std::stoul(a.at(4))),
        static_cast<std::uint32_t>(std::stoul(a.at(5))), std::stoull(a.at(6)), std::stoull(a.at(7)), clock_from(a));
    if (!scans) return failure(scans.error());
    return scans_json(*scans);
  }
  if (cmd == "discover-native") {
    // The fifth argument is the request itself as JSON text, and a parse failure is reported with
    // its own error text.
    auto request = velmora_core::json::read<vs::GoesNativeSequenceRequest>(a.at(4));
    if (!request) return json{{"error", request.error().to_string()}};
    auto scans =
        vs::native_sequence::discover_scans(client, a.at(1), a.at(2), channel_list(a.at(3)), *request, clock_from(a));
    if (!scans) return failure(scans.error());
    return scans_json(*scans);
  }
  if (cmd == "download-scan") {
    vs::GoesNativeSequenceRequest request;
    // Only start and end are set, for range mode; every other request field keeps its default.
    request.start_time_utc = parse_time(a.at(5));
    request.end_time_utc = parse_time(a.at(6));
    const auto channels = channel_list(a.at(4));
    auto scans = vs::native_sequence::discover_scans(client, a.at(1), a.at(3), channels, request);
    if (!scans) return failure(scans.error());
    const bool use_cache = a.at(8) == "1";
    if (a.at(7) == "serial") {
      // Both modes download only the first discovered scan's channels; "serial" goes through the
      // batch downloader, otherwise WORKERS is read as a worker count.
      auto d = vs::download_abi_channels(client, a.at(1), a.at(2), scans->front().channels, channels, use_cache);
      if (!d) return failure(d.error());
      return downloads_json(*d);
    }
    auto d = vs::native_sequence::download_scan_channels(client, a.at(1), a.at(2), scans->front(), channels, use_cache,
                                                         std::stoull(a.at(7)));
    if (!d) return failure(d.error());
    return downloads_json(*d);
  }
  if (cmd == "download-key") {
    // The key is wrapped as channel 1 with the given size and no last-modified text, then
    // downloaded through the batch's channel path with the cache on.
    std::map<std::uint8_t, vs::S3Object> channels{{1, vs::S3Object{a.at(3), "", std::stoull(a.at(4))}}};
    auto d = vs::download_abi_channels(client, a.at(1), a.at(2), channels, {1}, true);
    if (!d) return failure(d.error());
    return downloads_json(*d);
  }
  if (cmd == "glm-fetch") {
    auto r =
        vs::download_recent_glm(client, a.at(1), a.at(2), parse_time(a.at(3)),
                                static_cast<std::uint32_t>(std::stoul(a.at(4))), std::stoull(a.at(5)), a.at(6) == "1");
    if (!r) return failure(r.error());
    json downloads = json::array();
    for (const auto& d : r->downloads)
      downloads.push_back({{"key", d.object.key}, {"path", d.path.native()}, {"cache_hit", d.cache_hit}});
    json flashes = nullptr;
    // flashes stays null when the fetch produced no flash result, becomes an error object when
    // collecting them failed, and holds the flashes otherwise.
    if (r->flashes) flashes = *r->flashes ? flashes_json(**r->flashes) : failure(r->flashes->error());
    return json{{"folder", r->folder ? json(r->folder->native()) : json(nullptr)},
                {"downloads", downloads},
                {"flashes", flashes}};
  }
  if (cmd == "glm-collect") {
    auto c = velmora_lightning::collect_glm_flashes(a.at(1));
    if (!c) return failure(c.error());
    return flashes_json(*c);
  }
  if (cmd == "glm-dir") return json(velmora_lightning::default_glm_data_dir().native());
  if (cmd == "records") return write_records(a.at(1));
  // An unknown command throws, so main prints it and exits with 2.
  throw std::runtime_error("unknown command " + cmd);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "usage: goes_tool COMMAND ...\n";
    return 2;
  }
  try {
    // Any exception from run, such as a std::stoi or at() failure, ends with a message on standard
    // error and status 2; library failures come back as {"error": ...} with status 0.
    std::cout << run(args).dump() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "goes_tool: " << e.what() << "\n";
    return 2;
  }
  return 0;
}

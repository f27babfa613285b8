// What the fetch lets through to its callers and caches: subsets cut from inventories of files
// past 2 GiB (32-bit offsets that wrapped), the whole file when an inventory cannot be trusted,
// and only GRIB bytes from every GRIB source (an HTML page answered with 200 is an error).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "fetch_env.hpp"
#include "velmora_io/cached_fetch.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_io/fetch_cache.hpp"
#include "velmora_io/raw_fetch_cache.hpp"
#include "wrapped_inventory.hpp"

using namespace velmora_io;
using velmora_core::SourceId;
namespace fs = std::filesystem;

namespace {

const fs::path kWave = fs::path(VELMORA_SHARED_DATA) / "grib2/nceplibs/gdaswave.t00z.wcoast.0p16.f000.grib2";

std::string idx_path_of(const velmora_test::ServiceMirror& svc, const FetchRequest& req, SourceId source) {
  const auto urls = velmora_models::resolve_urls(req.request);
  for (const auto& u : *urls)
    if (u.source == source && u.idx_url) return svc.path_of(*u.idx_url);
  return {};
}

// Range headers the mirror saw for a path, in order.
std::vector<std::string> ranges_seen(velmora_test::ServiceMirror& svc, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& l : svc.mirror().log_lines()) {
    if (l.find("\"path\":\"" + path + "\"") == std::string::npos) continue;
    const auto at = l.find("\"range\":");
    if (at == std::string::npos) continue;
    const auto rest = l.substr(at + 8);
    out.push_back(rest.rfind("null", 0) == 0 ? "-" : rest.substr(1, rest.find('"', 1) - 1));
  }
  return out;
}

// The RRFS inventory with its wrapped offsets, served beside a 7.3 GB sparse file: the subset is
// exactly the listed messages with the holes up to the next listed offsets, after one bodyless
// request for the file's length (the inventory reaches past 2 GiB).
TEST(WrappedInventoryFetch, RrfsSubsetIsTheListedMessagesOfAFileBeyond4GiB) {
  velmora_test::ServiceMirror svc;
  const auto req = velmora_test::hrrr_request(6, velmora_test::kRrfsWrapPatterns, SourceId::Aws);
  const auto grib_path = svc.grib_path(req, SourceId::Aws);
  const fs::path file = svc.mirror().root() / grib_path.substr(1);
  fs::create_directories(file.parent_path());
  const auto offsets = velmora_test::write_sparse_rrfs_file(file);
  ASSERT_EQ(offsets.size(), 1078u);
  velmora_test::write_text(svc.mirror().root() / idx_path_of(svc, req, SourceId::Aws).substr(1),
                           velmora_test::read_text(velmora_test::kRrfsInventory));
  const std::uint64_t length = fs::file_size(file);
  ASSERT_GT(length, std::uint64_t{1} << 32);

  std::vector<std::uint8_t> expected;
  std::ifstream in(file, std::ios::binary);
  for (const std::uint32_t n : velmora_test::kRrfsWrapMessages) {
    const std::uint64_t first = offsets[n - 1];
    const std::uint64_t end = n < offsets.size() ? offsets[n] : length;
    std::vector<std::uint8_t> piece(end - first);
    in.seekg(static_cast<std::streamoff>(first));
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    ASSERT_TRUE(in);
    expected.insert(expected.end(), piece.begin(), piece.end());
  }
  testing::internal::CaptureStderr();
  const auto r = fetch_bytes(req);
  testing::internal::GetCapturedStderr();
  fs::remove(file);
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(r->resolved_source, SourceId::Aws);
  EXPECT_TRUE(r->bytes == expected) << r->bytes.size() << " bytes instead of " << expected.size();
  EXPECT_FALSE(r->whole_file);
  // One length probe, then the four merged spans (368-369, 661-662, 982-983, 1078).
  auto seen = ranges_seen(svc, grib_path);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "bytes=0-0");
  std::sort(seen.begin() + 1, seen.end());
  std::vector<std::string> spans = {"bytes=" + std::to_string(offsets[367]) + "-" + std::to_string(offsets[369] - 1),
                                    "bytes=" + std::to_string(offsets[660]) + "-" + std::to_string(offsets[662] - 1),
                                    "bytes=" + std::to_string(offsets[981]) + "-" + std::to_string(offsets[983] - 1),
                                    "bytes=" + std::to_string(offsets[1077]) + "-"};
  std::sort(spans.begin(), spans.end());
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()), spans);
}

// Inventories that cannot be trusted for ranges: the whole file comes back, never a slice.
struct UntrustedCase {
  const char* name;
  std::vector<std::pair<int, const char*>> offsets;  // 1-based line, offset text written there
  std::size_t length_probes;                         // one-byte requests before the whole file
};

class UntrustedInventory : public ::testing::TestWithParam<UntrustedCase> {};

TEST_P(UntrustedInventory, FallsBackToTheWholeFile) {
  velmora_test::ServiceMirror svc;
  const auto grib = velmora_test::read_file(kWave);
  std::istringstream lines(velmora_test::read_text(kWave.string() + ".idx"));
  std::string idx;
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    ++n;
    for (const auto& [at, text] : GetParam().offsets)
      if (at == n) {
        const auto a = line.find(':');
        line = line.substr(0, a + 1) + text + line.substr(line.find(':', a + 1));
      }
    idx += line + "\n";
  }
  const auto req = velmora_test::hrrr_request(6, {"UGRD:surface"}, SourceId::Aws);
  svc.publish(req, {SourceId::Aws}, grib, idx);
  const auto r = fetch_bytes(req);
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(r->bytes, grib);
  EXPECT_TRUE(r->whole_file);  // the result says the whole file came, not the subset asked for
  // The subset route's length probe (when the inventory reaches 2 GiB), the whole-file route's
  // own probe, then one plain GET: no ranged request for the message.
  std::vector<std::string> expected(GetParam().length_probes, "bytes=0-0");
  expected.push_back("bytes=0-0");
  expected.push_back("-");
  EXPECT_EQ(ranges_seen(svc, svc.grib_path(req, SourceId::Aws)), expected);
}

// The whole file fetched for want of a usable index is recorded with the cache entry: the hit
// says so as the fetch did, while a subset cut by ranges says it is none, fetched or cached.
TEST(UntrustedInventoryCache, AWholeFileForWantOfAnIndexStaysWholeInTheCache) {
  velmora_test::ServiceMirror svc;
  const auto root = velmora_test::temp_dir("whole-file-cache");
  const auto grib = velmora_test::read_file(kWave);
  const auto subset = velmora_test::hrrr_request(6, {"UGRD:surface"}, SourceId::Aws);
  const auto unindexed = velmora_test::hrrr_request(7, {"UGRD:surface"}, SourceId::Aws);
  svc.publish(subset, {SourceId::Aws}, grib, velmora_test::read_text(kWave.string() + ".idx"));
  svc.publish(unindexed, {SourceId::Aws}, grib, velmora_test::read_text(kWave.string() + ".idx"));
  svc.mirror().set_faults("{\"" + idx_path_of(svc, unindexed, SourceId::Aws) + "\": [{\"status\": 404}]}");
  for (const bool cached : {false, true}) {
    testing::internal::CaptureStderr();
    const auto whole = fetch_bytes_with_cache(unindexed, root, true);
    const auto cut = fetch_bytes_with_cache(subset, root, true);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(whole) << to_string(whole.error());
    ASSERT_TRUE(cut) << to_string(cut.error());
    EXPECT_EQ(whole->from_cache, cached);
    EXPECT_EQ(whole->result.bytes, grib);
    EXPECT_TRUE(whole->result.whole_file) << cached;
    EXPECT_LT(cut->result.bytes.size(), grib.size());
    EXPECT_FALSE(cut->result.whole_file) << cached;
  }
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(
    Fetch, UntrustedInventory,
    ::testing::Values(UntrustedCase{"offsets decreasing after unwrapping", {{5, "6000000000"}, {6, "5000000000"}}, 0},
                      UntrustedCase{
                          "wrapped offsets past the file's end", {{18, "-2000000000"}, {19, "-1999000000"}}, 1},
                      UntrustedCase{"offset past 2 GiB and the file's end", {{19, "3000000000"}}, 1}),
    [](const auto& info) {
      std::string s = info.param.name;
      for (auto& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return s;
    });

// A mirror answering 200 with an HTML page for the GRIB file: every route fails naming the URL,
// no cache entry is written, and the next call after the server is fixed gets the real bytes.
struct HtmlCase {
  const char* name;
  SourceId source;
  std::vector<std::string> patterns;
  bool raw_cache;  // the request is served through the raw full-file cache
};

class HtmlPage : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlPage, IsAFetchErrorNamingTheUrlAndNeverACacheEntry) {
  const auto& c = GetParam();
  velmora_test::ServiceMirror svc;
  const auto root = velmora_test::temp_dir("html-cache");
  const auto grib = velmora_test::read_file(kWave);
  const auto req = velmora_test::hrrr_request(6, c.patterns, c.source);
  svc.publish(req, {c.source}, grib, velmora_test::read_text(kWave.string() + ".idx"));
  const auto path = svc.grib_path(req, c.source);
  const std::string url = svc.mirror().base(c.source == SourceId::Nomads ? 1 : 0) + path;
  svc.mirror().set_faults("{\"" + path +
                          "\": [{\"body\": \"<html><body><h1>503 Service Unavailable</h1></body></html>\"}]}");
  ASSERT_EQ(raw_cache_in_scope(req), c.raw_cache);

  testing::internal::CaptureStderr();
  const auto bad = fetch_bytes_with_cache(req, root, true);
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(bad);
  EXPECT_EQ(to_string(bad.error()),
            "download client error: all sources failed for hrrr f006: " + std::string(velmora_core::slug(c.source)) +
                ": response for '" + url + "' is not GRIB data: it does not begin with 'GRIB' and end with '7777'");
  EXPECT_FALSE(fs::exists(fetch_cache_paths(root, req).first));
  EXPECT_FALSE(fs::exists(raw_fetch_cache_paths(root, c.source, url).first));

  svc.mirror().set_faults("{}");
  testing::internal::CaptureStderr();
  const auto good = fetch_bytes_with_cache(req, root, true);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(good) << to_string(good.error());
  EXPECT_FALSE(good->from_cache);
  if (c.patterns.empty() || c.source == SourceId::Nomads) {
    EXPECT_EQ(good->result.bytes, grib);
  } else {
    EXPECT_EQ(good->result.bytes, std::vector<std::uint8_t>(grib.begin() + 37897, grib.begin() + 53794));
  }
  const auto stored =
      c.raw_cache ? raw_fetch_cache_paths(root, c.source, url).first : fetch_cache_paths(root, req).first;
  EXPECT_EQ(velmora_test::read_file(stored), good->result.bytes);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Fetch, HtmlPage,
                         ::testing::Values(HtmlCase{"aws_subset_fetch_cache", SourceId::Aws, {"UGRD:surface"}, false},
                                           HtmlCase{"aws_whole_file_raw_cache", SourceId::Aws, {}, true},
                                           HtmlCase{"nomads_raw_cache", SourceId::Nomads, {"UGRD:surface"}, true},
                                           HtmlCase{"azure_whole_file_raw_cache", SourceId::Azure, {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The GRIB test belongs to GRIB sources only: gdex serves WRF netCDF output, which passes as it is.
TEST(GribBodies, OnlyGribSourcesAreHeldToGribBytes) {
  velmora_test::ServiceMirror svc;
  const std::vector<std::uint8_t> netcdf = {'C', 'D', 'F', 1, 0, 0, 0, 0, 0, 0, 0, 0};
  velmora_test::write_file(svc.mirror().root() / "gdex/wrfout_d01.nc", netcdf);
  const std::string url = svc.mirror().base(0) + "/gdex/wrfout_d01.nc";
  const auto client = trevan_core::default_client();
  const auto wrf = try_fetch_one(client, velmora_core::ResolvedUrl{SourceId::Gdex, url, std::nullopt}, {});
  ASSERT_TRUE(wrf) << wrf.error();
  EXPECT_EQ(*wrf, netcdf);
  const auto ncei = try_fetch_one(client, velmora_core::ResolvedUrl{SourceId::Ncei, url, std::nullopt}, {});
  ASSERT_FALSE(ncei);
  EXPECT_EQ(ncei.error(),
            "response for '" + url + "' is not GRIB data: it does not begin with 'GRIB' and end with '7777'");

  const auto bytes = [](const char* s) { return std::vector<std::uint8_t>(s, s + std::char_traits<char>::length(s)); };
  EXPECT_TRUE(looks_like_grib(bytes("GRIB7777")));
  EXPECT_TRUE(looks_like_grib(bytes("GRIB....7777GRIB....7777")));
  EXPECT_FALSE(looks_like_grib(bytes("GRIB777")));
  EXPECT_FALSE(looks_like_grib(bytes("GRIB....777")));
  EXPECT_FALSE(looks_like_grib(bytes("<html>GRIB7777")));
  EXPECT_FALSE(looks_like_grib({}));
}

}  // namespace

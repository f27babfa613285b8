// Where a lane's run/hour text says its file came from, and which cached files are set aside:
// only a file with no message at the requested run and hour, and only while the file in the
// cache is still the one read; a file whose other messages are of that time is named and left in
// place for the next run to fetch again, and one whose times are in a unit not read is named and
// left in place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../grib/grib_builder.hpp"
#include "velmora_volumes/checked_fetch.hpp"
#include "velmora_volumes/fetch.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeld =
    "GRIB message for 2 m temperature: the file holds run 2024-06-01 12Z hour 2, "
    "not the requested run 2024-06-01 12Z hour 3";
constexpr std::string_view kUnread = "GRIB message for 2 m temperature: time unit 5 of code table 4.4 is not read";

// One message per forecast time, in the unit given, of the run 2024-06-01 12Z.
std::vector<std::uint8_t> grib_at(const std::vector<std::uint32_t>& times, std::uint8_t unit = 1) {
  kelvor_test::MessageBuilder mb;
  mb.reference = {2024, 6, 1, 12, 0, 0};
  mb.grid_latlon(2, 2, 10, 0, 9, 1, 0);
  for (std::size_t k = 0; k < times.size(); ++k) {
    mb.product(0, 0, static_cast<std::uint8_t>(k), 103, 0, 2, {}, unit, times[k]);
    mb.simple_packing({1, 2, 3, 4}, 8);
    mb.data_section();
  }
  return mb.finish();
}

velmora_volumes::FetchedModelFile cached_file(const fs::path& dir, const std::vector<std::uint8_t>& judged,
                                              const std::vector<std::uint8_t>& on_disk, bool from_cache = true) {
  fs::create_directories(dir);
  std::ofstream(dir / "fetch.grib2", std::ios::binary)
      .write(reinterpret_cast<const char*>(on_disk.data()), static_cast<std::streamsize>(on_disk.size()));
  std::ofstream(dir / "fetch_meta.json") << "{}";
  velmora_volumes::FetchedModelFile file;
  file.fetch_request =
      velmora_io::FetchRequest{velmora_core::ModelRunRequest{velmora_core::ModelId::Hrrr,
                                                             *velmora_core::CycleSpec::make("20240601", 12), 3, "sfc"},
                               velmora_core::SourceId::Aws,
                               {},
                               std::nullopt};
  file.fetch_result.result.resolved_url = "https://example.test/hrrr.t12z.wrfsfcf03.grib2";
  file.fetch_result.bytes_path = dir / "fetch.grib2";
  file.fetch_result.metadata_path = dir / "fetch_meta.json";
  file.fetch_result.from_cache = from_cache;
  file.bytes = judged;
  return file;
}

std::vector<fs::path> set_aside(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".corrupt-fetch_other_run_hour-") != std::string::npos)
      out.push_back(e.path());
  return out;
}

TEST(WithFileOrigin, SetsAsideOnlyAWholeFileOfAnotherTimeThatIsStillThere) {
  const fs::path root = fs::temp_directory_path() / ("velmora-origin-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const auto other_hour = grib_at({2, 2});
  const auto one_odd = grib_at({3, 2});
  const auto decades = grib_at({0, 0}, 5);
  enum class Origin { Unchanged, FetchedNow, Named, NamedAgain, SetAside };
  const struct {
    const char* name;
    std::string_view text;
    std::vector<std::uint8_t> judged, on_disk;
    bool from_cache;
    Origin origin;
  } cases[] = {
      {"every message at another hour", kHeld, other_hour, other_hour, true, Origin::SetAside},
      {"another process wrote the entry since", kHeld, other_hour, one_odd, true, Origin::NamedAgain},
      {"one message at another hour", kHeld, one_odd, one_odd, true, Origin::NamedAgain},
      {"times in a unit not read", kUnread, decades, decades, true, Origin::Named},
      {"fetched just now", kHeld, other_hour, other_hour, false, Origin::FetchedNow},
      {"times in a unit not read, fetched just now", kUnread, decades, decades, false, Origin::FetchedNow},
      {"another text", "GRIB message for 2 m temperature not found", other_hour, other_hour, true, Origin::Unchanged},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root / std::to_string(n++);
    const auto file = cached_file(dir, c.judged, c.on_disk, c.from_cache);
    const std::string path = (dir / "fetch.grib2").string();
    const std::string text = velmora_volumes::with_file_origin(std::string(c.text), file);
    const bool moved = c.origin == Origin::SetAside;
    std::string expected(c.text);
    if (c.origin == Origin::FetchedNow)
      expected +=
          " (the file was fetched just now from https://example.test/hrrr.t12z.wrfsfcf03.grib2, not from "
          "the cache)";
    if (c.origin == Origin::Named) expected += " (the file came from the cache: " + path + ")";
    if (c.origin == Origin::NamedAgain)
      expected += " (the file came from the cache: " + path + "; the next run fetches it again)";
    if (moved)
      expected += " (the file came from the cache: " + path + "; it is set aside, and the next run fetches it again)";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(set_aside(dir).size(), moved ? 2u : 0u);  // the file and its record
    EXPECT_EQ(fs::exists(dir / "fetch.grib2"), !moved);
    EXPECT_FALSE(fs::exists(dir / "fetch.grib2.lock"));
  }
  fs::remove_all(root);
}

}  // namespace

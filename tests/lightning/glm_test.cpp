// Longitude wrapping, bounds normalisation, the default GLM folder, failures naming their folder
// or file, and files read from memory gathered as their folder gives them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "velmora_core/geo.hpp"
#include "velmora_lightning/glm.hpp"

namespace velmora_lightning {
namespace {

// Wrapping maps every longitude into (-180, 180], with -180 itself becoming 180. For example, 540
// - 360 gives 180, and -190 + 360 gives 170.
TEST(Glm, WrapsLongitudes) {
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(180), 180);
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(-180), 180);
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(190), -170);
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(-190), 170);
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(540), 180);
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(-75.5), -75.5);
}

// The west bound of -180 comes back as 180. Each refused set gets the same message: south equal to
// north, a latitude below -90 or above 90, and a NaN bound.
TEST(Glm, NormalizesBounds) {
  EXPECT_EQ(*normalized_bounds(-180, -100, 20, 50), (std::array<double, 4>{180, -100, 20, 50}));
  const char* message = "bounds must be finite [west,east,south,north] values with south < north and valid latitudes";
  for (auto b : {std::array<double, 4>{0, 10, 50, 50}, {0, 10, -91, 0}, {std::nan(""), 10, 0, 1}, {0, 10, 0, 91}}) {
    const auto r = normalized_bounds(b[0], b[1], b[2], b[3]);
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()), message);
  }
}

// Each getenv-backed variable is saved before the test and put back at the end. The checks use
// EXPECT rather than ASSERT, so a failure does not skip the restore and leak changed variables
// into later tests.
TEST(Glm, DefaultFolder) {
  const auto keep = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto home = keep("HOME"), velmora = keep("VELMORA_GLM_DIR"), zjq = keep("ZJQ_GLM_DIR"),
             up = keep("USERPROFILE");
  // USERPROFILE is cleared first so that the HOME case below is seen alone. When both are set,
  // USERPROFILE is preferred over HOME.
  unsetenv("USERPROFILE");
  // A set but empty VELMORA_GLM_DIR is expected back as the empty string, not treated as unset.
  setenv("VELMORA_GLM_DIR", "", 1);
  EXPECT_EQ(default_glm_data_dir(), "");
  unsetenv("VELMORA_GLM_DIR");
  // The value is returned untrimmed, with its spaces kept.
  setenv("ZJQ_GLM_DIR", " /z ", 1);
  EXPECT_EQ(default_glm_data_dir(), " /z ");
  unsetenv("ZJQ_GLM_DIR");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(default_glm_data_dir(), "/home/u/lightning-test/data/glm");
  setenv("USERPROFILE", "/p", 1);
  EXPECT_EQ(default_glm_data_dir(), "/p/lightning-test/data/glm");
  unsetenv("USERPROFILE");
  unsetenv("HOME");
  // With no variable set at all, the folder falls back to the relative name "glm".
  EXPECT_EQ(default_glm_data_dir(), "glm");
  const auto restore = [](const char* name, const std::optional<std::string>& v) {
    if (v)
      setenv(name, v->c_str(), 1);
    else
      unsetenv(name);
  };
  restore("HOME", home);
  restore("VELMORA_GLM_DIR", velmora);
  restore("ZJQ_GLM_DIR", zjq);
  restore("USERPROFILE", up);
}

// The folder error carries the operating system's message and code. A folder without any .nc file
// is a separate error naming that folder.
TEST(Glm, MissingFolderAndNoFiles) {
  const auto missing = collect_glm_flashes("/nonexistent/glm");
  ASSERT_FALSE(missing);
  EXPECT_EQ(to_string(missing.error()),
            "cannot read the GLM folder '/nonexistent/glm': No such file or directory (os error 2)");
  const auto empty = collect_glm_flashes(VELMORA_SOURCE_DIR "/tests/lightning");
  ASSERT_FALSE(empty);
  EXPECT_EQ(to_string(empty.error()), "no .nc GLM files found in " VELMORA_SOURCE_DIR "/tests/lightning");
}

TEST(Glm, AFolderOfOneUnreadableFileFailsNamingIt) {
  // The process id makes the folder name distinct for each process running the tests.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmora_glm_unreadable_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "OR_GLM-L2-LCFA_G16_s20240010000000_e20240010000200_c1.nc";
  std::ofstream(file) << "not a netCDF file";
  const auto failed = collect_glm_flashes(folder);
  // The folder is removed before the ASSERT lines, so a failing assertion cannot leave it behind.
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), LightningErrorKind::Message);
  EXPECT_EQ(to_string(failed.error()), "no readable GLM file in " + folder.string() + ": " + file.filename().string() +
                                           ": NetCDF read error: invalid NetCDF magic bytes");
}

// Reads the whole file into a shared, immutable buffer. A file that cannot be opened yields an
// empty buffer.
std::shared_ptr<const std::vector<std::uint8_t>> bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>());
}

// Compares the totals and then every flash in order, field by field, with exact equality.
void expect_same_flashes(const CollectedGlmFlashes& got, const CollectedGlmFlashes& want) {
  EXPECT_EQ(got.n_files, want.n_files);
  EXPECT_EQ(got.first_time, want.first_time);
  EXPECT_EQ(got.last_time, want.last_time);
  EXPECT_EQ(got.last_scan_start, want.last_scan_start);
  ASSERT_EQ(got.flashes.size(), want.flashes.size());
  for (std::size_t i = 0; i < got.flashes.size(); ++i) {
    const GlmFlash& a = got.flashes[i];
    const GlmFlash& b = want.flashes[i];
    EXPECT_TRUE(a.lat == b.lat && a.lon == b.lon && a.energy_j == b.energy_j && a.area_m2 == b.area_m2 &&
                a.time_utc == b.time_utc && a.source_file == b.source_file)
        << i;
  }
}

// Files given with their bytes (a download a cache could not keep) are read from memory, the
// others from their paths, and gathered as the folder of the same files gives them: one scan
// counted once and an unreadable file named, by the names the paths give.
TEST(Glm, FilesReadFromMemoryGiveTheFolderCollection) {
  const std::filesystem::path folder = std::filesystem::path(VELMORA_SHARED_DATA) / "glm" / "glmtools";
  const auto want = collect_glm_flashes(folder);
  ASSERT_TRUE(want) << to_string(want.error());
  ASSERT_EQ(want->n_files, 3u);
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  // Nothing is read from disk under this folder: it does not exist.
  const std::filesystem::path nowhere = "/nonexistent/GLM-L2-LCFA/latest";
  struct Case {
    const char* name;
    bool first_from_path;
  };
  // In the first case every file has bytes and the folder does not exist, so any read from disk
  // would make the collection fail.
  for (const Case c : {Case{"all from memory", false}, Case{"the first from its path", true}}) {
    // Files of one set lie in one folder, on disk or not.
    const std::filesystem::path at = c.first_from_path ? folder : nowhere;
    std::vector<GlmFileToRead> files;
    for (const auto& path : paths) {
      // Only the first file, given a null buffer, is read from its path in the real folder.
      const bool from_path = c.first_from_path && files.empty();
      files.push_back({at / path.filename(), from_path ? nullptr : bytes_of(path)});
    }
    const auto got = collect_glm_flashes_of_files(at, files);
    ASSERT_TRUE(got) << c.name << ": " << to_string(got.error());
    SCOPED_TRACE(c.name);
    expect_same_flashes(*got, *want);
    EXPECT_TRUE(got->skipped.empty());
  }

  // This file has a new name but the same bytes as the first file, so it is the same scan. It is
  // expected in skipped as counted once, and bad.nc's four 'x' bytes fail the NetCDF magic check.
  // The expected skipped order puts the copy before bad.nc, even though bad.nc is listed first.
  const std::string copy = "OR_GLM-L2-LCFA_G16_s20181830433000_e20181830433200_c20181830433999.nc";
  std::vector<GlmFileToRead> files{
      {nowhere / "bad.nc", std::make_shared<const std::vector<std::uint8_t>>(4, std::uint8_t{'x'})},
      {nowhere / copy, bytes_of(paths[0])}};
  for (const auto& path : paths) files.push_back({nowhere / path.filename(), bytes_of(path)});
  const auto got = collect_glm_flashes_of_files(nowhere, files);
  ASSERT_TRUE(got) << to_string(got.error());
  expect_same_flashes(*got, *want);
  ASSERT_EQ(got->skipped.size(), 2u);
  EXPECT_EQ(got->skipped[0], (GlmSkippedFile{copy, "same scan as " + paths[0].filename().string() +
                                                       " (G16 2018-07-02T04:33:00Z to 2018-07-02T04:33:20Z), "
                                                       "counted once"}));
  EXPECT_EQ(got->skipped[1], (GlmSkippedFile{"bad.nc", "NetCDF read error: invalid NetCDF magic bytes"}));

  // An empty file list gives the no-files error, naming the folder it was given.
  const auto none = collect_glm_flashes_of_files(nowhere, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(to_string(none.error()), "no .nc GLM files found in " + nowhere.string());
}

}  // namespace
}  // namespace velmora_lightning

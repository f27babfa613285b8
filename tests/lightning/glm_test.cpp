// Longitude wrapping, bounds normalisation, the default GLM folder, and failures naming their
// folder or file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "velmora_core/geo.hpp"
#include "velmora_lightning/glm.hpp"

namespace velmora_lightning {
namespace {

TEST(Glm, WrapsLongitudes) {
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(180), 180);
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(-180), 180);
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(190), -170);
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(-190), 170);
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(540), 180);
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(-75.5), -75.5);
}

TEST(Glm, NormalizesBounds) {
  EXPECT_EQ(*normalized_bounds(-180, -100, 20, 50), (std::array<double, 4>{180, -100, 20, 50}));
  const char* message = "bounds must be finite [west,east,south,north] values with south < north and valid latitudes";
  for (auto b : {std::array<double, 4>{0, 10, 50, 50}, {0, 10, -91, 0}, {std::nan(""), 10, 0, 1}, {0, 10, 0, 91}}) {
    const auto r = normalized_bounds(b[0], b[1], b[2], b[3]);
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()), message);
  }
}

TEST(Glm, DefaultFolder) {
  const auto keep = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto home = keep("HOME"), velmora = keep("VELMORA_GLM_DIR"), zjq = keep("ZJQ_GLM_DIR"),
             up = keep("USERPROFILE");
  unsetenv("USERPROFILE");
  setenv("VELMORA_GLM_DIR", "", 1);
  EXPECT_EQ(default_glm_data_dir(), "");
  unsetenv("VELMORA_GLM_DIR");
  setenv("ZJQ_GLM_DIR", " /z ", 1);
  EXPECT_EQ(default_glm_data_dir(), " /z ");
  unsetenv("ZJQ_GLM_DIR");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(default_glm_data_dir(), "/home/u/lightning-test/data/glm");
  setenv("USERPROFILE", "/p", 1);
  EXPECT_EQ(default_glm_data_dir(), "/p/lightning-test/data/glm");
  unsetenv("USERPROFILE");
  unsetenv("HOME");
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
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmora_glm_unreadable_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "OR_GLM-L2-LCFA_G16_s20240010000000_e20240010000200_c1.nc";
  std::ofstream(file) << "not a netCDF file";
  const auto failed = collect_glm_flashes(folder);
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), LightningErrorKind::Message);
  EXPECT_EQ(to_string(failed.error()), "no readable GLM file in " + folder.string() + ": " + file.filename().string() +
                                           ": NetCDF read error: invalid NetCDF magic bytes");
}

}  // namespace
}  // namespace velmora_lightning

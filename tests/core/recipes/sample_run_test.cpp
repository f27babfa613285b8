// Every recipe that plans for hrrr finds its fields in the inventories of the sample
// model run (tools/make_sample_run.py), matched as the download layer matches them:
// the text before the first ':' equals the inventory's variable name and the rest, when
// present, is contained in its level text.
//
// The sample run is made by the test command and the Python tests (build/sample_run) or found
// through VELMORA_SAMPLE_RUN_DIR; without it these tests are skipped, or fail where
// VELMORA_REQUIRE_BUILT is 1 (the test command sets it after making the run).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "velmora_models/recipes_fetch.hpp"

namespace {

using namespace velmora_models;
namespace fs = std::filesystem;

struct Entry {
  std::string var;
  std::string level;
};

fs::path sample_run_dir() {
  if (const char* env = std::getenv("VELMORA_SAMPLE_RUN_DIR"); env != nullptr && *env != '\0') return env;
  return fs::path(VELMORA_SOURCE_DIR) / "build" / "sample_run";
}

bool require_built() {
  const char* env = std::getenv("VELMORA_REQUIRE_BUILT");
  return env != nullptr && std::string(env) == "1";
}

std::vector<Entry> read_inventory(const fs::path& path) {
  std::vector<Entry> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // n:offset:d=date:VAR:LEVEL:TIME:
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
      if (i == line.size() || line[i] == ':') {
        parts.push_back(line.substr(start, i - start));
        start = i + 1;
      }
    }
    if (parts.size() >= 5) out.push_back({parts[3], parts[4]});
  }
  return out;
}

bool matches(const std::vector<Entry>& inventory, const std::string& pattern) {
  const auto colon = pattern.find(':');
  const std::string var = pattern.substr(0, colon);
  const std::string level = colon == std::string::npos ? "" : pattern.substr(colon + 1);
  for (const Entry& e : inventory) {
    if (e.var == var && e.level.find(level) != std::string::npos) return true;
  }
  return false;
}

TEST(SampleRun, EveryHrrrRecipeFindsItsFieldsInThePlannedFile) {
  const fs::path dir = sample_run_dir() / "mirror/pub/data/nccf/com/hrrr/prod/hrrr.20260615/conus";
  if (!fs::exists(dir)) {
    if (require_built()) FAIL() << "no sample run at " << dir << "; VELMORA_REQUIRE_BUILT=1 wants it made";
    GTEST_SKIP() << "no sample run at " << dir;
  }
  int planned = 0;
  for (int hour : {1, 6}) {
    for (const PlotRecipe& r : plot_recipe_catalogue()) {
      auto plan = plot_recipe_fetch_plan(r.slug, velmora_core::ModelId::Hrrr);
      if (!plan) continue;
      ++planned;
      const std::string name = "hrrr.t18z.wrf" + plan->product + "f0" + std::to_string(hour) + ".grib2.idx";
      const std::vector<Entry> inventory = read_inventory(dir / name);
      ASSERT_FALSE(inventory.empty()) << name;
      for (const PlotRecipeField* f : plan->fields) {
        bool found = false;
        for (const std::string& p : f->idx_patterns) found = found || matches(inventory, p);
        EXPECT_TRUE(found) << r.slug << ": " << f->key << " not in " << name;
      }
    }
  }
  EXPECT_EQ(planned, 2 * 52);
}

}  // namespace

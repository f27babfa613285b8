// Quarantine names of cache entries: the entry's own name when it is valid UTF-8, "cache"
// otherwise (including overlong and surrogate encodings, which are not UTF-8).

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "velmora_core/cache_files.hpp"

namespace {

namespace fs = std::filesystem;

struct QuarantineCase {
  const char* file_name;
  const char* moved_prefix;
};

TEST(CacheFiles, QuarantineNamesUseTheEntryNameOnlyWhenItIsUtf8) {
  const QuarantineCase cases[] = {
      {"entry.grib2", "entry.grib2.corrupt-test-"},
      {"\xc3\xa9t\xc3\xa9.bin", "\xc3\xa9t\xc3\xa9.bin.corrupt-test-"},
      {"bad\xff.bin", "cache.corrupt-test-"},
      {"overlong\xc0\xaf.bin", "cache.corrupt-test-"},
      {"surrogate\xed\xa0\x80.bin", "cache.corrupt-test-"},
  };
  const fs::path root = fs::temp_directory_path() / ("velmora-quarantine-" + std::to_string(::getpid()));
  for (const QuarantineCase& c : cases) {
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path entry = root / c.file_name;
    std::ofstream(entry) << "x";
    velmora_io::quarantine_cache_paths({entry}, "test");
    EXPECT_FALSE(fs::exists(entry)) << c.moved_prefix;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u) << c.moved_prefix;
    EXPECT_EQ(names[0].rfind(std::string(c.moved_prefix) + std::to_string(::getpid()) + "-", 0), 0u) << names[0];
  }
  fs::remove_all(root);
}

}  // namespace

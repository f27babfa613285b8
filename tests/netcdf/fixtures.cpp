#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace netcdf_test {

std::filesystem::path make_temp_dir(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "_XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return {};
  return std::filesystem::path(buf.data());
}

namespace {

class FixtureCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    for (const auto& dir : dirs) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
  std::vector<std::filesystem::path> dirs;
};

FixtureCleanup* cleanup = static_cast<FixtureCleanup*>(
    ::testing::AddGlobalTestEnvironment(new FixtureCleanup));

Fixtures generate(const std::string& script, const std::string& stem, const std::string& manifest) {
  Fixtures f;
  f.dir = make_temp_dir(stem);
  cleanup->dirs.push_back(f.dir);
  std::string command = "python3 '" + script + "' '" + f.dir.string() + "' '" +
                        std::string(VELMORA_SHARED_DATA) + "'";
  int rc = std::system(command.c_str());
  if (rc != 0) {
    ADD_FAILURE() << "fixture generator failed: " << command;
    return f;
  }
  std::ifstream in(f.dir / manifest);
  f.manifest = nlohmann::json::parse(in);
  return f;
}

}  // namespace

const Fixtures& fixtures() {
  static const Fixtures made =
      generate(VELMORA_NETCDF_FIXTURE_SCRIPT, "velmora_netcdf_fixtures", "manifest.json");
  return made;
}

const Fixtures& archive_fixtures() {
  static const Fixtures made = generate(VELMORA_ARCHIVE_FIXTURE_SCRIPT, "velmora_archive_fixtures",
                                        "archive_manifest.json");
  return made;
}

std::vector<double> load_expected(const std::string& file_name) {
  return load_expected(fixtures(), file_name);
}

std::vector<double> load_expected(const Fixtures& from, const std::string& file_name) {
  auto bytes = read_file_bytes(from.dir / file_name);
  std::vector<double> out(bytes.size() / sizeof(double));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(double));
  return out;
}

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool same_values(const std::vector<double>& a, const std::vector<double>& b, std::string* why) {
  if (a.size() != b.size()) {
    if (why) *why = "sizes " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    bool equal = (std::isnan(a[i]) && std::isnan(b[i])) ||
                 (a[i] == b[i] && std::signbit(a[i]) == std::signbit(b[i]));
    if (!equal) {
      if (why) {
        *why = "index " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " +
               std::to_string(b[i]);
      }
      return false;
    }
  }
  return true;
}

}  // namespace netcdf_test

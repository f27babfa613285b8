/*
 * Builds the test-data folders by running a Python generator script and caches the result by the
 * hash of the script's content, so a build tree reruns the script only after it changes.
 * generate() runs the script in a per-process scratch folder, renames that folder into place,
 * prunes folders left by other script hashes, and parses the manifest. fixtures() and
 * archive_fixtures() each call it once per process through a function-local static. The load and
 * compare helpers read raw float64 files and check values bit for bit against a manifest entry.
 */
#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "velmora_core/cache_files.hpp"

namespace netcdf_test {

// mkdtemp rewrites the trailing XXXXXX of the buffer in place and creates the folder. On failure
// the caller gets an empty path, not an error.
std::filesystem::path make_temp_dir(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "_XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return {};
  return std::filesystem::path(buf.data());
}

namespace {

Fixtures generate(const std::string& script, const std::string& stem, const std::string& manifest) {
  Fixtures f;
  const std::filesystem::path root = VELMORA_NETCDF_FIXTURE_DIR;
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  // The folder key is the first 16 hex digits of the script's SHA-256, so an edited script gets a
  // new folder. A missing script hashes an empty byte vector.
  const std::string key = velmora_io::sha256_hex(read_file_bytes(script)).substr(0, 16);
  f.dir = root / (stem + "-" + key);
  // The manifest is the readiness mark. A folder without one, such as an interrupted copy, is
  // regenerated.
  if (!std::filesystem::exists(f.dir / manifest)) {
    // Made aside and renamed into place, so concurrent test processes never see a
    // half-written folder; the loser of a race drops its copy.
    const std::filesystem::path scratch = root / (stem + "-tmp-" + std::to_string(::getpid()));
    // Clears what a crashed earlier run with the same pid may have left behind.
    std::filesystem::remove_all(scratch, ec);
    std::filesystem::create_directories(scratch, ec);
    const std::string command =
        "python3 '" + script + "' '" + scratch.string() + "' '" + std::string(VELMORA_SHARED_DATA) + "'";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "fixture generator failed: " << command;
      std::filesystem::remove_all(scratch, ec);
      // After a failure the caller still gets f.dir, but the manifest stays null, so lookups into
      // it then fail in the tests that use it.
      return f;
    }
    // Fails when f.dir already exists because another process finished first. The error code then
    // leads to discarding this copy.
    std::filesystem::rename(scratch, f.dir, ec);
    if (ec) std::filesystem::remove_all(scratch, ec);
    // Folders made by earlier versions of the script are no longer used.
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
      const std::string name = entry.path().filename().string();
      // The length stem + 17 matches exactly "stem-" plus a 16-digit key, so only hash-named
      // sibling folders of this stem are pruned, never the current one.
      if (name.size() == stem.size() + 17 && name.rfind(stem + "-", 0) == 0 && entry.path() != f.dir) {
        std::filesystem::remove_all(entry.path(), ec);
      }
    }
  }
  // Reached both after a fresh build and when the folder already existed, so parsing happens once
  // per process for each fixture set.
  std::ifstream in(f.dir / manifest);
  f.manifest = nlohmann::json::parse(in);
  return f;
}

}  // namespace

const Fixtures& fixtures() {
  // A function-local static runs generate() once per process, and concurrent first calls wait for
  // that run to finish.
  static const Fixtures made = generate(VELMORA_NETCDF_FIXTURE_SCRIPT, "velmora_netcdf_fixtures", "manifest.json");
  return made;
}

const Fixtures& archive_fixtures() {
  static const Fixtures made =
      generate(VELMORA_ARCHIVE_FIXTURE_SCRIPT, "velmora_archive_fixtures", "archive_manifest.json");
  return made;
}

// Reads from the main fixture set only. Archive files need the two-argument form.
std::vector<double> load_expected(const std::string& file_name) { return load_expected(fixtures(), file_name); }

std::vector<double> load_expected(const Fixtures& from, const std::string& file_name) {
  auto bytes = read_file_bytes(from.dir / file_name);
  // Rounds down to whole doubles: for example, 20 bytes yield 2 values. The bytes are taken in the
  // machine's native byte order.
  std::vector<double> out(bytes.size() / sizeof(double));
  // Skips memcpy for an empty result, whose data() may be null.
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(double));
  return out;
}

bool matches_entry(const Fixtures& from, const nlohmann::json& entry, const std::vector<double>& values,
                   std::string* why) {
  // A "sha256" key wins over "data" when both are present. The hash covers the in-memory bytes of
  // the doubles, so it checks bit patterns, NaN payloads included.
  if (entry.contains("sha256")) {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(values.data()),
                                        values.size() * sizeof(double));
    if (velmora_io::sha256_hex(bytes) == entry["sha256"].get<std::string>()) return true;
    if (why) *why = "SHA-256 of the values differs";
    return false;
  }
  return same_values(values, load_expected(from, entry["data"].get<std::string>()), why);
}

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields an empty vector, not an error.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool same_values(const std::vector<double>& a, const std::vector<double>& b, std::string* why) {
  if (a.size() != b.size()) {
    if (why) *why = "sizes " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Both NaN counts as equal whatever the payload. Otherwise the values must compare equal and
    // share a sign bit, so 0.0 and -0.0 differ.
    bool equal = (std::isnan(a[i]) && std::isnan(b[i])) || (a[i] == b[i] && std::signbit(a[i]) == std::signbit(b[i]));
    if (!equal) {
      // The reason names the first differing index only, and is written only when the values
      // differ.
      if (why) {
        *why = "index " + std::to_string(i) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
      }
      return false;
    }
  }
  return true;
}

}  // namespace netcdf_test

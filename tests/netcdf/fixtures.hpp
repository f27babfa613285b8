#pragma once
// Test fixtures made once per test run by make_fixtures.py (netCDF4, h5py, NumPy)
// in a temporary folder, with the values those peers read from them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace netcdf_test {

struct Fixtures {
  std::filesystem::path dir;
  nlohmann::json manifest;
  // A manifest path: relative ones name files in `dir`.
  std::filesystem::path resolve(const std::string& path) const {
    std::filesystem::path p(path);
    return p.is_absolute() ? p : dir / p;
  }
};

// Runs the generator once per build tree and script version (kept in the test
// binary's folder, shared by every test process); later calls return the folder.
const Fixtures& fixtures();
// The forecast-archive fixtures (make_archive_fixtures.py), made on first use.
const Fixtures& archive_fixtures();

// A raw float64 file written by a generator.
std::vector<double> load_expected(const std::string& file_name);
std::vector<double> load_expected(const Fixtures& from, const std::string& file_name);
std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);
std::filesystem::path make_temp_dir(const std::string& stem);

// Equal as stored: bit-identical apart from NaN payloads.
bool same_values(const std::vector<double>& a, const std::vector<double>& b, std::string* why);
// Values against a manifest entry holding "data" (a raw file) or "sha256".
bool matches_entry(const Fixtures& from, const nlohmann::json& entry, const std::vector<double>& values,
                   std::string* why);

}  // namespace netcdf_test

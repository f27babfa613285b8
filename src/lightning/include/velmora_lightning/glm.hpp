#pragma once
// GLM flash collection: a folder of GOES GLM Level-2 flash files (netCDF-4, "OR_GLM-L2-LCFA_...")
// read into one list of flashes with positions, times, energies and areas; the folder read when
// the caller names none; and the bounds check shared by the lightning products.
//
// Per file: flash_lat, flash_lon and flash_frame_time_offset_of_first_event (required),
// flash_energy and flash_area (optional, all missing when absent). Values are unpacked with the
// variable's scale_factor, add_offset and _FillValue (a packed value within 0.5 of the fill is
// missing), the stored integers read unsigned when _Unsigned is "true" (hollin/typed.hpp). A
// flash's time is the file's start (from the "s" piece of its name, else its
// time_coverage_start attribute) plus its offset in seconds, rounded to the nanosecond.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "hollin/file.hpp"
#include "velmora_core/utc_time.hpp"
#include "velmora_lightning/error.hpp"

namespace velmora_lightning {

struct GlmFlash {
  double lat = 0;                  // degrees, finite
  double lon = 0;                  // degrees, finite, wrapped into (-180, 180]
  std::optional<double> energy_j;  // absent when missing or not finite
  std::optional<double> area_m2;   // absent when missing or not finite
  velmora_core::UtcTime time_utc;  // time of the flash's first event
  std::string source_file;         // file name; empty when not valid UTF-8
};

struct CollectedGlmFlashes {
  std::vector<GlmFlash> flashes;  // files in ascending path order, flashes in index order
  std::size_t n_files = 0;        // files that gave at least one flash
  std::optional<velmora_core::UtcTime> first_time;
  std::optional<velmora_core::UtcTime> last_time;
};

// VELMORA_GLM_DIR when set (as it is, even empty), else ZJQ_GLM_DIR, else USERPROFILE or HOME
// joined with lightning-test/data/glm, else "glm".
std::filesystem::path default_glm_data_dir();

// Every ".nc" file of the folder (extension in any letter case), in path order. Fails with the
// system's error for a folder that cannot be listed, "no .nc GLM files found in {}", the first
// file's failure (a failure of the netCDF facade as "{file}: {its text}", e.g.
// "glm/OR_GLM-L2-LCFA_....nc: variable not found: flash_lat"), or "no GLM flashes parsed from {}"
// when no file gave a flash.
tl::expected<CollectedGlmFlashes, LightningError> collect_glm_flashes(const std::filesystem::path& folder);
// The entry other modules use: collect_glm_flashes.
tl::expected<CollectedGlmFlashes, LightningError> collect_glm_lightning_flashes(const std::filesystem::path& folder);

// One whole variable unpacked as above ("variable not found: {}" when the facade has none).
tl::expected<std::vector<double>, LightningError> read_scaled_f64(const hollin::File& file, const std::string& name);
// An optional variable: `count` NaNs when absent, a shorter one padded with NaN to `count`.
tl::expected<std::vector<double>, LightningError> read_optional_f64(const hollin::File& file, const std::string& name,
                                                                    std::size_t count);

// [west, east, south, north] with west and east wrapped; fails unless all four are finite,
// south and north lie in [-90, 90] and south < north.
tl::expected<std::array<double, 4>, LightningError> normalized_bounds(double west, double east, double south,
                                                                      double north);

}  // namespace velmora_lightning

#pragma once
// GLM flash collection: a folder of GOES GLM Level-2 flash files (netCDF-4, "OR_GLM-L2-LCFA_...")
// read into one list of flashes with positions, times, energies and areas; the folder read when
// the caller names none; and the bounds check shared by the lightning products.
//
// Per file: flash_lat, flash_lon and the offset of each flash's first event (required):
// flash_frame_time_offset_of_first_event, else flash_time_offset_of_first_event in the files
// written before late 2018; flash_energy and flash_area (optional, all missing when absent).
// Values are unpacked with the variable's scale_factor, add_offset and _FillValue (a packed
// value within 0.5 of the fill is missing), the stored integers read unsigned when _Unsigned is
// "true" (hollin/typed.hpp). A flash's time is the offsets' epoch plus its offset in the
// offsets' unit, rounded to the nanosecond. The epoch is read from the file itself, never from
// its name (a renamed or re-stamped file keeps its own times): the one the offset variable's
// units name ("seconds since 2025-04-07 13:00:20.000", "milliseconds since ...", its fields
// padded or not as CF allows, "seconds since 2000-1-1 12:0:0"; taken as UTC when they name no
// offset), else the global attribute time_coverage_start; units without
// "since" give the unit alone, and no units give seconds.
//
// One scan is counted once: files that give the same platform (platform_ID, else the "G16" of
// the file name), time_coverage_start (else the offsets' epoch) and time_coverage_end (as a
// re-download under another creation stamp does) are one scan, read from the first in path
// order; the others are skipped and named. A file that cannot be read (not netCDF, truncated,
// without a core variable or a start time, offsets whose units are not read as a time) is skipped and named
// with its reason; the collection fails only when no file could be read. Readable files without
// a flash (a quiet minute) give a collection of no flashes.
//
// Which files are read, one rule whatever the layout: every ".nc" file at the top of the folder
// and in the bucket's hour folders, {year}/{day of year}/{hour}/ (YYYY/DDD/HH/, directly below
// the folder or below its GLM-L2-LCFA folder), together and whatever their age (the recency
// window only colours the flashes), newest first up to 20,000 files: newest by the scan start
// the file name gives (OR_GLM-L2-LCFA_G19_s{YYYYDDDHHMMSS}..., the first "_"-separated piece of
// 14 bytes or more that starts with "s"), else by the hour of its hour folder; files with neither
// come last, in path order. So the same files give the same flashes laid flat, in the hour
// folders, or both.
//
// Every ".nc" file under the folder that is not read (a quiet file is read: it just holds no
// flash) is named in `skipped` with its reason: unreadable (a non-GLM file among them), a copy of
// a scan, past the file limit (not opened), or in another subfolder (never read). The listing
// reads the hour folders newest first, at most 200,000 folder entries (so that limit leaves out
// the oldest hours) and 15 levels deep; a folder it does not search, or not to the end (too deep,
// unreadable, or where the limit stopped it), is named last, with why.
//
// A flash time counts only within 1970-01-01 to 2200-01-01: a scan start or a flash offset that
// gives a time outside (or no finite time) makes the file unreadable, named with the value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// A file of the folder that gave no flashes to the collection, and why.
struct GlmSkippedFile {
  // The file name at the top of the folder; the path below the folder ("2025/097/13/{name}",
  // "GLM-L2-LCFA/2025/097/13/{name}") for a file in an hour folder or another subfolder; the
  // whole path when that is not valid UTF-8, or for a folder the listing did not search.
  std::string file;
  std::string reason;  // "{the reader's text}", or "same scan as {file} (...)" for a copy
  bool operator==(const GlmSkippedFile&) const = default;
};

struct CollectedGlmFlashes {
  std::vector<GlmFlash> flashes;  // files in ascending path order, flashes in index order
  std::size_t n_files = 0;        // files that gave at least one flash
  std::optional<velmora_core::UtcTime> first_time;
  std::optional<velmora_core::UtcTime> last_time;
  // The latest scan start of the files read, flashes or none: the time of a quiet folder.
  std::optional<velmora_core::UtcTime> last_scan_start;
  // Every ".nc" file under the folder that is not read and why (see the top of this file), in
  // path order; last, the folders the listing did not search, if any.
  std::vector<GlmSkippedFile> skipped;
};

// VELMORA_GLM_DIR when set (as it is, even empty), else ZJQ_GLM_DIR, else USERPROFILE or HOME
// joined with lightning-test/data/glm, else "glm".
std::filesystem::path default_glm_data_dir();
// The setting that gives default_glm_data_dir ("VELMORA_GLM_DIR" or "ZJQ_GLM_DIR"), or none when
// the folder comes from the home folder or is "glm".
std::optional<std::string> default_glm_data_dir_setting();

// The ".nc" files (extension in any letter case) of the folder and its hour folders (see the top
// of this file), in path order. Fails with "cannot read the GLM folder '{}': {system text}" for a
// folder that cannot be listed, "no .nc GLM files found in {}" when neither holds one (naming a
// subfolder that holds some, when one does), or "no readable GLM file in {folder}: {file}:
// {reason}; ..." when every file opened was unreadable.
tl::expected<CollectedGlmFlashes, LightningError> collect_glm_flashes(const std::filesystem::path& folder);
// The entry other modules use: collect_glm_flashes.
tl::expected<CollectedGlmFlashes, LightningError> collect_glm_lightning_flashes(const std::filesystem::path& folder);

// A GLM file given by the caller rather than listed: the path it stands for (its name is the
// flashes' source_file and names it in `skipped`) and its bytes, when it is read from memory (a
// download that a cache could not keep); without bytes it is read from the path.
struct GlmFileToRead {
  std::filesystem::path path;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};
// The flashes of `files`, read and gathered as collect_glm_flashes reads the files at the top of a
// folder (newest first up to the file limit, one scan counted once, an unreadable file skipped
// and named); `folder` stands for them in the messages ("no .nc GLM files found in {}" when
// `files` is empty).
tl::expected<CollectedGlmFlashes, LightningError> collect_glm_flashes_of_files(const std::filesystem::path& folder,
                                                                               const std::vector<GlmFileToRead>& files);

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

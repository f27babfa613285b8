#include "velmora_lightning/glm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <system_error>

#include "hollin/typed.hpp"
#include "messages.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/text.hpp"

namespace fs = std::filesystem;

namespace velmora_lightning {
namespace {

using detail::LightningMessage;
using detail::message_error;
using velmora_core::UtcTime;
namespace text = velmora_core::text;

// The offset of each flash from its file's epoch: the frame offset of the files written since late
// 2018, else the event offset the earlier files carry (the two differ by well under a second).
constexpr const char* kOffsetVariable = "flash_frame_time_offset_of_first_event";
constexpr const char* kEarlyOffsetVariable = "flash_time_offset_of_first_event";

// How deep below the data folder a search for GLM files in other subfolders looks, and how many
// folder entries it reads at most, so a folder that is a whole disk answers soon.
constexpr int kHintDepth = 4;
constexpr std::size_t kHintEntries = 20000;

std::string as_text(const fs::path& path) { return path.native(); }

// The file name, or "" when it is not valid UTF-8.
std::string utf8_file_name(const fs::path& path) {
  const std::string name = path.filename().native();
  return text::is_valid_utf8(name) ? name : std::string();
}

bool has_nc_extension(const fs::path& path) {
  const std::string ext = path.extension().native();  // ".nc"; empty for a name like ".nc"
  return ext.size() == 3 && text::is_valid_utf8(ext) && text::equals_ignore_ascii_case(ext, ".nc");
}

std::optional<std::string> text_attribute(const hollin::File& file, std::string_view name) {
  const auto attribute = file.attribute(name);
  if (!attribute) return std::nullopt;
  const auto value = attribute->as_string();
  if (!value) return std::nullopt;
  return std::string(text::trim(*value));
}

std::optional<UtcTime> time_attribute(const hollin::File& file, std::string_view name) {
  const auto value = text_attribute(file, name);
  if (!value) return std::nullopt;
  auto parsed = velmora_core::parse_rfc3339(*value);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// What an offset variable's units say: the length of one unit in nanoseconds, and the epoch the
// offsets count from when the units name one ("milliseconds since 2018-07-02 04:33:00.000",
// "seconds since 2000-01-01 12:00:00", an epoch without offset taken as UTC).
struct OffsetUnits {
  double nanos_per_unit = 1e9;
  std::optional<UtcTime> epoch;
  std::string text;  // the units as the file gives them, trimmed; "" when it gives none
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A run of 1 to `most` ASCII digits at `at`, written with at least `width` digits; none when
// there is no digit there or more than `most`. `at` moves past the run.
std::optional<std::string> padded_digits(std::string_view text, std::size_t& at, std::size_t width, std::size_t most) {
  std::size_t end = at;
  while (end < text.size() && is_digit(text[end])) ++end;
  if (end == at || end - at > most) return std::nullopt;
  std::string digits(text.substr(at, end - at));
  at = end;
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// The epoch written with its fields padded, as CF allows them unpadded ("2000-1-1 12:0:0" gives
// "2000-01-01 12:00:00", "2000-1-1 0:0:0.5" gives "2000-01-01 00:00:00.5"); the text as given
// when its date is not year-month-day in digits.
std::string padded_epoch_text(std::string_view text) {
  std::size_t at = 0;
  const auto year = padded_digits(text, at, 4, 4);
  if (!year || at >= text.size() || text[at] != '-') return std::string(text);
  ++at;
  const auto month = padded_digits(text, at, 2, 2);
  if (!month || at >= text.size() || text[at] != '-') return std::string(text);
  ++at;
  const auto day = padded_digits(text, at, 2, 2);
  if (!day) return std::string(text);
  std::string out = *year + "-" + *month + "-" + *day;
  // "{date}{T or spaces}{hour}:{minute}[:{second}[.{fraction}]]", then the rest as written.
  std::size_t after_date = at;
  if (at < text.size() && (text[at] == 'T' || text[at] == 't')) {
    ++at;
  } else {
    while (at < text.size() && text[at] == ' ') ++at;
  }
  std::size_t time_at = at;
  const auto hour = padded_digits(text, time_at, 2, 2);
  if (at > after_date && hour && time_at < text.size() && text[time_at] == ':') {
    ++time_at;
    if (const auto minute = padded_digits(text, time_at, 2, 2)) {
      out += std::string(1, text[after_date] == ' ' ? ' ' : text[after_date]) + *hour + ":" + *minute;
      if (time_at < text.size() && text[time_at] == ':') {
        std::size_t second_at = time_at + 1;
        if (const auto second = padded_digits(text, second_at, 2, 2)) {
          out += ":" + *second;
          time_at = second_at;
        }
      }
      return out + std::string(text.substr(time_at));
    }
  }
  return out + std::string(text.substr(after_date));
}

// An epoch as the units write it: a date-time with or without seconds, or a date alone (its
// midnight), with or without an offset ("2025-04-07", "2025-04-07 13:00", "2025-04-07T13:00:20Z",
// "2025-04-07 13:00:00 UTC", "2025-04-07 08:00 -05:00"), its fields padded or not, as CF writes
// them ("2000-1-1 12:0:0").
std::optional<UtcTime> epoch_of_text(std::string_view given) {
  std::string text = padded_epoch_text(text::trim(given));
  constexpr std::size_t kDate = 10;  // "YYYY-MM-DD"
  if (text.size() >= kDate) {
    const bool has_time = text.size() > kDate + 1 && (text[kDate] == 'T' || text[kDate] == 't' || text[kDate] == ' ') &&
                          is_digit(text[kDate + 1]);
    constexpr std::size_t kMinutesEnd = kDate + 6;  // after "THH:MM"
    if (!has_time)
      text.insert(kDate, "T00:00:00");
    else if (text.size() >= kMinutesEnd && text[kDate + 3] == ':' &&
             (text.size() == kMinutesEnd || text[kMinutesEnd] != ':'))
      text.insert(kMinutesEnd, ":00");
  }
  constexpr velmora_core::Rfc3339Leniency kLenient{true, true, true};
  if (auto parsed = velmora_core::read_rfc3339(text, kLenient)) return *parsed;
  if (auto parsed = velmora_core::read_rfc3339(text + "Z", kLenient)) return *parsed;
  return std::nullopt;
}

std::optional<double> nanos_per_unit(std::string_view word) {
  struct Unit {
    std::string_view names[5];
    double nanos;
  };
  static constexpr Unit kUnits[] = {
      {{"seconds", "second", "secs", "sec", "s"}, 1e9},
      {{"milliseconds", "millisecond", "msecs", "msec", "ms"}, 1e6},
      {{"microseconds", "microsecond", "usecs", "usec", "us"}, 1e3},
      {{"minutes", "minute", "mins", "min", ""}, 60e9},
      {{"hours", "hour", "hrs", "hr", "h"}, 3600e9},
      {{"days", "day", "d", "", ""}, 86400e9},
  };
  for (const Unit& unit : kUnits)
    for (std::string_view name : unit.names)
      if (!name.empty() && text::equals_ignore_ascii_case(word, name)) return unit.nanos;
  return std::nullopt;
}

// The units of `variable`: seconds with no epoch when the variable states none; an error text
// for a unit of time this reader does not know or an epoch it cannot read. The unit and "since"
// are read in any letter case, with any white space around "since".
tl::expected<OffsetUnits, std::string> offset_units(const hollin::Variable& variable) {
  OffsetUnits out;
  const hollin::Attribute* units = variable.attribute("units");
  if (!units) return out;
  const auto value = units->as_string();
  if (!value) return out;
  const std::string_view whole = text::trim(*value);
  out.text = std::string(whole);
  if (whole.empty()) return out;
  const auto refused = [&] {
    return tl::unexpected(velmora_core::messages::format_message<LightningMessage::OffsetUnits>(whole, variable.name));
  };
  const auto blank = static_cast<std::size_t>(std::find_if(whole.begin(), whole.end(), is_ascii_space) - whole.begin());
  const auto nanos = nanos_per_unit(whole.substr(0, blank));
  if (!nanos) return refused();
  out.nanos_per_unit = *nanos;
  if (blank == whole.size()) return out;
  // "{unit} since {epoch}"
  const std::string_view rest = text::trim(whole.substr(blank));
  constexpr std::string_view kSince = "since";
  if (rest.size() <= kSince.size() || !text::equals_ignore_ascii_case(rest.substr(0, kSince.size()), kSince) ||
      !is_ascii_space(rest[kSince.size()]))
    return refused();
  out.epoch = epoch_of_text(rest.substr(kSince.size()));
  if (!out.epoch) return refused();
  return out;
}

// The years a GLM file's times can lie in; a time outside them comes from offsets, a scale or
// an epoch that are not what the file means, and is refused rather than clamped.
constexpr std::int64_t kEndOfTimesSeconds = 7258118400;  // 2200-01-01T00:00:00Z
constexpr const char* kTimeRangeText = "1970-01-01 to 2200-01-01";

bool in_time_range(UtcTime t) { return t.unix_seconds() >= 0 && t.unix_seconds() < kEndOfTimesSeconds; }

// The time `offset` units of `nanos_per_unit` nanoseconds after `epoch`, rounded half away from
// zero to the nanosecond; none when that is not finite or lies outside the years above.
std::optional<UtcTime> flash_time(UtcTime epoch, double offset, double nanos_per_unit) {
  const double ns = std::round(offset * nanos_per_unit);
  constexpr double kLimit = 9.223372036854776e18;  // 2^63: about 292 years, more than the range is wide
  if (!std::isfinite(ns) || std::fabs(ns) >= kLimit) return std::nullopt;
  const UtcTime time = epoch.plus_nanos(static_cast<std::int64_t>(ns));
  if (!in_time_range(time)) return std::nullopt;
  return time;
}

std::optional<double> finite(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

// The platform a GOES file name gives ("OR_GLM-L2-LCFA_G16_s....nc" or "glm_g16.nc" gives
// "G16"): the first "_"-separated piece of the name without its extension that is "G" or "g"
// and digits, written "G..."; "" when there is none.
std::string platform_of_name(std::string_view name) {
  while (!name.empty()) {
    const std::size_t end = std::min(name.find('_'), name.size());
    const std::string_view piece = name.substr(0, end);
    if (piece.size() >= 2 && (piece[0] == 'G' || piece[0] == 'g') &&
        std::all_of(piece.begin() + 1, piece.end(), is_digit))
      return "G" + std::string(piece.substr(1));
    name.remove_prefix(std::min(end + 1, name.size()));
  }
  return {};
}

// What identifies a file's scan: the platform and the time the file covers, as the file states
// them (the platform from its name where it has no platform_ID).
struct ScanIdentity {
  std::string platform;        // platform_ID, else the name's platform, "" when neither names one
  UtcTime start;               // time_coverage_start, else the epoch of the offsets' units
  std::optional<UtcTime> end;  // time_coverage_end
  bool operator==(const ScanIdentity&) const = default;
};

struct FileFlashes {
  std::vector<GlmFlash> flashes;
  std::optional<ScanIdentity> scan;  // always present for a file with flashes
};

// The bytes of a file read from memory; none for a file read from its path.
using FileBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The flashes of one file (none when its core arrays are empty) and its scan, read from `bytes`
// when given, else from `path`. A failure is the reader's text: "variable not found: flash_lat",
// "could not resolve GLM file start time from {path}".
tl::expected<FileFlashes, std::string> read_file_flashes(const fs::path& path, const FileBytes& bytes) {
  auto opened = bytes ? hollin::File::from_bytes_with_options(*bytes, hollin::OpenOptions::standard())
                      : hollin::File::open_with_options(path, hollin::OpenOptions::standard());
  if (!opened) return tl::unexpected(opened.error().to_string());
  const hollin::File& file = *opened;
  auto lat = read_scaled_f64(file, "flash_lat");
  if (!lat) return tl::unexpected(to_string(lat.error()));
  auto lon = read_scaled_f64(file, "flash_lon");
  if (!lon) return tl::unexpected(to_string(lon.error()));
  const std::string offset_name =
      file.variable(kOffsetVariable) || !file.variable(kEarlyOffsetVariable) ? kOffsetVariable : kEarlyOffsetVariable;
  auto offset = read_scaled_f64(file, offset_name);
  if (!offset) return tl::unexpected(to_string(offset.error()));
  auto units = offset_units(*file.variable(offset_name));
  if (!units) return tl::unexpected(std::move(units.error()));

  // The scan as the file states it; the flashes count from the offsets' own epoch.
  const std::string name = utf8_file_name(path);
  const std::optional<UtcTime> coverage_start = time_attribute(file, "time_coverage_start");
  const std::optional<UtcTime> scan_start = coverage_start ? coverage_start : units->epoch;
  const std::optional<UtcTime> epoch = units->epoch ? units->epoch : coverage_start;
  if (scan_start && !in_time_range(*scan_start))
    return tl::unexpected(velmora_core::messages::format_message<LightningMessage::ScanOutOfRange>(
        velmora_core::format_rfc3339(*scan_start), kTimeRangeText));
  FileFlashes out;
  if (scan_start) {
    std::string platform = text_attribute(file, "platform_ID").value_or("");
    if (platform.empty()) platform = platform_of_name(utf8_file_name(path.stem()));
    out.scan = ScanIdentity{std::move(platform), *scan_start, time_attribute(file, "time_coverage_end")};
  }
  const std::size_t n = std::min({lat->size(), lon->size(), offset->size()});
  if (n == 0) return out;
  auto energy = read_optional_f64(file, "flash_energy", n);
  if (!energy) return tl::unexpected(to_string(energy.error()));
  auto area = read_optional_f64(file, "flash_area", n);
  if (!area) return tl::unexpected(to_string(area.error()));
  if (!epoch)
    return tl::unexpected(velmora_core::messages::format_message<LightningMessage::NoStartTime>(as_text(path)));

  // A flash without a position or an offset (a fill value) is left out; an offset that gives no
  // time within the years a file can hold makes the file's times unread.
  out.flashes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite((*lat)[i]) || !std::isfinite((*lon)[i]) || std::isnan((*offset)[i])) continue;
    const std::optional<UtcTime> time = flash_time(*epoch, (*offset)[i], units->nanos_per_unit);
    if (!time)
      return tl::unexpected(velmora_core::messages::format_message<LightningMessage::FlashTimeOutOfRange>(
          i, offset_name, text::format_float_debug((*offset)[i]), units->text, velmora_core::format_rfc3339(*epoch),
          kTimeRangeText));
    out.flashes.push_back(GlmFlash{(*lat)[i], velmora_core::wrap_longitude_shifted((*lon)[i]), finite((*energy)[i]),
                                   finite((*area)[i]), *time, name});
  }
  return out;
}

// The name a skipped file is reported by: its file name, or its path when that is not UTF-8.
std::string reported_name(const fs::path& path) {
  const std::string name = utf8_file_name(path);
  return name.empty() ? as_text(path) : name;
}

// The name a file below the data folder is reported by: its path below the folder with "/"
// between the parts ("2025/097/13/OR_GLM-L2-LCFA_....nc"), or its whole path when that is not
// UTF-8.
std::string path_below(const fs::path& path, const fs::path& folder) {
  const std::string below = path.lexically_relative(folder).generic_string();
  return !below.empty() && text::is_valid_utf8(below) ? below : as_text(path);
}

// The scan start a GOES file name gives: its first "_"-separated piece of at least 14 bytes that
// starts with "s", read as sYYYYDDDHHMMSS (what follows, such as the tenths digit, is ignored);
// none when there is no such piece or it names no real time.
std::optional<UtcTime> scan_start_of_name(std::string_view name) {
  while (!name.empty()) {
    const std::size_t end = std::min(name.find('_'), name.size());
    const std::string_view piece = name.substr(0, end);
    if (piece.size() >= 14 && piece[0] == 's') {
      if (!std::all_of(piece.begin() + 1, piece.begin() + 14, is_digit)) return std::nullopt;
      const auto number = [&](std::size_t at, std::size_t digits) {
        unsigned value = 0;
        for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + static_cast<unsigned>(piece[i] - '0');
        return value;
      };
      return UtcTime::from_ordinal(number(1, 4), number(5, 3), number(8, 2), number(10, 2), number(12, 2));
    }
    name.remove_prefix(std::min(end + 1, name.size()));
  }
  return std::nullopt;
}

// An hour folder of the bucket layout: {year}/{day of year}/{hour}, below the data folder or its
// GLM-L2-LCFA folder (the two roots share one key).
struct HourKey {
  std::int64_t year = 0;
  unsigned day = 0;
  unsigned hour = 0;
};

// The ".nc" files under the data folder, by where they lie: at its top (any entry whose name has
// the extension, as ever), in an hour folder of the bucket layout, or anywhere else.
struct FolderListing {
  std::vector<fs::path> loose;
  std::vector<std::pair<fs::path, HourKey>> in_hours;  // newest hour first
  std::vector<fs::path> elsewhere;
  // Folders not listed, or not wholly: too deep, unreadable, or where the entry limit stopped it.
  std::vector<GlmSkippedFile> unlisted;
};

// How many folder entries the listing reads at most, and how deep it goes, so that a data folder
// that is a whole disk (or holds a loop of links) answers soon.
constexpr std::size_t kListEntries = 200000;
constexpr std::size_t kListDepth = 16;

constexpr const char* kProductFolder = "GLM-L2-LCFA";

bool all_digits(const std::string& name, std::size_t digits) {
  return name.size() == digits && std::all_of(name.begin(), name.end(), is_digit);
}

// One entry of a folder: its path, and whether it is a folder (or a link to one).
struct FolderEntry {
  fs::path path;
  bool folder = false;
};

// Folders of one level of the bucket layout by their number, newest (highest) first; one number
// may have a folder below each of the two roots.
using NewestFirst = std::map<unsigned, std::vector<fs::path>, std::greater<>>;

// The listing of a data folder within kListEntries entries and kListDepth levels: first the top,
// then the bucket's year, day and hour folders newest first, so that the entry limit leaves out
// the oldest hours, then every other subfolder in path order.
class FolderLister {
 public:
  explicit FolderLister(const fs::path& folder) : folder_(folder) {}

  tl::expected<FolderListing, LightningError> list() {
    std::error_code open_error;
    const std::vector<FolderEntry> top = read(folder_, &open_error);
    if (open_error)
      return message_error<LightningMessage::ListFolder>(as_text(folder_), velmora_io::os_error_text(open_error));
    NewestFirst years;
    std::vector<fs::path> product;
    for (const FolderEntry& entry : top) {
      const std::string name = entry.path.filename().native();
      if (has_nc_extension(entry.path))
        out_.loose.push_back(entry.path);
      else if (entry.folder && all_digits(name, 4))
        years[number_of(name)].push_back(entry.path);
      else if (entry.folder && name == kProductFolder)
        product.push_back(entry.path);
      else if (entry.folder)
        later_.push_back(entry.path);
    }
    for (auto& [year, folders] : digit_children(product, 4)) {
      auto& both = years[year];
      both.insert(both.end(), folders.begin(), folders.end());
    }
    list_layout(years);
    std::sort(later_.begin(), later_.end());
    for (const fs::path& subfolder : later_) {
      if (stopped_) break;
      const fs::path below = subfolder.lexically_relative(folder_);
      list_elsewhere(subfolder, static_cast<std::size_t>(std::distance(below.begin(), below.end())));
    }
    return std::move(out_);
  }

 private:
  static unsigned number_of(const std::string& digits) { return static_cast<unsigned>(std::stoul(digits)); }

  void name_unlisted(const fs::path& folder, std::string reason) {
    out_.unlisted.push_back(GlmSkippedFile{as_text(folder), std::move(reason)});
  }

  // The entries of `folder` in path order. A folder that cannot be listed, or an entry that cannot
  // be read (its folder's listing cannot go past it), is named with the system's text, and the
  // entries read before are given; with `open_error` the first is reported there instead. Once
  // the entry limit is reached nothing more is read: the folder where it was reached is named.
  std::vector<FolderEntry> read(const fs::path& folder, std::error_code* open_error = nullptr) {
    std::vector<FolderEntry> children;
    if (stopped_) return children;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      if (open_error)
        *open_error = ec;
      else
        name_unlisted(folder, velmora_core::messages::format_message<LightningMessage::FolderUnreadable>(
                                  velmora_io::os_error_text(ec)));
      return children;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (++entries_ > kListEntries) {
        stopped_ = true;
        name_unlisted(folder, velmora_core::messages::format_message<LightningMessage::Unlisted>(kListEntries));
        return {};
      }
      std::error_code type_ec;
      children.push_back(FolderEntry{it->path(), it->is_directory(type_ec)});
    }
    // A failed step ends the iteration with the error set.
    if (ec)
      name_unlisted(folder, velmora_core::messages::format_message<LightningMessage::EntryUnreadable>(
                                velmora_io::os_error_text(ec)));
    std::sort(children.begin(), children.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
    return children;
  }

  // The subfolders of the layout's folders `parents` named by `digits` digits, newest first. Their
  // other subfolders are listed later, and their .nc files lie outside the layout.
  NewestFirst digit_children(const std::vector<fs::path>& parents, std::size_t digits) {
    NewestFirst out;
    for (const fs::path& parent : parents) {
      for (const FolderEntry& child : read(parent)) {
        const std::string name = child.path.filename().native();
        if (child.folder && all_digits(name, digits))
          out[number_of(name)].push_back(child.path);
        else if (child.folder)
          later_.push_back(child.path);
        else if (has_nc_extension(child.path))
          out_.elsewhere.push_back(child.path);
      }
    }
    return out;
  }

  // The hour folders below the year folders, newest first: their .nc files are the layout's.
  void list_layout(const NewestFirst& years) {
    for (const auto& [year, year_folders] : years) {
      for (const auto& [day, day_folders] : digit_children(year_folders, 3)) {
        for (const auto& [hour, hour_folders] : digit_children(day_folders, 2)) {
          const HourKey key{year, day, hour};
          for (const fs::path& hour_folder : hour_folders) {
            for (const FolderEntry& child : read(hour_folder)) {
              if (child.folder)
                later_.push_back(child.path);
              else if (has_nc_extension(child.path))
                out_.in_hours.emplace_back(child.path, key);
            }
          }
          if (stopped_) return;
        }
      }
    }
  }

  // A folder outside the layout, `depth` levels below the data folder, and its subfolders: every
  // .nc file in them lies outside the layout.
  void list_elsewhere(const fs::path& folder, std::size_t depth) {
    for (const FolderEntry& child : read(folder)) {
      if (child.folder) {
        if (stopped_) continue;
        if (depth + 1 >= kListDepth) {
          name_unlisted(child.path, velmora_core::messages::format_message<LightningMessage::TooDeep>(kListDepth));
          continue;
        }
        list_elsewhere(child.path, depth + 1);
      } else if (has_nc_extension(child.path)) {
        out_.elsewhere.push_back(child.path);
      }
    }
  }

  const fs::path& folder_;
  FolderListing out_;
  std::vector<fs::path> later_;  // subfolders outside the layout, listed after it
  std::size_t entries_ = 0;
  bool stopped_ = false;  // the entry limit was reached
};

// The most GLM files one run opens, loose and in hour folders together, newest first (a day of one
// satellite is about 4,300).
constexpr std::size_t kMostFiles = 20000;

// A GLM file to read: loose or in an hour folder, the name it is reported by, the time it is
// taken to start at when the newest are chosen (none: it comes last), and its bytes when it is
// read from memory.
struct Candidate {
  fs::path path;
  std::string name;
  std::optional<UtcTime> start;
  FileBytes bytes;
};

// A file opened, the name it is reported by, and what reading it gave.
struct FileRead {
  fs::path path;
  std::string name;
  tl::expected<FileFlashes, std::string> read;
};

// The first folder below `folder` (breadth first, at most kHintDepth levels down and kHintEntries
// entries read) that holds a ".nc" file; none when there is none within those bounds.
std::optional<fs::path> subfolder_with_nc_files(const fs::path& folder) {
  std::vector<fs::path> level{folder};
  std::size_t entries = 0;
  for (int depth = 0; depth < kHintDepth && !level.empty(); ++depth) {
    std::vector<fs::path> next;
    for (const fs::path& parent : level) {
      std::error_code ec;
      fs::directory_iterator it(parent, ec);
      if (ec) continue;
      std::vector<fs::path> children;
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec || ++entries > kHintEntries) break;
        if (it->is_directory(ec)) children.push_back(it->path());
      }
      std::sort(children.begin(), children.end());
      for (const fs::path& child : children) {
        std::error_code child_ec;
        fs::directory_iterator files(child, child_ec);
        if (child_ec) continue;
        for (; files != fs::directory_iterator(); files.increment(child_ec)) {
          if (child_ec || ++entries > kHintEntries) break;
          if (has_nc_extension(files->path())) return child;
        }
        next.push_back(child);
        if (entries > kHintEntries) return std::nullopt;
      }
    }
    level = std::move(next);
  }
  return std::nullopt;
}

std::string scan_end_text(const ScanIdentity& scan) {
  return scan.end ? velmora_core::format_rfc3339(*scan.end) : std::string("an unstated end");
}

// The files left out before any is read, each with its path (for the order of the list) and
// reason.
using SkippedByPath = std::vector<std::pair<fs::path, GlmSkippedFile>>;

// The flashes of `candidates` (at least one): the newest kMostFiles are read (newest by their
// start, files without one last, in path order), then gathered in path order, one scan counted
// once; the files read past the limit, unreadable or copies of a scan join `skipped`, which is
// given in path order, the folders in `unlisted` last. Fails naming every reason when no file
// could be read.
tl::expected<CollectedGlmFlashes, LightningError> gather_flashes(const fs::path& folder,
                                                                 std::vector<Candidate> candidates,
                                                                 SkippedByPath skipped,
                                                                 std::vector<GlmSkippedFile> unlisted) {
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.start.has_value() != b.start.has_value()) return a.start.has_value();
    if (a.start && *a.start != *b.start) return *a.start > *b.start;
    return a.path < b.path;
  });
  std::vector<FileRead> files;
  files.reserve(std::min(candidates.size(), kMostFiles));
  for (Candidate& candidate : candidates) {
    if (files.size() == kMostFiles) {
      skipped.emplace_back(
          candidate.path,
          GlmSkippedFile{std::move(candidate.name),
                         velmora_core::messages::format_message<LightningMessage::FileLimit>(kMostFiles)});
      continue;
    }
    auto read = read_file_flashes(candidate.path, candidate.bytes);
    files.push_back(FileRead{std::move(candidate.path), std::move(candidate.name), std::move(read)});
  }
  std::sort(files.begin(), files.end(), [](const FileRead& a, const FileRead& b) { return a.path < b.path; });

  CollectedGlmFlashes out;
  std::vector<std::pair<ScanIdentity, std::string>> scans;  // each scan read, and its file
  std::size_t unreadable = 0;
  for (FileRead& file : files) {
    const fs::path& path = file.path;
    auto& read = file.read;
    if (!read) {
      ++unreadable;
      skipped.emplace_back(path, GlmSkippedFile{file.name, std::move(read.error())});
      continue;
    }
    if (read->scan && (!out.last_scan_start || *out.last_scan_start < read->scan->start))
      out.last_scan_start = read->scan->start;
    if (read->flashes.empty()) continue;
    const auto same = std::find_if(scans.begin(), scans.end(), [&](const auto& s) { return s.first == *read->scan; });
    if (same != scans.end()) {
      const ScanIdentity& scan = same->first;
      skipped.emplace_back(
          path, GlmSkippedFile{file.name, velmora_core::messages::format_message<LightningMessage::SameScan>(
                                              same->second,
                                              scan.platform.empty() ? std::string("unnamed platform") : scan.platform,
                                              velmora_core::format_rfc3339(scan.start), scan_end_text(scan))});
      continue;
    }
    scans.emplace_back(*read->scan, file.name);
    ++out.n_files;
    for (GlmFlash& flash : read->flashes) {
      if (!out.first_time || flash.time_utc < *out.first_time) out.first_time = flash.time_utc;
      if (!out.last_time || flash.time_utc > *out.last_time) out.last_time = flash.time_utc;
      out.flashes.push_back(std::move(flash));
    }
  }
  std::stable_sort(skipped.begin(), skipped.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.skipped.reserve(skipped.size() + unlisted.size());
  for (auto& entry : skipped) out.skipped.push_back(std::move(entry.second));
  for (GlmSkippedFile& folder_entry : unlisted) out.skipped.push_back(std::move(folder_entry));
  if (unreadable == files.size()) {
    std::string reasons;
    for (const GlmSkippedFile& entry : out.skipped) {
      if (!reasons.empty()) reasons += "; ";
      reasons += entry.file + ": " + entry.reason;
    }
    return message_error<LightningMessage::NoReadableFile>(as_text(folder), reasons);
  }
  return out;
}

}  // namespace

std::optional<std::string> default_glm_data_dir_setting() {
  for (const char* name : {"VELMORA_GLM_DIR", "ZJQ_GLM_DIR"}) {
    if (std::getenv(name)) return std::string(name);
  }
  return std::nullopt;
}

fs::path default_glm_data_dir() {
  if (const auto setting = default_glm_data_dir_setting()) return fs::path(std::getenv(setting->c_str()));
  const char* home = std::getenv("USERPROFILE");
  if (!home) home = std::getenv("HOME");
  if (home) return fs::path(home) / "lightning-test" / "data" / "glm";
  return fs::path("glm");
}

tl::expected<std::vector<double>, LightningError> read_scaled_f64(const hollin::File& file, const std::string& name) {
  const auto variable = file.variable(name);
  if (!variable) return tl::unexpected(LightningError::netcdf(hollin::Error::variable_not_found(name)));
  const hollin::Packing packing = hollin::packing_of(variable->attributes);
  auto raw = variable->values_typed();
  if (!raw) return tl::unexpected(LightningError::netcdf(std::move(raw.error())));
  std::vector<double> out(raw->size());
  raw->for_each_f64(packing.is_unsigned, [&](std::size_t i, double packed) {
    const bool missing = packing.fill && std::fabs(packed - *packing.fill) < 0.5;
    out[i] = missing ? std::numeric_limits<double>::quiet_NaN() : packed * packing.scale + packing.offset;
  });
  return out;
}

tl::expected<std::vector<double>, LightningError> read_optional_f64(const hollin::File& file, const std::string& name,
                                                                    std::size_t count) {
  auto values = read_scaled_f64(file, name);
  if (!values) {
    if (to_string(values.error()).find("variable not found") != std::string::npos) {
      return std::vector<double>(count, std::numeric_limits<double>::quiet_NaN());
    }
    return tl::unexpected(values.error());
  }
  if (values->size() < count) values->resize(count, std::numeric_limits<double>::quiet_NaN());
  return std::move(*values);
}

tl::expected<CollectedGlmFlashes, LightningError> collect_glm_flashes(const fs::path& folder) {
  auto listing = FolderLister(folder).list();
  if (!listing) return tl::unexpected(std::move(listing.error()));

  // Every GLM file, loose or in an hour folder.
  std::vector<Candidate> candidates;
  candidates.reserve(listing->loose.size() + listing->in_hours.size());
  for (const fs::path& path : listing->loose)
    candidates.push_back(Candidate{path, reported_name(path), scan_start_of_name(utf8_file_name(path)), nullptr});
  for (const auto& [path, hour] : listing->in_hours) {
    std::optional<UtcTime> start = scan_start_of_name(utf8_file_name(path));
    if (!start) start = UtcTime::from_ordinal(hour.year, hour.day, hour.hour, 0, 0);
    candidates.push_back(Candidate{path, path_below(path, folder), start, nullptr});
  }
  if (candidates.empty()) {
    if (!listing->elsewhere.empty()) {
      const fs::path below = subfolder_with_nc_files(folder).value_or(listing->elsewhere.front().parent_path());
      return message_error<LightningMessage::NcFilesInSubfolder>(as_text(folder), as_text(below));
    }
    return message_error<LightningMessage::NoNcFiles>(as_text(folder));
  }

  SkippedByPath skipped;
  for (const fs::path& path : listing->elsewhere) {
    skipped.emplace_back(path, GlmSkippedFile{path_below(path, folder),
                                              velmora_core::messages::format_message<LightningMessage::NotInLayout>()});
  }
  return gather_flashes(folder, std::move(candidates), std::move(skipped), std::move(listing->unlisted));
}

tl::expected<CollectedGlmFlashes, LightningError> collect_glm_flashes_of_files(
    const fs::path& folder, const std::vector<GlmFileToRead>& files) {
  if (files.empty()) return message_error<LightningMessage::NoNcFiles>(as_text(folder));
  std::vector<Candidate> candidates;
  candidates.reserve(files.size());
  for (const GlmFileToRead& file : files) {
    candidates.push_back(
        Candidate{file.path, reported_name(file.path), scan_start_of_name(utf8_file_name(file.path)), file.bytes});
  }
  return gather_flashes(folder, std::move(candidates), {}, {});
}

tl::expected<CollectedGlmFlashes, LightningError> collect_glm_lightning_flashes(const fs::path& folder) {
  return collect_glm_flashes(folder);
}

tl::expected<std::array<double, 4>, LightningError> normalized_bounds(double west, double east, double south,
                                                                      double north) {
  const bool ok = std::isfinite(west) && std::isfinite(east) && std::isfinite(south) && std::isfinite(north) &&
                  south >= -90.0 && south <= 90.0 && north >= -90.0 && north <= 90.0 && south < north;
  if (!ok) return message_error<LightningMessage::InvalidBounds>();
  return std::array<double, 4>{velmora_core::wrap_longitude_shifted(west), velmora_core::wrap_longitude_shifted(east),
                               south, north};
}

}  // namespace velmora_lightning

// Archive sources, roots and file layouts; probe and fetch of the two local sources;
// lead files on disk and the default forecast hour; recognising archive bytes.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

#include "archive_internal.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/earth2_archive.hpp"

namespace velmora_io::earth2_archive {

using detail::all_digits;
using detail::display;
using velmora_core::ModelId;
using velmora_core::SourceId;
using velmora_core::text::zero_pad;

namespace {

// Example: date 20240102 at hour 6 gives "20240102T06Z".
std::string cycle_folder(const velmora_core::CycleSpec& cycle) {
  return cycle.date_yyyymmdd() + "T" + zero_pad(cycle.hour_utc(), 2) + "Z";
}

// Example: lead 6 gives "lead006.nc".
std::string lead_file(unsigned lead) { return "lead" + zero_pad(lead, 3) + ".nc"; }

// Example: cycle 20240102 06Z, member 3, lead 120 gives
// "aifs_long_20240102T060000Z_m03_lead00120.nc".
std::string long_run_file(const velmora_core::CycleSpec& cycle, unsigned member, unsigned lead) {
  return "aifs_long_" + cycle.date_yyyymmdd() + "T" + zero_pad(cycle.hour_utc(), 2) + "0000Z_m" + zero_pad(member, 2) +
         "_lead" + zero_pad(lead, 5) + ".nc";
}

// The source check shared by the path, probe and fetch operations.
tl::expected<SourceId, IoError> check_source(const FetchRequest& request) {
  // A request without a source override is refused. Only AifsInference and Earth2Archive are
  // accepted. The model slug is used only in the error messages.
  const std::string model(velmora_core::slug(request.request.model));
  if (!request.source_override) {
    return tl::unexpected(
        IoError::earth2_archive(detail::archive_text<detail::ArchiveMessage::LocalAifsSource>(model)));
  }
  const SourceId source = *request.source_override;
  if (source != SourceId::AifsInference && source != SourceId::Earth2Archive) {
    return tl::unexpected(IoError::earth2_archive(
        detail::archive_text<detail::ArchiveMessage::LocalArchiveOnly>(model, velmora_core::slug(source))));
  }
  return source;
}

// Entries of a folder with their own type (links not followed); unreadable entries
// are skipped and an unlistable folder gives nothing. An empty path names no folder
// (it is not taken as the working directory), so it lists nothing.
struct Entry {
  std::string name;
  bool is_regular = false;
  bool is_dir = false;
};

// A d_type of DT_UNKNOWN falls back to lstat, so symbolic links are neither regular nor
// directories either way. readdir order is unspecified, so callers sort where order matters.
std::vector<Entry> list_dir(const std::filesystem::path& dir) {
  std::vector<Entry> out;
  if (dir.empty()) return out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{name, false, false};
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat((dir / name).c_str(), &st) != 0) continue;
      entry.is_regular = S_ISREG(st.st_mode);
      entry.is_dir = S_ISDIR(st.st_mode);
    } else {
      entry.is_regular = type == DT_REG;
      entry.is_dir = type == DT_DIR;
    }
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  return out;
}

bool contains(std::span<const std::uint8_t> hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                        [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
  return it != hay.end();
}

}  // namespace

tl::expected<std::filesystem::path, IoError> archive_root_for_source(SourceId source) {
  // AifsInference prefers VELMORA_AIFS_INFERENCE_ARCHIVE and falls back to VELMORA_EARTH2_ARCHIVE.
  // Earth2Archive reads only the latter.
  if (source == SourceId::AifsInference) {
    if (auto v = velmora_core::settings::text_even_empty("VELMORA_AIFS_INFERENCE_ARCHIVE")) return *v;
    if (auto v = velmora_core::settings::text_even_empty("VELMORA_EARTH2_ARCHIVE")) return *v;
    return tl::unexpected(
        IoError::earth2_archive(detail::archive_text<detail::ArchiveMessage::AifsInferenceArchiveUnset>()));
  }
  if (auto v = velmora_core::settings::text_even_empty("VELMORA_EARTH2_ARCHIVE")) return *v;
  return tl::unexpected(IoError::earth2_archive(detail::archive_text<detail::ArchiveMessage::Earth2ArchiveUnset>()));
}

std::filesystem::path canonical_archive_path(const std::filesystem::path& root,
                                             const velmora_core::ModelRunRequest& request) {
  // Layout: root/model-slug/YYYYMMDDTHHZ/leadNNN.nc.
  return root / std::string(velmora_core::slug(request.model)) / cycle_folder(request.cycle) /
         lead_file(request.forecast_hour);
}

tl::expected<std::filesystem::path, IoError> archive_path_for_fetch(const FetchRequest& request) {
  auto source = check_source(request);
  if (!source) return tl::unexpected(source.error());
  auto root = archive_root_for_source(*source);
  if (!root) return tl::unexpected(root.error());
  const auto& run = request.request;
  const std::filesystem::path model_dir = *root / std::string(velmora_core::slug(run.model));
  const std::filesystem::path cycle_dir = model_dir / cycle_folder(run.cycle);
  const std::filesystem::path canonical = cycle_dir / lead_file(run.forecast_hour);

  std::optional<std::uint16_t> member;
  // An explicit Member selector wins. Any other selector, or none, falls back to parsing a member
  // from the product name.
  if (request.earth2_ensemble && request.earth2_ensemble->kind() == Earth2EnsembleSelector::Kind::Member) {
    member = request.earth2_ensemble->member_index();
  } else {
    member = parse_member_product(run.product);
  }
  // Candidates are tried in order: member subfolder, member-prefixed file in the cycle folder,
  // long-run name at the root, long-run name in the cycle folder, then the canonical path. The
  // first regular file wins.
  std::vector<std::filesystem::path> candidates;
  if (member) {
    candidates.push_back(cycle_dir / ("m" + zero_pad(*member, 2)) / lead_file(run.forecast_hour));
    candidates.push_back(cycle_dir / ("m" + zero_pad(*member, 2) + "_" + lead_file(run.forecast_hour)));
    candidates.push_back(*root / long_run_file(run.cycle, *member, run.forecast_hour));
    candidates.push_back(cycle_dir / long_run_file(run.cycle, *member, run.forecast_hour));
  }
  candidates.push_back(canonical);
  for (const auto& candidate : candidates) {
    if (detail::regular_file_exists(candidate)) return candidate;
  }
  // Fallback scan of the root for names holding the cycle stamp and "_mNN_" and ending
  // "_leadNNNNN.nc". Names are matched in display form, but the path is built from the raw name.
  // Sorting picks the smallest path when several match.
  if (member) {
    const std::string stamp = run.cycle.date_yyyymmdd() + "T" + zero_pad(run.cycle.hour_utc(), 2) + "0000Z";
    const std::string member_piece = "_m" + zero_pad(*member, 2) + "_";
    const std::string lead_suffix = "_lead" + zero_pad(run.forecast_hour, 5) + ".nc";
    std::vector<std::filesystem::path> found;
    for (const Entry& e : list_dir(*root)) {
      if (!e.is_regular) continue;
      const std::string name = display(e.name);
      if (name.find(stamp) != std::string::npos && name.find(member_piece) != std::string::npos &&
          name.ends_with(lead_suffix)) {
        found.push_back(*root / e.name);
      }
    }
    if (!found.empty()) {
      std::sort(found.begin(), found.end());
      return found.front();
    }
  }
  // When nothing exists, the first candidate is returned anyway: the member subfolder path, or the
  // canonical path if there is no member. probe_archive reports it unavailable and
  // fetch_archive_bytes fails on it.
  return candidates.front();
}

tl::expected<ProbeResult, IoError> probe_archive(const FetchRequest& request) {
  auto path = archive_path_for_fetch(request);
  if (!path) return tl::unexpected(path.error());
  ProbeResult probe;
  // source_override has a value here, because archive_path_for_fetch succeeds only after
  // check_source has accepted it.
  probe.source = *request.source_override;
  probe.grib_url = "file://" + display(*path);
  probe.available = detail::regular_file_exists(*path);
  return probe;
}

tl::expected<FetchResult, IoError> fetch_archive_bytes(const FetchRequest& request) {
  auto path = archive_path_for_fetch(request);
  if (!path) return tl::unexpected(path.error());
  if (!detail::regular_file_exists(*path)) {
    return tl::unexpected(
        IoError::earth2_archive(detail::archive_text<detail::ArchiveMessage::ArchiveFileMissing>(display(*path))));
  }
  // The ensemble selector is checked against the file only after the file is known to exist.
  if (request.earth2_ensemble) {
    auto ok = validate_ensemble_selector_for_path(*path, *request.earth2_ensemble);
    if (!ok) return tl::unexpected(ok.error());
  }
  FetchResult result;
  result.resolved_source = *request.source_override;
  result.resolved_url = "file://" + display(*path);
  return result;
}

std::vector<std::uint16_t> available_leads_in_dir(const std::filesystem::path& dir) {
  std::vector<std::uint16_t> leads;
  for (const Entry& e : list_dir(dir)) {
    if (!e.is_regular) continue;
    const std::string name = display(e.name);
    std::string_view digits;
    // Two name forms are accepted: "leadNNN.nc", and any name whose last "_lead" is followed by
    // digits and ".nc". Example: "lead006.nc" gives 6 and "x_lead00120.nc" gives 120. "lead.nc"
    // leaves no digits and is skipped.
    if (name.starts_with("lead") && name.size() >= 7 && name.ends_with(".nc")) {
      digits = std::string_view(name).substr(4, name.size() - 7);
    } else {
      const std::size_t at = name.rfind("_lead");
      if (at == std::string::npos) continue;
      std::string_view rest = std::string_view(name).substr(at + 5);
      if (!rest.ends_with(".nc")) continue;
      digits = rest.substr(0, rest.size() - 3);
    }
    // At least three digits are required. A value that parse_u16 cannot hold is skipped.
    if (digits.size() < 3 || !all_digits(digits)) continue;
    if (const auto lead = velmora_core::text::parse_u16(digits)) leads.push_back(*lead);
  }
  std::sort(leads.begin(), leads.end());
  // Sorted and deduplicated, so front() is the smallest lead.
  leads.erase(std::unique(leads.begin(), leads.end()), leads.end());
  return leads;
}

namespace {

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool is_leap(unsigned y) { return (y % 400 == 0) || (y % 4 == 0 && y % 100 != 0); }

unsigned month_days(unsigned y, unsigned m) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; accepted_dates checks this before any call.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// The date itself and, for a valid 8-digit date, the day before.
std::vector<std::string> accepted_dates(std::string_view date) {
  std::vector<std::string> out{std::string(date)};
  if (date.size() != 8 || !all_digits(date)) return out;
  unsigned y = static_cast<unsigned>(std::stoul(std::string(date.substr(0, 4))));
  unsigned m = static_cast<unsigned>(std::stoul(std::string(date.substr(4, 2))));
  unsigned d = static_cast<unsigned>(std::stoul(std::string(date.substr(6, 2))));
  if (m < 1 || m > 12 || d < 1 || d > month_days(y, m)) return out;
  if (d > 1) {
    --d;
  } else if (m > 1) {
    --m;
    d = month_days(y, m);
  } else {
    if (y == 0) return out;
    --y;
    m = 12;
    d = 31;
  }
  out.push_back(zero_pad(y, 4) + zero_pad(m, 2) + zero_pad(d, 2));
  return out;
}

}  // namespace

tl::expected<std::optional<std::uint16_t>, IoError> default_forecast_hour_for_archive(
    ModelId model, std::string_view date_yyyymmdd, std::optional<std::uint8_t> hour_utc) {
  // Only VELMORA_EARTH2_ARCHIVE is read here, whatever the model.
  auto root_text = velmora_core::settings::text_even_empty("VELMORA_EARTH2_ARCHIVE");
  if (!root_text)
    return tl::unexpected(IoError::earth2_archive(detail::archive_text<detail::ArchiveMessage::Earth2ArchiveUnset>()));
  const std::filesystem::path root = *root_text;
  const auto dates = accepted_dates(date_yyyymmdd);
  auto accepted = [&](const std::string& d) { return std::find(dates.begin(), dates.end(), d) != dates.end(); };
  // (date, hour) -> smallest lead seen for that run.
  std::map<std::pair<std::string, unsigned>, std::uint16_t> runs;
  auto add = [&](const std::string& date, unsigned hour, std::uint16_t lead) {
    auto key = std::make_pair(date, hour);
    auto it = runs.find(key);
    if (it == runs.end())
      runs.emplace(key, lead);
    else
      it->second = std::min(it->second, lead);
  };
  const std::filesystem::path model_dir = root / std::string(velmora_core::slug(model));
  for (const Entry& e : list_dir(model_dir)) {
    if (!e.is_dir) continue;
    const std::string name = display(e.name);
    // Cycle folders must be exactly "YYYYMMDDTHHZ". Hours above 255 are skipped so the cast to
    // uint8 is exact, and CycleSpec::make validates the rest.
    if (name.size() != 12 || name[8] != 'T' || name[11] != 'Z') continue;
    const std::string hh = name.substr(9, 2);
    if (!all_digits(hh)) continue;
    const unsigned hour = static_cast<unsigned>(std::stoul(hh));
    if (hour > 255) continue;
    auto cycle = velmora_core::CycleSpec::make(name.substr(0, 8), static_cast<std::uint8_t>(hour));
    // Dates are compared in the form CycleSpec gives back, not as the folder spelled them.
    if (!cycle || !accepted(cycle->date_yyyymmdd())) continue;
    if (hour_utc && cycle->hour_utc() != *hour_utc) continue;
    auto leads = available_leads_in_dir(model_dir / e.name);
    // Each cycle folder contributes its smallest lead.
    if (leads.empty()) continue;
    add(cycle->date_yyyymmdd(), cycle->hour_utc(), leads.front());
  }
  if (model == ModelId::Aifs) {
    // For Aifs, flat member files at the root also count. Their lead joins the same run key, and
    // add keeps the minimum.
    for (const Entry& e : list_dir(root)) {
      if (!e.is_regular) continue;
      auto flat = parse_flat_member_file_name(display(e.name));
      if (!flat || !accepted(flat->cycle.date_yyyymmdd())) continue;
      if (hour_utc && flat->cycle.hour_utc() != *hour_utc) continue;
      add(flat->cycle.date_yyyymmdd(), flat->cycle.hour_utc(), flat->forecast_hour);
    }
  }
  // No matching run is not an error; it gives an empty optional.
  if (runs.empty()) return std::optional<std::uint16_t>{};
  // The newest run: greatest date text, then greatest hour.
  return std::optional<std::uint16_t>(runs.rbegin()->second);
}

bool looks_like_earth2_archive(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kHdf5[8] = {0x89, 'H', 'D', 'F', 0x0D, 0x0A, 0x1A, 0x0A};
  // The file must start with the kHdf5 signature, or with "CDF" followed by version byte 1, 2 or
  // 5.
  const bool hdf5 = bytes.size() >= 8 && std::memcmp(bytes.data(), kHdf5, 8) == 0;
  const bool classic = bytes.size() >= 4 && bytes[0] == 'C' && bytes[1] == 'D' && bytes[2] == 'F' &&
                       (bytes[3] == 1 || bytes[3] == 2 || bytes[3] == 5);
  if (!hdf5 && !classic) return false;
  // The names are searched across the whole buffer and may sit anywhere in it. Both "lat" and
  // "lon" are needed, plus one of "t2m", "t1000" or "member".
  if (!contains(bytes, "lat") || !contains(bytes, "lon")) return false;
  return contains(bytes, "t2m") || contains(bytes, "t1000") || contains(bytes, "member");
}

}  // namespace velmora_io::earth2_archive

// Member numbers in product tokens and archive file names, member counting, and the
// check that a requested member exists in the resolved archive file.

#include <cmath>

#include "archive_internal.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/earth2_archive.hpp"

namespace velmora_io::earth2_archive {

using detail::all_digits;
using velmora_core::text::parse_u16;
using velmora_core::text::parse_u8;

// Reduces a product path to its last segment, lowercases it, then accepts "member", "mem" or "m"
// followed by 1 to 3 digits. For example, " /ens/MEM007/ " gives "mem007" and then 7; "m1234" and
// a bare "member" give nothing. The longer prefixes are tested first; testing "m" first would
// leave "ember12", which is not digits.
std::optional<std::uint16_t> parse_member_product(std::string_view product) {
  // White space in the Unicode sense (no-break and ideographic spaces too).
  std::string_view s = velmora_core::text::trim(product);
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  // This runs only after the outer slashes are stripped, so a trailing slash never leaves an empty
  // last segment.
  if (auto slash = s.rfind('/'); slash != std::string_view::npos) s = s.substr(slash + 1);
  // Trimmed again because the last segment may carry its own white space.
  s = velmora_core::text::trim(s);
  if (s.empty()) return std::nullopt;
  const std::string token = velmora_core::text::ascii_lower(s);
  std::string_view rest = token;
  if (rest.starts_with("member"))
    rest.remove_prefix(6);
  else if (rest.starts_with("mem"))
    rest.remove_prefix(3);
  else if (rest.starts_with("m"))
    rest.remove_prefix(1);
  else
    return std::nullopt;
  if (rest.empty() || rest.size() > 3 || !all_digits(rest)) return std::nullopt;
  // At most 3 digits, so the value is at most 999, fits in uint16, and stoul gets a non-empty
  // digit string.
  return static_cast<std::uint16_t>(std::stoul(std::string(rest)));
}

// Accepts names of the form <any>_YYYYMMDDTHH0000Z_m<member>_lead<lead>.nc. The lead is taken
// after the last "_lead", the member after the last "_m" before it, and the stamp after the last
// underscore before that.
std::optional<FlatMemberFile> parse_flat_member_file_name(std::string_view name) {
  if (!name.ends_with(".nc")) return std::nullopt;
  name.remove_suffix(3);
  const std::size_t lead_at = name.rfind("_lead");
  if (lead_at == std::string_view::npos) return std::nullopt;
  auto lead = parse_u16(name.substr(lead_at + 5));
  if (!lead) return std::nullopt;
  std::string_view before = name.substr(0, lead_at);
  const std::size_t m_at = before.rfind("_m");
  if (m_at == std::string_view::npos) return std::nullopt;
  auto member = parse_u16(before.substr(m_at + 2));
  if (!member) return std::nullopt;
  std::string_view stamp = before.substr(0, m_at);
  if (auto us = stamp.rfind('_'); us != std::string_view::npos) stamp = stamp.substr(us + 1);
  // The stamp must be 16 characters: 8 date characters, 'T', two hour characters, "0000" and 'Z'.
  // Minutes and seconds must be zero.
  if (stamp.size() != 16 || stamp[8] != 'T' || stamp.substr(11, 4) != "0000" || stamp[15] != 'Z') {
    return std::nullopt;
  }
  auto hour = parse_u8(stamp.substr(9, 2));
  if (!hour) return std::nullopt;
  // Whether the date and the hour are valid is left to CycleSpec::make.
  auto cycle = velmora_core::CycleSpec::make(stamp.substr(0, 8), static_cast<std::uint8_t>(*hour));
  if (!cycle) return std::nullopt;
  return FlatMemberFile{*cycle, static_cast<std::uint16_t>(*member), static_cast<std::uint16_t>(*lead)};
}

// Tries the memory-mapped HDF5 view first: the "member" dataset's first extent, then the first 3-D
// variable in the list below. If mapping fails, or neither gives a count, the file is reopened
// through the facade, which tries the member dimension and then the ensemble_size attribute. An
// empty optional means the count is unknown, not an error.
tl::expected<std::optional<std::size_t>, IoError> ensemble_member_count_for_path(const std::filesystem::path& path) {
  if (auto mapped = detail::open_hdf5_mmap(path)) {
    const hollin::h5::File& file = (*mapped)->file;
    if (auto member = file.dataset("member")) {
      auto shape = detail::hdf5_dataset_shape(*member);
      if (!shape) return tl::unexpected(detail::to_io_error(shape.error()));
      // A zero leading extent gives no answer and falls through to the next source.
      if (!shape->empty() && shape->front() != 0) return std::optional<std::size_t>(shape->front());
    }
    // The order of this list decides which variable supplies the count when several exist; a shape
    // error stops the search with that error.
    for (const char* name : {"t2m", "u10m", "v10m", "sp", "msl"}) {
      auto dataset = file.dataset(name);
      if (!dataset) continue;
      auto shape = detail::hdf5_dataset_shape(*dataset);
      if (!shape) return tl::unexpected(detail::to_io_error(shape.error()));
      if (shape->size() == 3 && shape->front() != 0) return std::optional<std::size_t>(shape->front());
    }
  }
  auto file = hollin::File::open_with_options(path, detail::standard_options());
  // This is reached when mapping failed or gave no count. A facade open failure here is an error.
  if (!file) return tl::unexpected(IoError::earth2_archive(file.error().to_string()));
  if (auto dim = file->dimension("member"); dim && dim->size != 0) {
    return std::optional<std::size_t>(dim->size);
  }
  if (auto att = file->attribute("ensemble_size")) {
    if (auto v = att->value.as_f64(); v && std::isfinite(*v) && *v > 0) {
      // Rounded half away from zero; counts beyond the type's range saturate.
      return std::optional<std::size_t>(velmora_core::numeric::saturating_round<std::size_t>(*v));
    }
  }
  return std::optional<std::size_t>{};
}

namespace {

// A plain last component that is valid UTF-8.
std::optional<std::string> plain_utf8_name(const std::filesystem::path& path) {
  // Rejects paths without a final component, and the components "." and "..".
  if (!path.has_filename()) return std::nullopt;
  std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // display replaces invalid UTF-8, so any difference means the name was not valid UTF-8.
  if (detail::display(name) != name) return std::nullopt;
  return name;
}

// Parses the folder's name as a product token; for example, ".../mem012/file.nc" gives 12. The
// parent == path check stops at a root.
std::optional<std::uint16_t> parent_member(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  if (parent.empty() || parent == path) return std::nullopt;
  auto name = plain_utf8_name(parent);
  if (!name) return std::nullopt;
  return parse_member_product(*name);
}

// The member number the file's name (or its folder's name) gives, if any.
std::optional<std::uint16_t> file_name_member(const std::filesystem::path& path) {
  // Tries the strict flat pattern first, then looser forms such as "m07_lead12.nc" (giving 7) or
  // "x_m3_lead1.nc". If the name lacks the "_lead" or "m" shape, the folder name decides. A name
  // not ending in ".nc", an empty candidate (as in "x_m_lead3.nc") or an out-of-range number gives
  // none, without consulting the folder.
  auto name = plain_utf8_name(path);
  if (!name) return parent_member(path);
  if (auto flat = parse_flat_member_file_name(*name)) return flat->member;
  std::string_view n = *name;
  if (!n.ends_with(".nc")) return std::nullopt;
  n.remove_suffix(3);
  const std::size_t lead_at = n.rfind("_lead");
  if (lead_at == std::string_view::npos) return parent_member(path);
  std::string_view before = n.substr(0, lead_at);
  std::string_view candidate;
  if (auto m_at = before.rfind("_m"); m_at != std::string_view::npos) {
    candidate = before.substr(m_at + 2);
  } else if (before.starts_with("m")) {
    candidate = before.substr(1);
  } else {
    return parent_member(path);
  }
  if (candidate.empty()) return std::nullopt;
  if (!all_digits(candidate)) return parent_member(path);
  auto value = parse_u16(candidate);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

// Only a Member choice is checked; the deterministic and statistic choices always pass. With a
// known count, the 0-based index must be below it, so a count of 10 accepts members 0 to 9. With
// an unknown count, the file or folder name must name the same member.
tl::expected<void, IoError> validate_ensemble_selector_for_path(const std::filesystem::path& path,
                                                                const Earth2EnsembleSelector& selector) {
  if (selector.kind() != Earth2EnsembleSelector::Kind::Member) return {};
  const std::uint16_t m = selector.member_index();
  auto count = ensemble_member_count_for_path(path);
  if (!count) return tl::unexpected(count.error());
  if (*count) {
    if (m < **count) return {};
    return tl::unexpected(IoError::earth2_archive(
        detail::archive_text<detail::ArchiveMessage::MemberBeyondFileCount>(m, detail::display(path), **count)));
  }
  if (auto f = file_name_member(path); f && *f == m) return {};
  return tl::unexpected(IoError::earth2_archive(
      detail::archive_text<detail::ArchiveMessage::MemberNotFoundInFile>(m, detail::display(path))));
}

}  // namespace velmora_io::earth2_archive

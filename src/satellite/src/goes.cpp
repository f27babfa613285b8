/*
 * Parses GOES file names of the form `OR_<product>[-M<mode>[C<channel>]]_<satellite>_<s stamp>_<e
 * stamp>_<c stamp>[.nc]` into product, mode, channel, satellite and three UTC times.
 * `parse_goes_abi_filename` takes the last path component and splits it on underscores. It then
 * hands the pieces to `parse_product_mode_channel`, `GoesSatellite::parse` and
 * `parse_goes_timestamp`, and any failure returns a GoesParseError with a message. Separately,
 * `goes_bucket_for_satellite` maps a satellite name to a `noaa-goes` bucket name and checks it
 * with `is_plain_bucket_label`.
 */
#include "velmora_satellite/goes.hpp"

#include <array>

#include "messages.hpp"
#include "velmora_core/text.hpp"

namespace velmora_satellite::goes {
namespace {

namespace text = velmora_core::text;
using detail::SatelliteMessage;

GoesParseError parse_error(std::string message) { return GoesParseError{std::move(message)}; }

// The last path component of a path text: trailing "/" and "." components are skipped; none for
// an empty path, a root, a lone "." or a path ending in "..".
std::optional<std::string_view> file_name_component(std::string_view path) {
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return std::nullopt;
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A "." component is dropped and the search goes on in the rest: "a/b/./" becomes "a/b/.",
    // then "a/b", which yields "b".
    if (last == ".") {
      path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
      continue;
    }
    // A trailing ".." is not resolved against its parent; it yields no name.
    if (last == "..") return std::nullopt;
    return last;
  }
}

}  // namespace

// Input is trimmed and uppercased before matching, so " goes-18 " gives G18; input that matches no
// form is kept as its uppercased text under Other.
GoesSatellite GoesSatellite::parse(std::string_view input) {
  const std::string upper = text::ascii_upper(text::trim(input));
  static constexpr std::array<std::pair<Kind, std::array<std::string_view, 3>>, 4> kForms = {{
      {Kind::G16, {"GOES-16", "GOES16", "G16"}},
      {Kind::G17, {"GOES-17", "GOES17", "G17"}},
      {Kind::G18, {"GOES-18", "GOES18", "G18"}},
      {Kind::G19, {"GOES-19", "GOES19", "G19"}},
  }};
  GoesSatellite out;
  for (const auto& [kind, forms] : kForms) {
    for (std::string_view form : forms) {
      if (upper == form) {
        out.kind_ = kind;
        return out;
      }
    }
  }
  out.other_ = upper;
  return out;
}

std::string_view GoesSatellite::as_str() const noexcept {
  switch (kind_) {
    case Kind::G16: return "G16";
    case Kind::G17: return "G17";
    case Kind::G18: return "G18";
    case Kind::G19: return "G19";
    case Kind::Other: break;
  }
  // For Other, returns the stored uppercased input unchanged.
  return other_;
}

bool is_plain_bucket_label(std::string_view bucket) noexcept {
  // Accepts 3 to 63 characters made only of lowercase ASCII letters, digits and hyphens; a hyphen
  // at either end is not rejected.
  if (bucket.size() < 3 || bucket.size() > 63) return false;
  for (char c : bucket) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

tl::expected<std::string, std::string> goes_bucket_for_satellite(std::string_view input) {
  // Trims, lowercases and drops every hyphen: "GOES-18" becomes "goes18" and then "noaa-goes18",
  // and "G16" becomes "noaa-goes16".
  std::string compact;
  for (char c : text::ascii_lower(text::trim(input)))
    if (c != '-') compact.push_back(c);
  std::string bucket;
  for (std::string_view n : {"16", "17", "18", "19"}) {
    if (compact == "goes" + std::string(n) || compact == "g" + std::string(n)) bucket = "noaa-goes" + std::string(n);
  }
  // Any other input starting "noaagoes" keeps its remainder, so "noaa-goes20" becomes
  // "noaa-goes20"; a remainder with characters outside the bucket label set then fails the label
  // check.
  if (bucket.empty() && compact.rfind("noaagoes", 0) == 0) bucket = "noaa-goes" + compact.substr(8);
  if (bucket.empty() || !is_plain_bucket_label(bucket)) {
    return tl::unexpected(detail::message_text<SatelliteMessage::UnsupportedSatellite>(input));
  }
  return bucket;
}

std::string GoesParseError::debug() const { return "GoesParseError(" + text::quote_debug(message) + ")"; }

std::tuple<std::string, std::optional<std::uint8_t>, std::optional<std::uint8_t>> parse_product_mode_channel(
    std::string_view piece) {
  const std::size_t dash = piece.rfind('-');
  // Only the last dash counts, and it must be followed by M; otherwise the whole piece is the
  // product. "ABI-L2-CMIPF-M6C13" yields product "ABI-L2-CMIPF", mode 6 and channel 13, while
  // "X-M6" yields mode 6 and no channel.
  if (dash == std::string_view::npos || dash + 1 >= piece.size() || piece[dash + 1] != 'M') {
    return {std::string(piece), std::nullopt, std::nullopt};
  }
  const std::string_view rest = piece.substr(dash + 2);
  const std::size_t c = rest.find('C');
  const std::string_view mode = c == std::string_view::npos ? rest : rest.substr(0, c);
  // A mode or channel text that parse_u8 rejects becomes nullopt instead of an error.
  const auto number = [](std::string_view t) -> std::optional<std::uint8_t> {
    const auto v = text::parse_u8(t);
    return v ? std::optional<std::uint8_t>(*v) : std::nullopt;
  };
  return {std::string(piece.substr(0, dash)), number(mode),
          c == std::string_view::npos ? std::nullopt : number(rest.substr(c + 1))};
}

tl::expected<std::uint32_t, GoesParseError> parse_u32(std::string_view field, std::string_view stamp) {
  const auto v = text::parse_u32(field);
  // The message quotes the whole stamp, not just the failing field.
  if (!v) return tl::unexpected(parse_error("invalid GOES timestamp component in " + std::string(stamp)));
  return *v;
}

tl::expected<velmora_core::UtcTime, GoesParseError> parse_goes_timestamp(std::string_view stamp) {
  const std::string whole(stamp);
  // Any of the prefixes s, e or c is accepted in any of the three time fields.
  if (stamp.empty() || (stamp[0] != 's' && stamp[0] != 'e' && stamp[0] != 'c')) {
    return tl::unexpected(parse_error("GOES timestamp missing prefix: " + whole));
  }
  // Fourteen characters after the prefix (counted as characters, not bytes).
  std::size_t chars = 0;
  for (std::size_t i = 1; i < stamp.size() && chars < 14; ++chars) {
    if (!text::decode_utf8(stamp, i)) ++i;
  }
  // "s2024" has 4 characters after the prefix and fails here as too short.
  if (chars < 14) return tl::unexpected(parse_error("GOES timestamp too short: " + whole));
  const std::string_view digits = stamp.substr(1, 14);
  // The 14 bytes must be ASCII, so a stamp that has 14 characters only because it contains
  // multibyte ones fails here as an invalid component.
  for (char c : digits) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return tl::unexpected(parse_error("invalid GOES timestamp component in " + whole));
    }
  }
  const auto year = text::parse_i64(digits.substr(0, 4));
  if (!year) return tl::unexpected(parse_error("invalid GOES timestamp component in " + whole));
  std::array<std::uint32_t, 5> f{};  // day of year, hour, minute, second, tenths
  // Offset and width of each field within the digits: "s20240011230455" gives year 2024, day 001,
  // 12:30:45 and 5 tenths.
  constexpr std::array<std::pair<std::size_t, std::size_t>, 5> kAt = {{{4, 3}, {7, 2}, {9, 2}, {11, 2}, {13, 1}}};
  for (std::size_t k = 0; k < kAt.size(); ++k) {
    auto v = parse_u32(digits.substr(kAt[k].first, kAt[k].second), stamp);
    if (!v) return tl::unexpected(v.error());
    f[k] = *v;
  }
  // Day 0 is rejected, and day 366 is accepted only in leap years.
  if (f[0] == 0 || f[0] > (velmora_core::is_leap_year(*year) ? 366u : 365u)) {
    return tl::unexpected(parse_error("invalid GOES day-of-year timestamp: " + whole));
  }
  // Tenths are scaled by 10^8, so 5 becomes 500000000 as the sub-second value.
  const auto time = velmora_core::UtcTime::from_ordinal(*year, f[0], f[1], f[2], f[3], f[4] * 100000000u);
  // Any failure of from_ordinal is reported as a bad clock.
  if (!time) return tl::unexpected(parse_error("invalid GOES timestamp clock: " + whole));
  return *time;
}

tl::expected<GoesAbiFilename, GoesParseError> parse_goes_abi_filename(const std::filesystem::path& path) {
  return parse_goes_abi_filename(std::string_view(path.native()));
}

tl::expected<GoesAbiFilename, GoesParseError> parse_goes_abi_filename(std::string_view path) {
  const auto name = file_name_component(path);
  // A name that file_name_component rejects (empty, a root, or ending in "..") gets this same
  // UTF-8 message.
  if (!name || !text::is_valid_utf8(*name)) return tl::unexpected(parse_error("GOES filename is not valid UTF-8"));
  std::string_view stem = *name;
  // Only an exact lowercase ".nc" suffix is stripped.
  if (stem.size() >= 3 && stem.substr(stem.size() - 3) == ".nc") stem.remove_suffix(3);
  std::vector<std::string_view> pieces;
  // Splitting keeps empty pieces between adjacent underscores, and `pieces` always has at least
  // one element, so `pieces[0]` exists.
  for (std::size_t pos = 0;;) {
    const std::size_t us = stem.find('_', pos);
    pieces.push_back(stem.substr(pos, us == std::string_view::npos ? std::string_view::npos : us - pos));
    if (us == std::string_view::npos) break;
    pos = us + 1;
  }
  const std::string s(stem);
  if (pieces[0] != "OR") return tl::unexpected(parse_error("GOES filename missing OR product prefix: " + s));
  static constexpr std::array<std::string_view, 5> kMissing = {"product id", "satellite id", "start time", "end time",
                                                               "created time"};
  for (std::size_t k = 0; k < kMissing.size(); ++k) {
    // Reports the first missing field: "OR_P_G16" has 3 pieces, so k = 2 fails and "start time" is
    // named.
    if (pieces.size() < k + 2) {
      return tl::unexpected(parse_error("GOES filename missing " + std::string(kMissing[k]) + ": " + s));
    }
  }
  GoesAbiFilename out;
  std::tie(out.product, out.mode, out.channel) = parse_product_mode_channel(pieces[1]);
  out.satellite = GoesSatellite::parse(pieces[2]);
  // Pieces after the sixth are ignored, and the first timestamp that fails ends the parse.
  for (auto [index, target] : {std::pair{3, &out.start}, std::pair{4, &out.end}, std::pair{5, &out.created}}) {
    auto t = parse_goes_timestamp(pieces[static_cast<std::size_t>(index)]);
    if (!t) return tl::unexpected(t.error());
    *target = *t;
  }
  return out;
}

}  // namespace velmora_satellite::goes

/*
 * Resolves a map domain from a name or from a four-value box, and lists the built-in bounded
 * domains as JSON. A name goes through normalize_slug, then the catalogue and the country assets,
 * and falls back to suggest_domains to word the refusal. A box goes through bounds_domain for
 * shape, finiteness and latitude, then check_bounds_width for longitude; the across-180 notes
 * describe boxes that pass both. Name and bound refusals are ValueErrors built by ops_message,
 * with values as format_float writes them, and command_line_domain_text rewrites a domain
 * refusal's hint for the command line.
 */
#include "domains.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <span>
#include <utility>

#include "messages.hpp"
#include "suggestions.hpp"
#include "unicode_upper.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/text.hpp"
#include "velmora_presentation/countries.hpp"
#include "velmora_presentation/geo_box.hpp"
#include "velmora_presentation/named_geometry.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"

namespace velmora_python {
namespace {

namespace json = velmora_core::json;
namespace text = velmora_core::text;
using velmora_presentation::NamedGeometryAsset;
using velmora_presentation::NamedGeometryKind;

// The kind filter's words (after normalize_slug) and the kind each selects.
struct KindWord {
  std::string_view word;
  NamedGeometryKind kind;
};
// Eight words select six kinds: "city" and "metro" both give Metro, and "watch" and "watch_area"
// both give WatchArea. The words are stored in normalize_slug form, so "Watch Area" or
// "watch-area" from a caller matches "watch_area".
constexpr std::array<KindWord, 8> kKindWords = {{
    {"country", NamedGeometryKind::Country},
    {"city", NamedGeometryKind::Metro},
    {"metro", NamedGeometryKind::Metro},
    {"region", NamedGeometryKind::Region},
    {"watch", NamedGeometryKind::WatchArea},
    {"watch_area", NamedGeometryKind::WatchArea},
    {"route", NamedGeometryKind::Route},
    {"other", NamedGeometryKind::Other},
}};

// The kinds in the order that the listings name them.
constexpr std::array<NamedGeometryKind, 6> kListedKindOrder = {NamedGeometryKind::Country, NamedGeometryKind::Region,
                                                               NamedGeometryKind::Metro,   NamedGeometryKind::WatchArea,
                                                               NamedGeometryKind::Route,   NamedGeometryKind::Other};

// The values as format_float writes them, joined by commas.
std::string values_text(std::span<const double> values) {
  // An empty span gives an empty string; the comma goes before every value but the first, so there
  // is never a trailing one.
  std::string out;
  for (const double v : values) {
    if (!out.empty()) out += ',';
    out += text::format_float(v);
  }
  return out;
}

// Lets callers pass a braced list such as {west, east}; the list's backing array lives as long as
// the parameter, so the span stays valid for the whole call.
std::string values_text(std::initializer_list<double> values) {
  return values_text(std::span<const double>(values.begin(), values.size()));
}

// Rounds to two decimals before formatting, so 200.456 gives 200.46 and the widths in the notes
// carry at most two decimals.
std::string degrees_text(double degrees) { return text::format_float(std::round(degrees * 100.0) / 100.0); }

// The east edge of the narrow box that bounds [west,east] across 180 degrees leave out, written
// after east: west itself, or west a turn back when west lies more than a turn east of east
// ([280,-100] leaves out -100..-80; -100,280 would span 380 degrees). The value a turn back is
// rounded to the decimals west was written with, so that 280.3 gives -79.7.
std::string narrow_box_east_text(double west, double east) {
  // While west lies at most a turn east of east, west itself is the narrow box's east: [10,-10]
  // gives -10,10.
  if (!(west - east > 360.0)) return text::format_float(west);
  const std::string written = text::format_float(west);
  const std::size_t point = written.find('.');
  // The decimals are counted in format_float's own text: "280.3" has one digit after the point,
  // and text without a point counts as 0 decimals.
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(written.size() - point - 1);
  const double turned = west - 360.0;
  // 280.3 - 360 is not exactly -79.7 in binary; rounding at scale 10 restores the written form.
  // Past 12 decimals the difference is written as computed.
  if (decimals > 12) return text::format_float(turned);
  const double scale = std::pow(10.0, decimals);
  return text::format_float(std::round(turned * scale) / scale);
}

// An asset without bounds counts as not found, so resolve_named_domain moves on to its next
// lookup. The asset's slug, not the name that was asked for, becomes the domain's slug.
std::optional<DomainSpec> bounded_domain(const std::optional<NamedGeometryAsset>& asset) {
  if (!asset) return std::nullopt;
  const auto box = asset->bounds();
  if (!box) return std::nullopt;
  return DomainSpec{asset->slug, box->west, box->east, box->south, box->north};
}

}  // namespace

bool unusable_folder_name(std::string_view slug) {
  // The three names that can never be a folder name are refused before any byte is examined.
  if (slug.empty() || slug == "." || slug == "..") return true;
  for (std::size_t i = 0; i < slug.size();) {
    // Tests code points rather than bytes, so the continuation bytes of other characters, which
    // fall in 0x80..0xBF, are not mistaken for C1 controls. On success decode_utf8 moves i past
    // what it read; only a failure needs the one-byte step below.
    const auto code_point = text::decode_utf8(slug, i);
    if (!code_point) {
      ++i;  // an invalid byte is not a separator or a control character
      continue;
    }
    const char32_t c = *code_point;
    if (c == U'/' || c == U'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

std::string normalize_slug(std::string_view value) {
  // Trimming comes first, so surrounding blanks vanish instead of becoming underscores: " Southern
  // Plains " gives "southern_plains".
  std::string slug = text::ascii_lower(text::trim(value));
  for (char& c : slug)
    if (c == ' ' || c == '-') c = '_';
  return slug;
}

tl::expected<DomainSpec, ModuleError> resolve_named_domain(std::string_view name) {
  const std::string slug = normalize_slug(name);
  // The catalogue is searched first, so it wins over a country with the same slug. Countries are
  // then tried with the name as written and after that with the slug, so a key that normalisation
  // would change can still match.
  if (auto domain = bounded_domain(velmora_presentation::find_built_in_named_geometry(slug))) return *domain;
  if (auto domain = bounded_domain(velmora_presentation::find_built_in_country_asset(name))) return *domain;
  if (auto domain = bounded_domain(velmora_presentation::find_built_in_country_asset(slug))) return *domain;
  // Without its countries file the name may well be a country: say what is missing.
  if (const auto problem = velmora_presentation::built_in_country_assets_problem()) {
    return tl::unexpected(ModuleError::value_error(
        ops_message<OpsMessage::CountryDomainsUnavailable>(name, *problem, kBoundsHintRequest)));
  }
  if (const std::vector<std::string> meant = suggest_domains(name); !meant.empty())
    return tl::unexpected(ModuleError::value_error(
        ops_message<OpsMessage::UnknownDomainSuggested>(name, quoted_alternatives(meant), kBoundsHintRequest)));
  return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::UnknownDomain>(name, kBoundsHintRequest)));
}

std::vector<std::string> suggest_domains(std::string_view name) {
  // Dropping underscores makes "southern plains", "southern_plains" and "southernplains" compare
  // alike; a name of fewer than two letters after that gets no suggestion.
  std::string letters;  // the name without its underscores
  for (const char c : normalize_slug(name))
    if (c != '_') letters += c;
  if (letters.size() < 2) return {};
  // Regions come first and metros after, so suggestions keep that order.
  std::vector<velmora_presentation::NamedGeometryAsset> domains = velmora_presentation::built_in_region_assets();
  for (auto& metro : velmora_presentation::built_in_metro_assets()) domains.push_back(std::move(metro));
  std::vector<std::string> meant;
  for (const auto& domain : domains) {
    const std::vector<std::string_view> words = slug_words(domain.slug);
    // A metro slug of more than one word is also tried without its first word, so "oklahoma city"
    // abbreviates the words of ok_oklahoma_city from the second word on.
    const bool metro = domain.kind == velmora_presentation::NamedGeometryKind::Metro && words.size() > 1;
    if (abbreviates(letters, words) ||
        (metro && abbreviates(letters, std::span<const std::string_view>(words).subspan(1))))
      meant.push_back(domain.slug);
  }
  // The edit-distance fallback runs only when no abbreviation matched. It compares the whole
  // normalised name, underscores kept, against every region and metro slug and adds at most one.
  if (meant.empty()) {
    std::vector<std::string> slugs;
    for (const auto& domain : domains) slugs.push_back(domain.slug);
    if (auto nearest = nearest_name(normalize_slug(name), slugs)) meant.push_back(std::move(*nearest));
  }
  // More than three abbreviation matches gives no suggestion at all rather than a cut-down list.
  if (meant.size() > 3) return {};
  return meant;
}

std::string command_line_domain_text(const ModuleError& error) {
  // Only the three domain refusals are rewritten; any other error keeps its text even when it
  // holds the request hint.
  const bool domain_refusal = error.id == ModuleError::MessageId(OpsMessage::UnknownDomain) ||
                              error.id == ModuleError::MessageId(OpsMessage::UnknownDomainSuggested) ||
                              error.id == ModuleError::MessageId(OpsMessage::CountryDomainsUnavailable);
  // rfind takes the last occurrence, so matching text earlier in the message, such as inside a
  // quoted name, is not the part replaced.
  const std::size_t at = error.message.rfind(kBoundsHintRequest);
  if (!domain_refusal || at == std::string::npos) return error.message;
  std::string text = error.message;
  return text.replace(at, kBoundsHintRequest.size(), kBoundsHintCommand);
}

std::string custom_box_label(std::string_view name, const std::vector<double>& bounds) {
  const auto named = resolve_named_domain(name);
  // A name that resolves to nothing labels the box itself, and bounds_domain normalises it later.
  if (!named) return std::string(name);
  // Equality is exact: a box differing from the named one in any value, or holding other than four
  // values, becomes "custom".
  const bool same_box = bounds.size() == 4 && bounds[0] == named->west && bounds[1] == named->east &&
                        bounds[2] == named->south && bounds[3] == named->north;
  return same_box ? std::string(name) : std::string("custom");
}

tl::expected<DomainSpec, ModuleError> bounds_domain(std::string_view label, const std::vector<double>& bounds) {
  if (bounds.size() != 4) {
    // The box as given and how many values it holds.
    const std::string count = bounds.empty()       ? std::string("no values")
                              : bounds.size() == 1 ? std::string("1 value")
                                                   : std::to_string(bounds.size()) + " values";
    return tl::unexpected(ModuleError::value_error(
        ops_message<OpsMessage::BoundsShape>(bounds.empty() ? "[]" : values_text(bounds), count)));
  }
  const double west = bounds[0], east = bounds[1], south = bounds[2], north = bounds[3];
  const std::string values = values_text({west, east, south, north});
  // The first rule the box breaks is named, with the bound that breaks it.
  for (const auto& [name, value] :
       {std::pair{"west", west}, std::pair{"east", east}, std::pair{"south", south}, std::pair{"north", north}}) {
    // Finiteness is checked for all four before any range test, because a NaN fails both latitude
    // comparisons and south >= north and would otherwise pass them.
    if (!std::isfinite(value))
      return tl::unexpected(
          ModuleError::value_error(ops_message<OpsMessage::BoundsNotFinite>(values, name, text::format_float(value))));
  }
  for (const auto& [name, value] : {std::pair{"south", south}, std::pair{"north", north}}) {
    // South is tested before north, so when both lie out of range the message names south.
    if (value < -90.0 || value > 90.0)
      return tl::unexpected(ModuleError::value_error(
          ops_message<OpsMessage::BoundsLatitudeRange>(values, name, text::format_float(value))));
  }
  // Equal south and north are refused too, since such a box has no latitude height.
  if (south >= north)
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::BoundsSouthNotBelowNorth>(
        values, text::format_float(south), text::format_float(north))));
  std::string slug = normalize_slug(label);
  // The label is normalised here: "Bay Area" gives "bay_area", while " . " trims to "." and "a/b"
  // keeps its slash, and both are refused.
  if (unusable_folder_name(slug))
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::CustomLabelSlug>(label, slug)));
  return DomainSpec{std::move(slug), west, east, south, north};
}

tl::expected<void, ModuleError> check_bounds_width(const std::vector<double>& bounds) {
  // Any other count passes here and is left to bounds_domain; the indexing below needs exactly
  // four values.
  if (bounds.size() != 4) return {};
  for (const auto& [name, value] : {std::pair{"west", bounds[0]}, std::pair{"east", bounds[1]}}) {
    // The test is strictly greater, so exactly -360 and 360 pass, as in [0,360] for the whole
    // circle.
    if (std::abs(value) > 360.0)
      return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::BoundsLongitudeRange>(
          values_text({bounds[0], bounds[1], bounds[2], bounds[3]}), name, text::format_float(value))));
  }
  // More than a turn from west to east is no box: the whole circle is [-180,180] or [0,360].
  if (const double span = bounds[1] - bounds[0]; span > 360.0) {
    // Rounded to two decimals unless that would read as a turn.
    const std::string degrees =
        std::round(span * 100.0) / 100.0 > 360.0 ? degrees_text(span) : text::format_float(span);
    return tl::unexpected(ModuleError::value_error(
        ops_message<OpsMessage::BoundsWiderThanTurn>(values_text({bounds[0], bounds[1]}), degrees)));
  }
  // West and east on one meridian hold no longitude, whether equal or a turn apart ([180,-180]).
  const std::string values = values_text({bounds[0], bounds[1], bounds[2], bounds[3]});
  // Equality is tested before the width, so [10,10] gets its own message, and only pairs such as
  // [180,-180] reach the same-meridian one.
  if (bounds[0] == bounds[1])
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::BoundsNoWidth>(values)));
  if (velmora_render::box_longitude_width(bounds[0], bounds[1]) == 0.0)
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::BoundsNoWidthTurnApart>(values)));
  return {};
}

std::optional<std::string> bounds_across_180_note(velmora_core::ModelId model, const std::vector<double>& bounds) {
  // Every model other than HRRR gets no note.
  if (model != velmora_core::ModelId::Hrrr) return std::nullopt;
  return wide_box_across_180_note(bounds);
}

std::optional<std::string> wide_box_across_180_note(const std::vector<double>& bounds) {
  if (bounds.size() != 4) return std::nullopt;
  const double west = bounds[0], east = bounds[1];
  // Only west east of east can run across 180 degrees; a NaN west or east also fails this test.
  if (!(west > east)) return std::nullopt;
  const double width = velmora_presentation::eastward_width({west, east, bounds[2], bounds[3]});
  // [10,-10] is 340 degrees wide and gets a note offering -10,10 for the 20-degree box. Widths of
  // exactly 180 or of 360 and more get none.
  if (!(width > 180.0 && width < 360.0)) return std::nullopt;
  return ops_message<OpsMessage::BoundsReadAcross180>(values_text({west, east}), degrees_text(width),
                                                      degrees_text(360.0 - width),
                                                      values_text({east}) + ',' + narrow_box_east_text(west, east))
      .text;
}

std::string domain_label_for_slug(std::string_view slug) {
  // A catalogue entry's own label wins; any other slug is built up word by word below.
  if (auto asset = velmora_presentation::find_built_in_named_geometry(slug)) return asset->label;
  std::string label;
  std::size_t start = 0;
  // Using <= lets the piece after the last underscore be read; start then goes past the end and
  // the loop stops. "a__b" gives "A B" because empty pieces are skipped, and an empty slug gives
  // "".
  while (start <= slug.size()) {
    std::size_t end = slug.find('_', start);
    if (end == std::string_view::npos) end = slug.size();
    const std::string_view piece = slug.substr(start, end - start);
    if (!piece.empty()) {
      if (!label.empty()) label += ' ';
      std::size_t i = 0;
      // decode_utf8 moves i past the first code point, which is written in its full upper-case
      // form; the rest of the piece follows unchanged.
      if (auto first = text::decode_utf8(piece, i))
        unicode_upper::append_upper(label, *first);
      else
        i = 0;  // an invalid first byte stays as it is
      label.append(piece.substr(i));
    }
    start = end + 1;
  }
  return label;
}

std::vector<std::string_view> listed_domain_kinds() {
  std::vector<NamedGeometryKind> present;
  // A kind counts only when at least one of its assets has bounds.
  for (const NamedGeometryAsset& asset : velmora_presentation::built_in_named_geometry_catalog())
    if (asset.bounds()) present.push_back(asset.kind);
  std::vector<std::string_view> kinds;
  // The order comes from kListedKindOrder, not from the catalogue, and each kind is named once
  // however many assets it has.
  for (const NamedGeometryKind kind : kListedKindOrder)
    if (std::find(present.begin(), present.end(), kind) != present.end())
      kinds.push_back(velmora_presentation::to_string(kind));
  return kinds;
}

tl::expected<std::string, ModuleError> list_domains_json_impl(const std::optional<std::string>& kind,
                                                              std::optional<std::uint64_t> limit) {
  std::optional<NamedGeometryKind> selected;
  if (kind) {
    // The word is normalised before the lookup, and the refusal quotes the normalised form, not
    // what the caller wrote.
    const std::string word = normalize_slug(*kind);
    for (const KindWord& row : kKindWords)
      if (row.word == word) selected = row.kind;
    if (!selected)
      return tl::unexpected(ModuleError::value_error(
          ops_message<OpsMessage::UnsupportedDomainKind>(word, text::and_list(listed_domain_kinds()))));
  }

  DomainListing listing;
  for (const NamedGeometryAsset& asset : velmora_presentation::built_in_named_geometry_catalog()) {
    if (selected && asset.kind != *selected) continue;
    const auto box = asset.bounds();
    // Entries without bounds are left out even when no kind is selected, since a request could not
    // use them.
    if (!box) continue;
    listing.domains.push_back(DomainListingRow{asset.slug,
                                               asset.label,
                                               std::string(velmora_presentation::to_string(asset.kind)),
                                               {box->west, box->east, box->south, box->north},
                                               asset.groups,
                                               asset.tags});
  }
  // Slugs compare by bytes; a stable sort keeps catalogue order among equal slugs.
  std::stable_sort(listing.domains.begin(), listing.domains.end(),
                   [](const DomainListingRow& a, const DomainListingRow& b) { return a.slug < b.slug; });
  // A limit larger than the row count keeps every row, and a limit of 0 empties the list; count is
  // taken after the cut, so it always matches the rows written.
  if (limit && *limit <= listing.domains.size()) listing.domains.resize(static_cast<std::size_t>(*limit));
  listing.count = listing.domains.size();

  auto written = json::write_sorted(listing);
  // A failure to write is reported as a RuntimeError, not a ValueError: the request itself was
  // valid.
  if (!written) return tl::unexpected(ModuleError::runtime_error(written.error().to_string()));
  return std::move(*written);
}

}  // namespace velmora_python

namespace velmora_core::json {

namespace vpy = velmora_python;

// Built on the first call and reused after that; the strings are the JSON member names of a
// listing row.
const RecordSpec<vpy::DomainListingRow>& Codec<vpy::DomainListingRow>::spec() {
  using R = vpy::DomainListingRow;
  static const RecordSpec<R> s{"DomainListingRow",
                               {
                                   field("slug", &R::slug),
                                   field("label", &R::label),
                                   field("kind", &R::kind),
                                   field("bounds", &R::bounds),
                                   field("groups", &R::groups),
                                   field("tags", &R::tags),
                               }};
  return s;
}

const RecordSpec<vpy::DomainListing>& Codec<vpy::DomainListing>::spec() {
  using R = vpy::DomainListing;
  static const RecordSpec<R> s{"DomainListing", {field("count", &R::count), field("domains", &R::domains)}};
  return s;
}

}  // namespace velmora_core::json

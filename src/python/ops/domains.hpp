#pragma once
// Map domains by name or by box: the slug normalisation that every name comparison of the
// module uses, named and custom domains, the display label of a slug, and the domain listing
// behind `list_domains_json` and the list-domains command.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/json.hpp"
#include "velmora_presentation/domain_spec.hpp"

namespace velmora_python {

using velmora_presentation::DomainSpec;

// Trims Unicode white space, lower-cases ASCII letters and turns every blank (U+0020) and
// hyphen-minus into an underscore; everything else stays (an inner tab too).
std::string normalize_slug(std::string_view text);

// How a domain refusal tells the caller to give a box instead: a request names its member, the
// command line its option (command_line_domain_text).
inline constexpr std::string_view kBoundsHintRequest = "pass bounds=[west,east,south,north]";
inline constexpr std::string_view kBoundsHintCommand = "give --bounds west,east,south,north";

// A bounded catalogue domain by slug (after normalize_slug), else a bounded country by its
// name or ISO code (as written, then normalised). Nothing bounded: ValueError "unknown
// bounded domain '{name}'; use velmora list-domains or pass bounds=[west,east,south,north]",
// with "(did you mean 'southern_plains'?)" after the name when a built-in region or metro was
// likely meant (suggest_domains).
tl::expected<DomainSpec, ModuleError> resolve_named_domain(std::string_view name);

// The built-in regions and metros a name that names none was likely meant as, in catalogue
// order: those whose words the name abbreviates, each word giving its beginning ("okc" and
// "oklahoma city" give ok_oklahoma_city, a metro's words read with or without its state;
// "southernplains" and "sp" give southern_plains); else the nearest slug within two edits
// ("southern_plain"). None when nothing fits or more than three do.
std::vector<std::string> suggest_domains(std::string_view name);

// A failure's text as the command line words it: a domain refusal's hint names the --bounds
// option (kBoundsHintCommand) instead of the request member; any other text unchanged.
std::string command_line_domain_text(const ModuleError& error);

// The label of a custom box given with a name: the name itself, unless it names a built-in domain
// or country (resolve_named_domain) whose box is not this one; such a box is "custom", so that its
// maps are not named and titled after a place they do not show.
std::string custom_box_label(std::string_view name, const std::vector<double>& bounds);

// True when the slug cannot name a folder inside an output folder: empty, "." or "..", or holding
// '/', '\' or a control character (C0, DEL, C1).
bool unusable_folder_name(std::string_view slug);

// A custom domain: exactly four values west, east, south, north (finite, south < north, both
// within -90..90; west and east unchecked, west may exceed east), slug normalize_slug(label).
// The first rule broken is named with the values as format_float writes them: ValueError
// "bounds -100,-80,30,40,50 have 5 values: bounds must be [west,east,south,north]" (another
// count: "1 value", "[] have no values"),
// "bounds {w},{e},{s},{n} have {bound} {value}, not a finite number: bounds must be
// [west,east,south,north] with finite values" (bounds in the order west, east, south, north),
// "bounds ... have {south|north} {value} outside -90..90: bounds must be [west,east,south,north]
// with south and north from -90 to 90", "bounds ... have south {s} not below north {n}: bounds
// must be [west,east,south,north] with south < north".
// Because the slug names the domain's output folder, a slug that is empty, "." or "..", or
// holds '/', '\' or a control character is refused: ValueError "custom domain label '{label}'
// gives the slug '{slug}', which cannot name an output folder".
tl::expected<DomainSpec, ModuleError> bounds_domain(std::string_view label, const std::vector<double>& bounds);

// A west or east beyond a turn either way is refused, naming the first such bound: ValueError
// "bounds {w},{e},{s},{n} have {west|east} {value} outside -360..360: bounds must be
// [west,east,south,north] with west and east from -360 to 360".
// East more than a turn east of west ([-100,280]: the whole circle is [-180,180] or [0,360]) is
// refused: ValueError "bounds {w},{e} span {east - west}°: bounds must be [west,east,south,north]
// with east at most 360° east of west (-180,180 or 0,360 for the whole circle; west > east for a
// box across 180°)", the span rounded to two decimals (unless that gives 360). West east of east
// stays a box across 180°.
// Bounds whose west equals east hold no longitude: ValueError "bounds {w},{e},{s},{n} have west
// equal to east and hold no longitude: bounds must be [west,east,south,north] with west < east
// (west > east for a box across 180°)", the values as format_float writes them. West and east a
// whole turn apart ([180,-180], [360,0], [10,-350]; velmora_render::box_longitude_width gives 0)
// hold none either: the same text with "have west and east on the same meridian". Other bounds
// (any count, any values) pass: bounds_domain checks the rest.
tl::expected<void, ModuleError> check_bounds_width(const std::vector<double>& bounds);

// How bounds whose west lies east of their east are read when that matters: such a box runs
// eastward from west across 180 degrees to east, as every domain reads it, and when it is wider
// than 180 degrees on a model whose grid never reaches 180 degrees the caller most likely swapped
// west and east. Then the note "velmora: bounds {w},{e} are read as a box across 180° ({width}° of
// longitude); for the {360 - width}° box give {e},{w}" (values as format_float writes them, widths
// rounded to two decimals; when west lies more than a turn east of east, as in 280,-100, the pair
// {e},{w - 360} within a turn, "-100,-80", w - 360 rounded to the decimals of w); else none. Only
// HRRR is known here to have no grid across 180 degrees: the other regional models also publish
// Alaska, oceanic or global grids.
std::optional<std::string> bounds_across_180_note(velmora_core::ModelId model, const std::vector<double>& bounds);
// The same note for any box across 180 degrees wider than 180 degrees, whatever draws it (the
// GLM lightning map: no one satellite's view spans 180 degrees of longitude).
std::optional<std::string> wide_box_across_180_note(const std::vector<double>& bounds);

// The catalogue label of a slug (with or without bounds), else the slug's underscore-separated
// words with the first character of each upper-cased in full ("ß" gives "SS"), joined by single
// blanks; empty when there is no word.
std::string domain_label_for_slug(std::string_view slug);

// One bounded catalogue entry of the listing.
struct DomainListingRow {
  std::string slug;
  std::string label;
  std::string kind;
  std::array<double, 4> bounds{};  // west, east, south, north
  std::vector<std::string> groups;
  std::vector<std::string> tags;
};

struct DomainListing {
  std::uint64_t count = 0;
  std::vector<DomainListingRow> domains;
};

// The kinds that the bounded catalogue entries (the domains a request can pass) have, in the
// order country, region, metro, watch_area, route, other: "country", "region" and "metro" with
// the built-in catalogue (no watch area or other is built in, and a route has no box).
std::vector<std::string_view> listed_domain_kinds();

// The bounded catalogue entries of one kind (all kinds when none), sorted by slug, at most
// `limit` of them, as the pretty JSON object {"count": n, "domains": [rows]} (members in ascending
// byte order). A kind outside
// country, city/metro, region, watch/watch_area, route and other (after normalize_slug):
// ValueError "unsupported domain kind '{normalised}'; the domains' kinds are country, region and
// metro" (listed_domain_kinds).
tl::expected<std::string, ModuleError> list_domains_json_impl(const std::optional<std::string>& kind,
                                                              std::optional<std::uint64_t> limit);

}  // namespace velmora_python

namespace velmora_core::json {
template <>
struct Codec<velmora_python::DomainListingRow> : RecordCodec<velmora_python::DomainListingRow> {
  static const RecordSpec<velmora_python::DomainListingRow>& spec();
};
template <>
struct Codec<velmora_python::DomainListing> : RecordCodec<velmora_python::DomainListing> {
  static const RecordSpec<velmora_python::DomainListing>& spec();
};
}  // namespace velmora_core::json

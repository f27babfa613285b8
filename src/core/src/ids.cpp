/*
 * Names and parses model and source identifiers and checks cycle dates. kModelRows and kSourceRows
 * hold each identifier's variant spelling and slug in enum order. slug and variant_name index them
 * directly, while the variant-name lookups scan them. Free-form user input goes through
 * normalise_name and then an exact match against an alias table. validate_cycle_date checks a
 * YYYYMMDD string against the Gregorian calendar, and CycleSpec::make adds the hour check.
 */
#include "velmora_core/ids.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "velmora_core/enum_rows.hpp"
#include "velmora_core/text.hpp"

namespace velmora_core {
namespace {

// One model's row: its enum value, its variant spelling (matched by model_from_variant_name) and
// its slug (returned by slug).
struct ModelRow {
  ModelId model;
  std::string_view variant;
  std::string_view slug;
};

// slug and variant_name index this array by the enum's numeric value, so row i must describe the
// model whose value is i. The static_assert below guards this order.
constexpr std::array<ModelRow, kModelCount> kModelRows = {{
    {ModelId::Hrrr, "Hrrr", "hrrr"},
    {ModelId::HrrrAk, "HrrrAk", "hrrr-ak"},
    {ModelId::Gfs, "Gfs", "gfs"},
    {ModelId::Gdas, "Gdas", "gdas"},
    {ModelId::Gefs, "Gefs", "gefs"},
    {ModelId::Aigfs, "Aigfs", "aigfs"},
    {ModelId::Aigefs, "Aigefs", "aigefs"},
    {ModelId::Hgefs, "Hgefs", "hgefs"},
    {ModelId::EcmwfOpenData, "EcmwfOpenData", "ecmwf-open-data"},
    {ModelId::Aifs, "Aifs", "aifs"},
    {ModelId::Rap, "Rap", "rap"},
    {ModelId::Nam, "Nam", "nam"},
    {ModelId::Hiresw, "Hiresw", "hiresw"},
    {ModelId::Href, "Href", "href"},
    {ModelId::Sref, "Sref", "sref"},
    {ModelId::Rtma, "Rtma", "rtma"},
    {ModelId::Urma, "Urma", "urma"},
    {ModelId::Nbm, "Nbm", "nbm"},
    {ModelId::RrfsA, "RrfsA", "rrfs-a"},
    {ModelId::RrfsPublic, "RrfsPublic", "rrfs-public"},
    {ModelId::Refs, "Refs", "refs"},
    {ModelId::RrfsFireWx, "RrfsFireWx", "rrfs-firewx"},
    {ModelId::WrfGdex, "WrfGdex", "wrf"},
}};

// One source's row, laid out like ModelRow.
struct SourceRow {
  SourceId source;
  std::string_view variant;
  std::string_view slug;
};

// Indexed by SourceId's numeric value in the same way as kModelRows.
constexpr std::array<SourceRow, kSourceCount> kSourceRows = {{
    {SourceId::Aws, "Aws", "aws"},
    {SourceId::Nomads, "Nomads", "nomads"},
    {SourceId::Google, "Google", "google"},
    {SourceId::Azure, "Azure", "azure"},
    {SourceId::Ecmwf, "Ecmwf", "ecmwf"},
    {SourceId::Ncei, "Ncei", "ncei"},
    {SourceId::Gdex, "Gdex", "gdex"},
    {SourceId::AifsInference, "AifsInference", "aifs-inference"},
    {SourceId::Earth2Archive, "Earth2Archive", "earth2-archive"},
}};

// Checked at compile time, so a row placed out of order fails the build instead of making a lookup
// return another identifier's slug.
static_assert(velmora_core::rows_follow_enum(kModelRows, &ModelRow::model) &&
                  velmora_core::rows_follow_enum(kSourceRows, &SourceRow::source),
              "identifier tables must list variants in byte order");

// Accepted user names (after trimming and ASCII lower-casing). The list is exact.
template <class Id>
struct Alias {
  std::string_view name;
  Id id;
};

// parse_model_id scans this table in order and takes the first exact match. Several spellings lead
// to one model; for example "gfs_0.25" and "gfs" both give Gfs. Input is lower-cased before the
// comparison, so an entry containing an uppercase letter could never match.
constexpr Alias<ModelId> kModelAliases[] = {
    {"hrrr", ModelId::Hrrr},
    {"hrrr-ak", ModelId::HrrrAk},
    {"hrrr_ak", ModelId::HrrrAk},
    {"hrrrak", ModelId::HrrrAk},
    {"hrrr-alaska", ModelId::HrrrAk},
    {"hrrr_alaska", ModelId::HrrrAk},
    {"gfs", ModelId::Gfs},
    {"gfs-0p25", ModelId::Gfs},
    {"gfs_0p25", ModelId::Gfs},
    {"gfs-0.25", ModelId::Gfs},
    {"gfs_0.25", ModelId::Gfs},
    {"gdas", ModelId::Gdas},
    {"gdas-0p25", ModelId::Gdas},
    {"gdas_0p25", ModelId::Gdas},
    {"gdas-0.25", ModelId::Gdas},
    {"gdas_0.25", ModelId::Gdas},
    {"gefs", ModelId::Gefs},
    {"gefs-ens", ModelId::Gefs},
    {"gefs_ens", ModelId::Gefs},
    {"gefs-ensemble", ModelId::Gefs},
    {"aigfs", ModelId::Aigfs},
    {"ai-gfs", ModelId::Aigfs},
    {"ai_gfs", ModelId::Aigfs},
    {"aigefs", ModelId::Aigefs},
    {"ai-gefs", ModelId::Aigefs},
    {"ai_gefs", ModelId::Aigefs},
    {"hgefs", ModelId::Hgefs},
    {"hybrid-gefs", ModelId::Hgefs},
    {"hybrid_gefs", ModelId::Hgefs},
    {"hybrid-ai-gefs", ModelId::Hgefs},
    {"hybrid_ai_gefs", ModelId::Hgefs},
    {"ecmwf-open-data", ModelId::EcmwfOpenData},
    {"ecmwf_open_data", ModelId::EcmwfOpenData},
    {"ecmwf", ModelId::EcmwfOpenData},
    {"ifs", ModelId::EcmwfOpenData},
    {"ecmwf-ifs", ModelId::EcmwfOpenData},
    {"ecmwf_ifs", ModelId::EcmwfOpenData},
    {"euro", ModelId::EcmwfOpenData},
    {"european", ModelId::EcmwfOpenData},
    {"aifs", ModelId::Aifs},
    {"aifsv2", ModelId::Aifs},
    {"aifs-v2", ModelId::Aifs},
    {"aifs-single", ModelId::Aifs},
    {"aifs_single", ModelId::Aifs},
    {"aifs_single_v2", ModelId::Aifs},
    {"aifs-single-1.1", ModelId::Aifs},
    {"rap", ModelId::Rap},
    {"nam", ModelId::Nam},
    {"hiresw", ModelId::Hiresw},
    {"hires", ModelId::Hiresw},
    {"hires-window", ModelId::Hiresw},
    {"hires_window", ModelId::Hiresw},
    {"href", ModelId::Href},
    {"hrefconus", ModelId::Href},
    {"href-conus", ModelId::Href},
    {"href_conus", ModelId::Href},
    {"sref", ModelId::Sref},
    {"rtma", ModelId::Rtma},
    {"rtma2p5", ModelId::Rtma},
    {"rtma-2p5", ModelId::Rtma},
    {"rtma_2p5", ModelId::Rtma},
    {"urma", ModelId::Urma},
    {"urma2p5", ModelId::Urma},
    {"urma-2p5", ModelId::Urma},
    {"urma_2p5", ModelId::Urma},
    {"nbm", ModelId::Nbm},
    {"blend", ModelId::Nbm},
    {"national-blend", ModelId::Nbm},
    {"national_blend", ModelId::Nbm},
    {"rrfs-a", ModelId::RrfsA},
    {"rrfs_a", ModelId::RrfsA},
    {"rrfsa", ModelId::RrfsA},
    {"rrfs-public", ModelId::RrfsPublic},
    {"rrfs_public", ModelId::RrfsPublic},
    {"rrfspublic", ModelId::RrfsPublic},
    {"rrfs-prototype", ModelId::RrfsPublic},
    {"rrfs_prototype", ModelId::RrfsPublic},
    {"refs", ModelId::Refs},
    {"rrfs-ensemble", ModelId::Refs},
    {"rrfs_ensemble", ModelId::Refs},
    {"rrfs-firewx", ModelId::RrfsFireWx},
    {"rrfs_firewx", ModelId::RrfsFireWx},
    {"rrfsfirewx", ModelId::RrfsFireWx},
    {"firewx", ModelId::RrfsFireWx},
    {"fire-weather", ModelId::RrfsFireWx},
    {"wrf", ModelId::WrfGdex},
    {"wrf-arw", ModelId::WrfGdex},
    {"wrf_arw", ModelId::WrfGdex},
    {"wrfgdex", ModelId::WrfGdex},
    {"wrf-gdex", ModelId::WrfGdex},
    {"wrf_gdex", ModelId::WrfGdex},
};

// "ecmwf" also appears among the model aliases, where it means EcmwfOpenData. The two tables are
// searched by separate functions, so the shared spelling never clashes.
constexpr Alias<SourceId> kSourceAliases[] = {
    {"aws", SourceId::Aws},
    {"nomads", SourceId::Nomads},
    {"google", SourceId::Google},
    {"azure", SourceId::Azure},
    {"ecmwf", SourceId::Ecmwf},
    {"ncei", SourceId::Ncei},
    {"gdex", SourceId::Gdex},
    {"aifs-inference", SourceId::AifsInference},
    {"aifs_inference", SourceId::AifsInference},
    {"aifsinference", SourceId::AifsInference},
    {"inferenced-aifs", SourceId::AifsInference},
    {"inferenced_aifs", SourceId::AifsInference},
    {"aifsv2-inference", SourceId::AifsInference},
    {"aifsv2_inference", SourceId::AifsInference},
    {"earth2-archive", SourceId::Earth2Archive},
    {"earth2_archive", SourceId::Earth2Archive},
    {"earth2archive", SourceId::Earth2Archive},
    {"earth2", SourceId::Earth2Archive},
};

// Lower-cases only ASCII letters after trimming. For example, "Gfs_0P25" becomes "gfs_0p25", which
// matches an alias.
std::string normalise_name(std::string_view name) { return text::ascii_lower(text::trim(name)); }

// The Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap_year(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Expects digits only, as checked by is_eight_ascii_digits. At most four digits are read at a
// time, so the value cannot overflow.
unsigned read_digits(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

// Rejects signs, spaces and separators, so read_digits only ever sees '0' to '9'.
bool is_eight_ascii_digits(std::string_view text) {
  if (text.size() != 8) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Filled from kModelRows during static initialisation, so the list follows the table's order.
const std::array<ModelId, kModelCount> kAllModels = [] {
  std::array<ModelId, kModelCount> all{};
  for (std::size_t i = 0; i < kModelCount; ++i) all[i] = kModelRows[i].model;
  return all;
}();

const std::array<SourceId, kSourceCount> kAllSources = [] {
  std::array<SourceId, kSourceCount> all{};
  for (std::size_t i = 0; i < kSourceCount; ++i) all[i] = kSourceRows[i].source;
  return all;
}();

std::string_view slug(ModelId model) {
  // A value outside the table, such as a cast integer, yields "?" instead of reading past the
  // array.
  auto index = static_cast<std::size_t>(model);
  return index < kModelCount ? kModelRows[index].slug : std::string_view("?");
}

std::string_view variant_name(ModelId model) {
  auto index = static_cast<std::size_t>(model);
  return index < kModelCount ? kModelRows[index].variant : std::string_view("?");
}

std::string_view slug(SourceId source) {
  auto index = static_cast<std::size_t>(source);
  return index < kSourceCount ? kSourceRows[index].slug : std::string_view("?");
}

std::string_view variant_name(SourceId source) {
  auto index = static_cast<std::size_t>(source);
  return index < kSourceCount ? kSourceRows[index].variant : std::string_view("?");
}

// Only these two sources count as local archives.
bool is_local_archive(SourceId source) {
  return source == SourceId::AifsInference || source == SourceId::Earth2Archive;
}

// A linear scan of the alias table. The error carries the normalised name, not the raw input.
tl::expected<ModelId, VelmoraError> parse_model_id(std::string_view text) {
  std::string name = normalise_name(text);
  for (const auto& alias : kModelAliases) {
    if (alias.name == name) return alias.id;
  }
  return tl::unexpected(VelmoraError::unknown_model(std::move(name)));
}

tl::expected<SourceId, VelmoraError> parse_source_id(std::string_view text) {
  std::string name = normalise_name(text);
  for (const auto& alias : kSourceAliases) {
    if (alias.name == name) return alias.id;
  }
  return tl::unexpected(VelmoraError::unknown_source(std::move(name)));
}

// An exact, case-sensitive match with no trimming: "HrrrAk" matches, but "hrrrak" does not.
std::optional<ModelId> model_from_variant_name(std::string_view name) {
  for (const auto& row : kModelRows) {
    if (row.variant == name) return row.model;
  }
  return std::nullopt;
}

std::optional<SourceId> source_from_variant_name(std::string_view name) {
  for (const auto& row : kSourceRows) {
    if (row.variant == name) return row.source;
  }
  return std::nullopt;
}

tl::expected<void, VelmoraError> validate_cycle_date(std::string_view date) {
  // Every failure reports the original text exactly as it was passed in.
  auto fail = [&] { return tl::unexpected(VelmoraError::invalid_cycle_date(std::string(date))); };
  // Needs exactly eight ASCII digits, so "2024-01-01" and "2024011" fail here.
  if (!is_eight_ascii_digits(date)) return fail();
  unsigned year = read_digits(date.substr(0, 4));
  unsigned month = read_digits(date.substr(4, 2));
  unsigned day = read_digits(date.substr(6, 2));
  // For example, "20241301" fails here because month 13 does not exist.
  if (month < 1 || month > 12) return fail();
  // February is listed with 28 days; the leap-year check below raises it to 29.
  static constexpr unsigned kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned month_length = kDaysInMonth[month - 1];
  // "20240229" passes because 2024 is a leap year, while "20230229" fails at the day check. Any
  // four-digit year, 0000 included, is accepted.
  if (month == 2 && is_leap_year(year)) month_length = 29;
  if (day < 1 || day > month_length) return fail();
  return {};
}

tl::expected<CycleSpec, VelmoraError> CycleSpec::make(std::string_view date_yyyymmdd, std::uint8_t hour_utc) {
  // The date is checked first, so when both the date and the hour are bad, the date error is the
  // one returned.
  if (auto valid = validate_cycle_date(date_yyyymmdd); !valid) return tl::unexpected(valid.error());
  // Only hours 0 to 23 are accepted.
  if (hour_utc >= 24) return tl::unexpected(VelmoraError::invalid_cycle_hour(hour_utc));
  return CycleSpec(std::string(date_yyyymmdd), hour_utc);
}

}  // namespace velmora_core

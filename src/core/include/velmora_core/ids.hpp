#pragma once
// Identifiers of one model run file: the model, the data source, the cycle and the full request.
//
// Enumerations have two text forms: the slug (paths, keys, messages: "hrrr-ak", "aws") and the
// variant name (serialised records and debug output: "HrrrAk", "Aws"). Readers of serialised
// records accept the variant names only; parsers of user text accept slugs and aliases.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velmora_core/error.hpp"

namespace velmora_core {

// The models; the byte value is the position in the catalogue order.
enum class ModelId : std::uint8_t {
  Hrrr = 0,
  HrrrAk = 1,
  Gfs = 2,
  Gdas = 3,
  Gefs = 4,
  Aigfs = 5,
  Aigefs = 6,
  Hgefs = 7,
  EcmwfOpenData = 8,
  Aifs = 9,
  Rap = 10,
  Nam = 11,
  Hiresw = 12,
  Href = 13,
  Sref = 14,
  Rtma = 15,
  Urma = 16,
  Nbm = 17,
  RrfsA = 18,
  RrfsPublic = 19,
  Refs = 20,
  RrfsFireWx = 21,
  WrfGdex = 22,
};
inline constexpr std::size_t kModelCount = 23;

// The data sources; the byte value is the position. The last two are local archives on disk.
enum class SourceId : std::uint8_t {
  Aws = 0,
  Nomads = 1,
  Google = 2,
  Azure = 3,
  Ecmwf = 4,
  Ncei = 5,
  Gdex = 6,
  AifsInference = 7,
  Earth2Archive = 8,
};
inline constexpr std::size_t kSourceCount = 9;

// Every model / source in byte order.
extern const std::array<ModelId, kModelCount> kAllModels;
extern const std::array<SourceId, kSourceCount> kAllSources;

// Text form: "hrrr", "hrrr-ak", ..., "wrf".
std::string_view slug(ModelId model);
// Serialised and debug form: "Hrrr", "HrrrAk", ..., "WrfGdex".
std::string_view variant_name(ModelId model);
inline std::string to_string(ModelId model) { return std::string(slug(model)); }

// Text form: "aws", ..., "earth2-archive".
std::string_view slug(SourceId source);
// Serialised and debug form: "Aws", ..., "Earth2Archive".
std::string_view variant_name(SourceId source);
inline std::string to_string(SourceId source) { return std::string(slug(source)); }

// True for aifs-inference and earth2-archive, which are read from files, never downloaded.
bool is_local_archive(SourceId source);

// User text to model: trims Unicode white space, lower-cases ASCII letters and looks the result
// up among the slugs and accepted aliases. Fails with UnknownModel carrying the normalised text.
tl::expected<ModelId, VelmoraError> parse_model_id(std::string_view text);
// The same for sources; fails with UnknownSource carrying the normalised text.
tl::expected<SourceId, VelmoraError> parse_source_id(std::string_view text);

// Exact, case-sensitive variant-name lookups used by the JSON readers.
std::optional<ModelId> model_from_variant_name(std::string_view name);
std::optional<SourceId> source_from_variant_name(std::string_view name);

// Checks an 8-digit YYYYMMDD text against the Gregorian calendar (years 0000-9999, leap years
// by the 4/100/400 rule). Fails with InvalidCycleDate carrying the text as given.
tl::expected<void, VelmoraError> validate_cycle_date(std::string_view date);

// A model cycle: a valid 8-digit date and a UTC hour 0-23. Only `make` builds one, so every
// value holds a checked date that is safe to put into a path.
class CycleSpec {
 public:
  // A placeholder that satisfies the invariant (1970-01-01 00 UTC), so that records holding a
  // cycle can be default-constructed before they are filled; readers require the real value.
  CycleSpec() = default;

  // Checks, in this order: 8 ASCII digits, a real calendar date, hour below 24. A date error
  // wins over an hour error.
  static tl::expected<CycleSpec, VelmoraError> make(std::string_view date_yyyymmdd, std::uint8_t hour_utc);

  const std::string& date_yyyymmdd() const { return date_yyyymmdd_; }
  std::uint8_t hour_utc() const { return hour_utc_; }

  // Ordered by date text, then hour.
  friend bool operator==(const CycleSpec&, const CycleSpec&) = default;
  friend std::strong_ordering operator<=>(const CycleSpec&, const CycleSpec&) = default;

 private:
  CycleSpec(std::string date, std::uint8_t hour) : date_yyyymmdd_(std::move(date)), hour_utc_(hour) {}
  std::string date_yyyymmdd_ = "19700101";
  std::uint8_t hour_utc_ = 0;
};

// One model run file to fetch. The product is the model's native product token ("sfc", "prs",
// or a service-specific file-family path).
struct ModelRunRequest {
  ModelId model = ModelId::Hrrr;
  CycleSpec cycle;
  std::uint16_t forecast_hour = 0;
  std::string product;

  friend bool operator==(const ModelRunRequest&, const ModelRunRequest&) = default;
};

// One ordered download candidate.
struct ResolvedUrl {
  SourceId source = SourceId::Aws;
  std::string grib_url;
  std::optional<std::string> idx_url;  // absent for sources without an index

  friend bool operator==(const ResolvedUrl&, const ResolvedUrl&) = default;
};

}  // namespace velmora_core

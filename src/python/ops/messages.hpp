#pragma once
// Every message text the module's operations make themselves, in one table with one row per
// value of OpsMessage in enum order (checked below); "{}" stands for the next argument
// (velmora_core/error_kit.hpp), and a call's argument count is checked at compile time.
// Texts of the libraries below (their own errors' texts) pass through unchanged and carry no id.
#include <cstdint>

#include "velmora_core/error_kit.hpp"

namespace velmora_python {

enum class OpsMessage : std::uint8_t {
  // Requests: members and folders.
  MemberEmpty,
  MemberHasNul,
  OutputPathHasNul,
  RequestNeedsDate,
  InvalidDate,
  InvalidRequest,
  UnreadMember,
  UnreadMemberSuggested,
  UnreadMemberOverridden,
  // Domains and bounds.
  BoundsShape,
  BoundsShapeSpaced,
  BoundsNotFinite,
  BoundsLatitudeRange,
  BoundsSouthNotBelowNorth,
  BoundsNoWidth,
  BoundsNoWidthTurnApart,
  BoundsLongitudeRange,
  BoundsWiderThanTurn,
  BoundsReadAcross180,
  BoundsRequired,
  WestRequired,
  EastRequired,
  SouthRequired,
  NorthRequired,
  DomainsEmpty,
  UnknownDomain,
  UnknownDomainSuggested,
  CountryDomainsUnavailable,
  CustomLabelSlug,
  DomainSlugNotAFolder,
  UnsupportedDomainKind,
  // Render maps: routing, ensemble, options.
  UnknownProduct,
  UnknownProductSuggested,
  UnsupportedWindowedProduct,
  UnknownEnsembleStat,
  EnsembleOnlyAifs,
  EnsembleOnlyDirect,
  EnsembleStatNeedsStat,
  EnsembleMemberNeedsIndex,
  UnknownEnsembleSelector,
  EnsembleSourceUnserved,
  EnsembleArchiveUnset,
  UnsupportedPlaceLabelDensity,
  UnsupportedSourceMode,
  CompositesNotImplemented,
  // Point series.
  PointRequired,
  ForecastHourRange,
  UnsupportedPointMethod,
  PointNotFinite,
  LatitudeOutOfRange,
  LongitudeOutOfRange,
  // Sounding columns.
  SoundingCelsiusRange,
  SoundingValueNotFinite,
  SoundingLevelNeedsValue,
  SoundingMetadataNotFinite,
  SoundingOtherNotFinite,
  SoundingHeightsNotMetres,
  SoundingWindTooFast,
  SoundingMetadataRange,
  SoundingRepeatedLevel,
  SoundingMissingMember,
  SoundingMissingMemberNear,
  SoundingColumnForm,
  SoundingQuantity,
  SoundingQuantityOther,
  SoundingTopDown,
  // GLM lightning.
  GlmDirSettingNotFolder,
  GlmDefaultDirNotFound,
  GlmDataDirEmpty,
  // Lightning.
  MaxAgeNegative,
  // The satellite batch.
  SatelliteBoxNotReadSector,
  SatelliteBoxNotReadAutoBounds,
  SatelliteBoxNotReadSectorCommand,
  SatelliteBoxNotReadAutoBoundsCommand,
  // Satellite sequences.
  SequenceEndBeforeStart,
  CannotCreateFolder,
  CannotWrite,
  // The command line.
  CliNeedsValue,
  CliValueIsOption,
  CliValueLooksLikeOption,
  CliValueEmpty,
  CliValueForm,
  CliRangeBackwards,
  CliUnknownCommand,
  CliUnknownOption,
  CliFlagTakesNoValue,
  CliOptionWithoutField,
  CliBesideRequest,
  CliRequestFileUnreadable,
  CliInvalidRequestJson,
  CliInvalidRequestFileJson,
  CliWriteFailed,
  CliMapsBlocked,
  CliNoMapWritten,
  CliBlockedMap,
  CliFetchesFailed,
  CliNoFetchPrepared,
  CliFailedFetch,
  CliFailedFetchAnyHour,
  CliFetchesFailedSkipped,
  CliNoFetchPreparedSkipped,
  CliFetchesSkipped,
  CliNoFetchSkipped,
  CliSkippedProduct,
  CliHoursWithoutValues,
  CliNoHourWithValues,
  CliHourWithoutValues,
  CliHourWithoutValuesUnexplained,
  // Work and builds.
  ThreadStartFailed,
  NotAvailable,
  Count
};

inline constexpr velmora_core::messages::Table<OpsMessage> kOpsMessages = {{
    {OpsMessage::MemberEmpty, "{} must not be empty"},                  // the member's name
    {OpsMessage::MemberHasNul, "{} must not contain a NUL character"},  // the member's name
    {OpsMessage::OutputPathHasNul, "output_path must not contain a NUL character"},
    {OpsMessage::RequestNeedsDate, "{} request requires date_yyyymmdd"},  // "render-maps", "prepare-model-data", ...
    {OpsMessage::InvalidDate, "invalid date '{}': expected YYYYMMDD"},    // the date as given
    {OpsMessage::InvalidRequest, "Invalid {}: {}"},                       // what was read, the reader's message
    // A request member that no record reads: its path, then the path of the member suggested.
    {OpsMessage::UnreadMember, "velmora: request member '{}' is not read"},
    {OpsMessage::UnreadMemberSuggested, "velmora: request member '{}' is not read (did you mean '{}'?)"},
    // A member read only when another is absent: its name, then the member given beside it.
    {OpsMessage::UnreadMemberOverridden, "velmora: request member '{}' is not read when '{}' is given"},
    // the values as given ("[]" for none), their count ("5 values", "1 value", "no values")
    {OpsMessage::BoundsShape, "bounds {} have {}: bounds must be [west,east,south,north]"},
    {OpsMessage::BoundsShapeSpaced, "bounds must be [west, east, south, north]"},  // the imagery requests' wording
    // the four values as given, the bound's name (west, east, south or north), its value as given
    {OpsMessage::BoundsNotFinite,
     "bounds {} have {} {}, not a finite number: bounds must be [west,east,south,north] with finite values"},
    // the four values as given, the bound's name (south or north), its value as given
    {OpsMessage::BoundsLatitudeRange,
     "bounds {} have {} {} outside -90..90: bounds must be [west,east,south,north] with south and north from -90 "
     "to 90"},
    // the four values as given, south, north
    {OpsMessage::BoundsSouthNotBelowNorth,
     "bounds {} have south {} not below north {}: bounds must be [west,east,south,north] with south < north"},
    // the four values as given
    {OpsMessage::BoundsNoWidth,
     "bounds {} have west equal to east and hold no longitude: bounds must be [west,east,south,north] with "
     "west < east (west > east for a box across 180°)"},
    // the four values as given (west and east a whole turn apart)
    {OpsMessage::BoundsNoWidthTurnApart,
     "bounds {} have west and east on the same meridian and hold no longitude: bounds must be "
     "[west,east,south,north] with west < east (west > east for a box across 180°)"},
    // the four values as given, the bound's name (west or east), its value as given
    {OpsMessage::BoundsLongitudeRange,
     "bounds {} have {} {} outside -360..360: bounds must be [west,east,south,north] with west and east from -360 "
     "to 360"},
    // west,east as given, east - west in degrees
    {OpsMessage::BoundsWiderThanTurn,
     "bounds {} span {}°: bounds must be [west,east,south,north] with east at most 360° east of west (-180,180 or "
     "0,360 for the whole circle; west > east for a box across 180°)"},
    // west,east as given, the eastward width, the width of the swapped box, east,west as given (west a
    // turn back when it lies more than a turn east of east)
    {OpsMessage::BoundsReadAcross180,
     "velmora: bounds {} are read as a box across 180° ({}° of longitude); for the {}° box give {}"},
    {OpsMessage::BoundsRequired, "{} request requires bounds=[west,east,south,north]"},
    {OpsMessage::WestRequired, "west is required"},
    {OpsMessage::EastRequired, "east is required when bounds is omitted"},
    {OpsMessage::SouthRequired, "south is required when bounds is omitted"},
    {OpsMessage::NorthRequired, "north is required when bounds is omitted"},
    {OpsMessage::DomainsEmpty, "domains must not be empty"},
    // The last {} of the three domain refusals below is how to give a box instead: a request's
    // member (kBoundsHintRequest) or, on the command line, its option (kBoundsHintCommand).
    // the name as given, the hint
    {OpsMessage::UnknownDomain, "unknown bounded domain '{}'; use velmora list-domains or {}"},
    // the name as given, the domains it was likely meant as, each quoted, the hint
    {OpsMessage::UnknownDomainSuggested,
     "unknown bounded domain '{}' (did you mean {}?); use velmora list-domains or {}"},
    // the name as given, what the countries file lacks, the hint
    {OpsMessage::CountryDomainsUnavailable,
     "domain '{}' is not a built-in domain, and the country domains are unavailable: {}; {} instead"},
    // the label as given, its slug
    {OpsMessage::CustomLabelSlug, "custom domain label '{}' gives the slug '{}', which cannot name an output folder"},
    {OpsMessage::DomainSlugNotAFolder, "domain slug '{}' cannot name an output folder"},
    {OpsMessage::UnsupportedDomainKind, "unsupported domain kind '{}'; the domains' kinds are {}"},  // normalised
    // entry as given, model slug (then the product names it was likely meant as, each quoted:
    // "'sbcape', 'mlcape' or 'mucape'")
    {OpsMessage::UnknownProduct,
     "unknown or unsupported product '{}' for model {}; its products are listed by 'velmora capabilities' and in "
     "the README's product table"},
    {OpsMessage::UnknownProductSuggested,
     "unknown or unsupported product '{}' for model {} (did you mean {}?); its products are listed by "
     "'velmora capabilities' and in the README's product table"},
    {OpsMessage::UnsupportedWindowedProduct, "unsupported windowed product '{}'"},  // normalised
    {OpsMessage::UnknownEnsembleStat, "unknown Earth2 ensemble stat '{}'"},         // normalised
    {OpsMessage::EnsembleOnlyAifs, "ensemble selectors currently apply only to model=aifs"},
    {OpsMessage::EnsembleOnlyDirect, "AIFS ensemble selectors are currently supported only for direct map products"},
    {OpsMessage::EnsembleStatNeedsStat, "ensemble selector=stat requires stat"},
    {OpsMessage::EnsembleMemberNeedsIndex, "ensemble selector=member requires member_index"},
    {OpsMessage::UnknownEnsembleSelector, "unknown ensemble selector '{}', expected member or stat"},  // normalised
    // the selector's label ("member 3", "ensemble mean"), the model, the source asked, the archive
    // sources with their settings (kEnsembleArchivesHint)
    {OpsMessage::EnsembleSourceUnserved,
     "{} of {} is not served by {}, whose files hold one deterministic forecast: members and statistics are read "
     "from a local forecast archive: give {}"},
    // the archive's error, the selector's label, the model, how to name the archive, the model's
    // other sources ("--source ecmwf")
    {OpsMessage::EnsembleArchiveUnset,
     "{}; {} of {} is read from a local forecast archive: {} ({} serves one deterministic forecast, without "
     "members or statistics)"},
    {OpsMessage::UnsupportedPlaceLabelDensity, "unsupported place_label_density '{}'"},                  // normalised
    {OpsMessage::UnsupportedSourceMode, "unsupported source_mode '{}'; expected canonical or fastest"},  // lowered
    {OpsMessage::CompositesNotImplemented,
     "custom JSON composites/grid_overlays are not implemented in velmora v0.5.0; use built-in direct recipes with "
     "fill/contour/isopleth layers such as 500mb_height_winds, mslp_10m_winds, cloud_cover_levels, and "
     "precipitation_type"},
    {OpsMessage::PointRequired, "{} request requires point={lat_deg,lon_deg} or lat/lon"},  // the request's name
    {OpsMessage::ForecastHourRange, "forecast_hour_start must be <= forecast_hour_end"},
    // normalised
    {OpsMessage::UnsupportedPointMethod,
     "unsupported point sample method '{}'; expected nearest or inverse-distance-4"},
    {OpsMessage::PointNotFinite, "point lat_deg and lon_deg must be finite numbers"},
    // "point lat_deg" or "lat", the value as the message writes numbers
    {OpsMessage::LatitudeOutOfRange, "{} {} is out of range: expected -90 to 90 degrees"},
    {OpsMessage::LongitudeOutOfRange, "{} {} is out of range: expected -360 to 360 degrees"},
    // the member ("temperature_c", "dewpoint_c"), the index, the value as the message writes numbers
    {OpsMessage::SoundingCelsiusRange,
     "{}[{}] is {}: expected degrees Celsius between -150 and 60 (no air temperature reaches 60 °C; convert a "
     "column in °F or kelvin)"},
    // the place ("temperature_c[2]"), "NaN", "inf" or "-inf"; the members that take the marker
    {OpsMessage::SoundingValueNotFinite, "{} is {}: expected a number, or -9999 for a missing value"},
    // the place ("height_m_msl[2]"), "missing" (the -9999 marker) or the value that is not finite
    {OpsMessage::SoundingLevelNeedsValue,
     "{} is {}: every level needs its pressure and height; leave out a level that has none"},
    // the place ("metadata.latitude_deg"), the value that is not finite
    {OpsMessage::SoundingMetadataNotFinite, "{} is {}: expected a number, or null when it is not known"},
    // the place (a member that is not read, say), the value that is not finite
    {OpsMessage::SoundingOtherNotFinite, "{} is {}: expected a finite number"},
    // the lowest height, its pressure, the highest height, its pressure, the thickness of the
    // column from its pressures and temperatures (m)
    {OpsMessage::SoundingHeightsNotMetres,
     "height_m_msl goes from {} at {} hPa to {} at {} hPa, but the pressures and temperatures give about {} m "
     "between them: expected metres above sea level"},
    // the index, the speed as the message writes numbers (m/s, two decimals)
    {OpsMessage::SoundingWindTooFast,
     "u_ms[{}] and v_ms[{}] give a wind of {} m/s: expected metres per second, at most 150 m/s (no wind in the "
     "atmosphere reaches 150 m/s; convert a column in knots or km/h)"},
    // the place ("metadata.latitude_deg"), the value, the range ("degrees north between -90 and 90"), a hint
    // ("" or " (latitude and longitude swapped?)")
    {OpsMessage::SoundingMetadataRange, "{} is {}: expected {}{}"},
    // the index, its pressure, its height, the height of the level below
    {OpsMessage::SoundingRepeatedLevel,
     "velmora: sounding level {} repeats the pressure {} hPa of the level below it with a lower height ({} m "
     "after {} m); that level is left out and the rest drawn"},
    // the object ("sounding column", "metadata"), the missing key, the keys the object needs
    {OpsMessage::SoundingMissingMember, "{} has no member '{}': expected {}"},
    // the object, the missing key, the key given instead, the missing key again, the keys the object needs
    {OpsMessage::SoundingMissingMemberNear, "{} has no member '{}' but gives '{}': name it '{}' (expected {})"},
    // the members the column takes, what was given ("null", "5", "the text \"x\"", "a list of 3 values")
    {OpsMessage::SoundingColumnForm,
     "the column must be an object (a dict) with members {}, or a list of those members in that order; got {}"},
    // the member ("temperature_c", "metadata.elevation_m"), the quantity's units ("K"), the units the member
    // takes ("°C"), the same as pint writes them ("degC")
    {OpsMessage::SoundingQuantity,
     "{} is a pint quantity in {}: expected plain numbers in {}, such as the quantity's .m_as(\"{}\")"},
    // the place (a member that is not read, say), the quantity's units
    {OpsMessage::SoundingQuantityOther, "{} is a pint quantity in {}: expected plain numbers"},
    // the first pressure, the last pressure, the last index
    {OpsMessage::SoundingTopDown,
     "pressure_hpa rises from {} hPa at index 0 to {} hPa at index {}: the column is given from the top down, and "
     "a column runs from the ground up (the highest pressure first); reverse the order of every member"},
    // the setting, its value, what the value names ("which names a file, not a folder", "which does not
    // exist"), the setting again
    {OpsMessage::GlmDirSettingNotFolder,
     "{} is '{}', {}: set {} to the folder of the GLM files, or give data_dir (--data-dir)"},
    // the default folder read when neither the request nor a setting names one
    {OpsMessage::GlmDefaultDirNotFound,
     "GLM data dir not found: {}: give the folder of the GLM files as data_dir (--data-dir), or set "
     "VELMORA_GLM_DIR to it"},
    {OpsMessage::GlmDataDirEmpty,
     "data_dir (--data-dir) is empty: give the folder of the GLM files, or leave data_dir out to read "
     "VELMORA_GLM_DIR or ~/lightning-test/data/glm"},
    // the member ("max_age_min", "glm_max_age_min"), the value as the message writes numbers
    {OpsMessage::MaxAgeNegative, "{} must be a number of minutes from 0, got {}"},
    // the member ("bounds" or "domain"), the sector as given, what it names ("box" or "domain"), the
    // ABI product id of the sector
    {OpsMessage::SatelliteBoxNotReadSector,
     "velmora: request member '{}' is not read when 'sector' is '{}' and 'auto_bounds' is true (its default for "
     "a full-disk or mesoscale sector): each image shows its scene's own bounds; to draw the {} give "
     "'auto_bounds': false, or 'abi_product': '{}' in place of 'sector'"},
    // the member not read ("bounds" or "domain"), what it names ("box" or "domain")
    {OpsMessage::SatelliteBoxNotReadAutoBounds,
     "velmora: request member '{}' is not read when 'auto_bounds' is true: each image shows its scene's own "
     "bounds; to draw the {} give 'auto_bounds': false"},
    // The same two on the command line, whose options set automatic bounds but never clear them:
    // the member, the sector as given, what it names, the ABI product id of the sector
    {OpsMessage::SatelliteBoxNotReadSectorCommand,
     "velmora: request member '{}' is not read when 'sector' is '{}' and 'auto_bounds' is true (its default for "
     "a full-disk or mesoscale sector): each image shows its scene's own bounds; to draw the {} give "
     "--abi-product {} in place of --sector"},
    // the member not read ("bounds" or "domain"), what it names ("box" or "domain")
    {OpsMessage::SatelliteBoxNotReadAutoBoundsCommand,
     "velmora: request member '{}' is not read when 'auto_bounds' is true: each image shows its scene's own "
     "bounds; to draw the {} leave out --auto-bounds"},
    // the end, then the start, each as RFC 3339 text
    {OpsMessage::SequenceEndBeforeStart, "end_time_utc {} is before start_time_utc {}"},
    {OpsMessage::CannotCreateFolder, "cannot create '{}': {}"},  // the folder, the system's text
    {OpsMessage::CannotWrite, "cannot write '{}': {}"},          // the file as given, the system's text
    {OpsMessage::CliNeedsValue, "{} requires a value"},          // the option
    // the option, the option given after it in the value's place
    {OpsMessage::CliValueIsOption, "{} requires a value, got the option '{}'"},
    // the option, the word after it (which begins with '-'), the option and the word again
    {OpsMessage::CliValueLooksLikeOption,
     "{} requires a value, got '{}', which reads as an option; give a value that begins with '-' joined to its "
     "option: {}={}"},
    // the option (its value empty, or a list naming nothing)
    {OpsMessage::CliValueEmpty, "{} must not be empty"},
    // the option, the form it takes (cli_values.hpp), the value or the list's piece quoted
    {OpsMessage::CliValueForm, "{} takes {}, got {}"},
    {OpsMessage::CliRangeBackwards, "invalid {} range {}: start is after end"},
    {OpsMessage::CliUnknownCommand, "unknown command '{}'"},
    {OpsMessage::CliUnknownOption, "unknown {} option '{}'"},  // the command, the word
    // a flag given "--flag=value": the flag, the word
    {OpsMessage::CliFlagTakesNoValue, "{} takes no value, got '{}'; give {} alone"},
    // an option table row whose field does not fit its kind: the option, the command
    {OpsMessage::CliOptionWithoutField, "option {} of {} has no request field of its kind"},
    // "--request" or "--request-json", the other arguments quoted and joined by ", "
    {OpsMessage::CliBesideRequest,
     "{} gives the whole request, so the arguments beside it would not be read: {}; give them as members of the "
     "request instead"},
    {OpsMessage::CliRequestFileUnreadable, "failed to read request file '{}': {}"},  // the path, why
    {OpsMessage::CliInvalidRequestJson, "invalid request JSON: {}"},                 // the reader's text
    {OpsMessage::CliInvalidRequestFileJson, "invalid request JSON in '{}': {}"},     // the path, the reader's text
    {OpsMessage::CliWriteFailed, "failed to write to standard {}: {}"},              // "output" or "error", why
    // The line on standard error after a report that left work undone (cli_outcome.hpp): the
    // counts, then the first item left undone as the row below each names it.
    {OpsMessage::CliMapsBlocked, "{} of {} maps written, {} blocked (first: {})"},
    {OpsMessage::CliNoMapWritten, "no map written, {} blocked (first: {})"},
    {OpsMessage::CliBlockedMap, "{} on {}: {}"},  // product, domain slug, the blocker's reason
    {OpsMessage::CliFetchesFailed, "{} of {} fetches prepared, {} failed (first: {})"},
    {OpsMessage::CliNoFetchPrepared, "no fetch prepared, {} failed (first: {})"},
    {OpsMessage::CliFailedFetch, "{} at hour {}: {}"},  // requested product, forecast hour, the error
    {OpsMessage::CliFailedFetchAnyHour, "{}: {}"},      // requested product, the error
    // With products skipped (computed ones, which prepare-data does not fetch): the failures as
    // above, then the skipped count and the first skipped product as CliSkippedProduct names it.
    {OpsMessage::CliFetchesFailedSkipped, "{} of {} fetches prepared, {} failed (first: {}); {} skipped (first: {})"},
    {OpsMessage::CliNoFetchPreparedSkipped, "no fetch prepared, {} failed (first: {}); {} skipped (first: {})"},
    {OpsMessage::CliFetchesSkipped, "{} fetches prepared, {} skipped (first: {})"},
    {OpsMessage::CliNoFetchSkipped, "no fetch prepared, {} skipped (first: {})"},
    {OpsMessage::CliSkippedProduct, "{}: {}"},  // requested product, why it is skipped
    {OpsMessage::CliHoursWithoutValues, "{} of {} hours with values, {} hours without values (first: {})"},
    {OpsMessage::CliNoHourWithValues, "no hour with values, {} hours without values (first: {})"},
    {OpsMessage::CliHourWithoutValues, "hour {}: {}"},  // forecast hour, the hour's first blocker
    {OpsMessage::CliHourWithoutValuesUnexplained, "hour {}"},
    {OpsMessage::ThreadStartFailed, "failed to start thread {}: {}"},  // thread name, the system's text
    // the function or command, the missing feature
    {OpsMessage::NotAvailable, "{} is not available yet: this build has no {}"},
}};
static_assert(velmora_core::messages::rows_in_order(kOpsMessages));

constexpr const auto& message_table(OpsMessage) { return kOpsMessages; }

// The message M filled with args, with its id.
template <OpsMessage M, class... Args>
velmora_core::messages::MessageText ops_message(const Args&... args) {
  return velmora_core::messages::identified_message<M>(args...);
}

}  // namespace velmora_python

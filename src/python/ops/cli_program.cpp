/*
 * Runs the velmora command line. It looks up the command word in a table, reads the command's
 * options into a request, runs the matching module operation and prints its JSON report to
 * standard output, one write per line. Each Runner turns the arguments after the command word into
 * either a report text or a failure text. run_agent_cli chooses between usage, version and a run,
 * and for commands with an OutcomeLine it adds one line on standard error when the report shows
 * work left undone. Notes about unread request members and bounds go to standard error before the
 * operation runs. finish_agent_cli then maps the result to an exit code.
 */
#include "cli_program.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "capabilities.hpp"
#include "cli_options.hpp"
#include "cli_outcome.hpp"
#include "domains.hpp"
#include "lightning_request.hpp"
#include "messages.hpp"
#include "module_error.hpp"
#include "point_requests.hpp"
#include "prepare_data.hpp"
#include "render_maps.hpp"
#include "render_maps_request.hpp"
#include "satellite_request.hpp"
#include "unread_members.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/interrupt.hpp"

namespace velmora_python::cli {
namespace {

using Lines = std::span<const std::string_view>;

// ---- Texts ----------------------------------------------------------------------------------
// Printed line by line; each line ends with a newline, an empty entry is an empty line.

constexpr std::string_view kVersionLine = "velmora 0.5.11";
// The version after the eight characters of "velmora " must equal kPackageVersion at compile time,
// so the printed version line cannot drift from the package version.
static_assert(kVersionLine.substr(8) == kPackageVersion);

// Printed when velmora has no command word, and for help and its aliases, including any help
// arguments given to them.
constexpr std::array<std::string_view, 13> kMainUsage = {
    kVersionLine,
    "",
    "USAGE:",
    "  velmora capabilities",
    "  velmora list-domains [--kind country|region|metro] [--limit N]",
    "  velmora prepare-data --date YYYYMMDD [--model hrrr] [--cycle H] [--forecast-hour H] [--product PRODUCT]",
    "  velmora render-maps --date YYYYMMDD [--model hrrr] [--cycle H] [--forecast-hour H] [--domain conus] "
    "[--product PRODUCT] [--out-dir DIR]",
    "  velmora render-maps --request request.json",
    "  velmora render-lightning [--domain california] [--data-dir DIR] [--out-dir DIR]",
    "  velmora render-satellite [--domain pacific_southwest] [--cache-dir DIR] [--out-dir DIR]",
    "  velmora sample-point-timeseries --date YYYYMMDD --lat LAT --lon LON [--forecast-hour-end 48]",
    "",
    "Python API: velmora.agent_capabilities_json(), velmora.list_domains_json(), "
    "velmora.prepare_model_data_json(request_json), velmora.render_maps_json(request_json), "
    "velmora.render_glm_lightning_json(request_json), velmora.render_goes_satellite_json(request_json), "
    "velmora.sample_point_timeseries_json(request_json).",
};

// The version command and its aliases print only this line.
constexpr std::array<std::string_view, 1> kVersionText = {kVersionLine};

// Printed only when capabilities is given --help or -h; otherwise the document itself is printed.
constexpr std::array<std::string_view, 4> kCapabilitiesUsage = {
    "USAGE:",
    "  velmora capabilities",
    "",
    "Prints the capability document (JSON, about 100 KB): each model's cycles, last forecast hour and product "
    "names by lane, the count of named domains, and the members and defaults of every request.",
};

constexpr std::array<std::string_view, 2> kListDomainsUsage = {
    "USAGE:",
    "  velmora list-domains [--kind country|region|metro] [--limit N]",
};

// Printed for prepare-data and its aliases when any argument is --help or -h, instead of running.
constexpr std::array<std::string_view, 8> kPrepareDataUsage = {
    "USAGE:",
    "  velmora prepare-data --date YYYYMMDD [--model hrrr] [--cycle H] [--forecast-hour H] [--product PRODUCT]",
    "  velmora prepare-data --date YYYYMMDD --forecast-hours 0-2 --products "
    "2m_temperature_10m_winds,2m_dewpoint_10m_winds",
    "  velmora prepare-data --request request.json",
    "",
    "Prepare Data resolves each requested product to its VelMora fetch plan and warms the shared GRIB cache "
    "without rendering PNGs. Options include --source, --cache-dir, and --no-cache.",
    "",
    "Default cache: velmora_outputs/cache, or VELMORA_CACHE_DIR when set.",
};

// Printed in place of a render-maps run when --help or -h appears anywhere in its arguments.
constexpr std::array<std::string_view, 7> kRenderMapsUsage = {
    "USAGE:",
    "  velmora render-maps --date YYYYMMDD [--model hrrr] [--cycle H] [--forecast-hour H] [--domain conus] "
    "[--product PRODUCT] [--out-dir DIR]",
    "  velmora render-maps --request request.json",
    "",
    "Options include --source, --bounds west,east,south,north, --direct-recipe, --derived-recipe, "
    "--windowed-product, --member N and --stat mean|std|min|max|p10|p50|p90 (AIFS ensemble maps: --model aifs "
    "only), --place-label-density, --width, "
    "--height, --cache-dir, --no-cache, --allow-large-heavy-domain (heavy maps on a domain of more grid cells "
    "than VELMORA_MAX_HEAVY_CELLS).",
    "",
    "Default cache: velmora_outputs/cache, or VELMORA_CACHE_DIR when set.",
};

constexpr std::array<std::string_view, 8> kRenderLightningUsage = {
    "USAGE:",
    "  velmora render-lightning [--domain california] [--data-dir DIR] [--out-dir DIR]",
    "  velmora render-lightning --bounds west,east,south,north [--label NAME]",
    "  velmora render-lightning --request request.json",
    "",
    "Options include --width, --height, --max-age-min, and --high-speed-png.",
    "",
    "Default GLM data dir: VELMORA_GLM_DIR, ZJQ_GLM_DIR, or ~/lightning-test/data/glm.",
};

constexpr std::array<std::string_view, 10> kRenderSatelliteUsage = {
    "USAGE:",
    "  velmora render-satellite [--satellite goes18] [--domain pacific_southwest] [--cache-dir DIR] [--out-dir DIR]",
    "  velmora render-satellite --sector full_disk --auto-bounds [--product goes_abi_band_13]",
    "  velmora render-satellite --sector meso1 --auto-bounds --sequence-count 8 --sequence-gif "
    "[--product goes_abi_band_13]",
    "  velmora render-satellite --bounds west,east,south,north [--label NAME]",
    "  velmora render-satellite --request request.json",
    "",
    "Options include --sector conus|full_disk|meso1|meso2, --auto-bounds, --allow-high-resolution-full-disk, "
    "--sequence-count, --sequence-gif, --product comma-list, --width, --height, --scan-lookback-hours, "
    "--glm-fetch-count, --no-glm, --no-cache, and --high-speed-png.",
    "",
    "Default ABI source: NOAA noaa-goes18 / ABI-L2-CMIPC. Full-disk defaults avoid high-resolution visible "
    "channels unless explicitly allowed. Raw NetCDF cache defaults to velmora_outputs/cache or VELMORA_CACHE_DIR.",
};

constexpr std::array<std::string_view, 7> kSamplePointTimeseriesUsage = {
    "USAGE:",
    "  velmora sample-point-timeseries --date YYYYMMDD --lat LAT --lon LON [--cycle H] [--forecast-hour-start H] "
    "[--forecast-hour-end H]",
    "  velmora sample-point-timeseries --request request.json",
    "",
    "Options include --model, --source, --forecast-hours comma-list, --variable, --cache-dir, --method "
    "nearest|inverse-distance-4, and --no-cache.",
    "",
    "Default variables: meteogram-ready T/Td/Tw/RH, wind/gust, QPF, clouds, MSLP, VPD, HDW, fire composite.",
};

// ---- Output ---------------------------------------------------------------------------------

// Writes whole text to a descriptor; a failed write is the command's failure (a report that
// never reached its reader is not a success).
tl::expected<void, std::string> write_text(int fd, std::string_view text) {
  // write_all is handed the whole text; its error carries an errno, and 0 there stands for a write
  // that made no progress, worded as wrote zero bytes.
  auto written = velmora_core::files::write_all(fd, text);
  if (written) return {};
  const int error = written.error().error;
  // The stream is named output for standard output and error for any other descriptor.
  return tl::unexpected(ops_message<OpsMessage::CliWriteFailed>(
                            fd == STDOUT_FILENO ? "output" : "error",
                            error == 0 ? std::string("wrote zero bytes") : std::string(std::strerror(error)))
                            .text);
}

// One write per line.
tl::expected<void, std::string> print_lines(Lines lines) {
  // Stops at the first failed write and returns that failure, so later lines are not attempted.
  for (std::string_view line : lines) {
    // Each line is copied with its newline appended so a single write carries both.
    std::string out(line);
    out += '\n';
    auto written = write_text(STDOUT_FILENO, out);
    if (!written) return written;
  }
  return {};
}

// A JSON report and its final newline, one write per line.
tl::expected<int, std::string> print_report(std::string_view report) {
  // The text is split at each LF and every piece gets its own newline. Example: "{\n}" prints
  // "{\n" then "}\n". A report ending in LF therefore ends with an empty line.
  std::size_t start = 0;
  while (true) {
    const std::size_t newline = report.find('\n', start);
    std::string line(
        report.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start));
    line += '\n';
    auto written = write_text(STDOUT_FILENO, line);
    if (!written) return tl::unexpected(std::move(written.error()));
    // Exit code 0 once the piece after the last LF has been written.
    if (newline == std::string_view::npos) return 0;
    start = newline + 1;
  }
}

// Names each request member that the reader skipped, one line each on standard error, before
// the command runs (the module's functions give the same texts as RuntimeWarnings). Standard
// error is the last resort: a failure to write there does not stop the command.
void print_unread_members(const velmora_core::json::UnreadMembers& members) {
  // Each text gets its own newline, and the result of each write is discarded.
  for (const std::string& text : unread_member_texts(members)) (void)write_text(STDERR_FILENO, text + "\n");
}

// An operation's failure as the command line words it: its text alone, printed as
// "velmora: {text}" (the class of the module's exception says nothing a user can act on).
std::string operation_failure(const ModuleError& error) { return error.message; }

// Whether the request was given whole (--request or --request-json) rather than by options.
bool whole_request_given(std::span<const std::string> args) {
  // Matches the separate-value forms and the --name=value forms. Any argument equal to them
  // counts, even one standing where another option's value would be.
  return std::any_of(args.begin(), args.end(), [](const std::string& word) {
    return word == "--request" || word == "--request-json" || word.starts_with("--request=") ||
           word.starts_with("--request-json=");
  });
}

// The failure of a run whose request the options gave: a domain refusal names the --bounds
// option where the module's text names the request member (a request given whole keeps the
// member's words).
std::string options_run_failure(const ModuleError& error, std::span<const std::string> args) {
  // Example: with the box given by --bounds, a domain refusal is reworded by
  // command_line_domain_text; with --request or --request-json, the module's message is kept as it
  // is.
  return whole_request_given(args) ? operation_failure(error) : command_line_domain_text(error);
}

// ---- Commands -------------------------------------------------------------------------------

using Runner = tl::expected<std::string, std::string> (*)(std::span<const std::string> args);

// The arguments are unused; a failure keeps only the module's message.
tl::expected<std::string, std::string> run_capabilities(std::span<const std::string> /*args*/) {
  auto document = agent_capabilities_json_impl();
  if (!document) return tl::unexpected(operation_failure(document.error()));
  return std::move(*document);
}

// Each member stays empty when its option is not given and is passed on as none.
struct ListDomainsArgs {
  std::optional<std::string> kind;
  std::optional<std::uint64_t> limit;
};

constexpr std::array<CliOption<ListDomainsArgs>, 2> kListDomainsOptions = {{
    {"--kind", OptionKind::Text, &ListDomainsArgs::kind, EmptyValue::RequestChecks},
    {"--limit", OptionKind::U64, &ListDomainsArgs::limit},
}};

tl::expected<ListDomainsArgs, std::string> list_domains_args_from_cli(std::span<const std::string> args) {
  // The command name given here is the one read_cli_options can use in its option error texts.
  return read_cli_options(CommandOptions<ListDomainsArgs>{"list-domains", kListDomainsOptions}, args);
}

tl::expected<std::string, std::string> run_list_domains(std::span<const std::string> args) {
  auto parsed = list_domains_args_from_cli(args);
  if (!parsed) return tl::unexpected(std::move(parsed.error()));
  auto listing = list_domains_json_impl(parsed->kind, parsed->limit);
  if (!listing) return tl::unexpected(operation_failure(listing.error()));
  return std::move(*listing);
}

// Alias pairs write the same member, so --date and --date-yyyymmdd, --cycle and --cycle-utc,
// --forecast-hour and --hour, and --forecast-hours and --hours each fill one field. --product and
// --products have no member and fill the list member that run_prepare_data names.
constexpr std::array<CliOption<PrepareModelDataRequestJson>, 16> kPrepareDataOptions = {{
    {"--date", OptionKind::Text, &PrepareModelDataRequestJson::date_yyyymmdd, EmptyValue::RequestChecks},
    {"--date-yyyymmdd", OptionKind::Text, &PrepareModelDataRequestJson::date_yyyymmdd, EmptyValue::RequestChecks},
    {"--model", OptionKind::Text, &PrepareModelDataRequestJson::model, EmptyValue::RequestChecks},
    {"--cycle", OptionKind::U8, &PrepareModelDataRequestJson::cycle_utc},
    {"--cycle-utc", OptionKind::U8, &PrepareModelDataRequestJson::cycle_utc},
    {"--source", OptionKind::Text, &PrepareModelDataRequestJson::source, EmptyValue::RequestChecks},
    {"--forecast-hour", OptionKind::U16, &PrepareModelDataRequestJson::forecast_hour},
    {"--hour", OptionKind::U16, &PrepareModelDataRequestJson::forecast_hour},
    {"--forecast-hours", OptionKind::HourList, &PrepareModelDataRequestJson::forecast_hours},
    {"--hours", OptionKind::HourList, &PrepareModelDataRequestJson::forecast_hours},
    {"--product", OptionKind::TextList, {}, EmptyValue::RequestChecks},
    {"--products", OptionKind::TextList, {}, EmptyValue::RequestChecks},
    {"--cache-dir", OptionKind::Text, &PrepareModelDataRequestJson::cache_dir, EmptyValue::RequestChecks},
    {"--no-cache", OptionKind::Flag, &PrepareModelDataRequestJson::no_cache},
    {"--request", OptionKind::RequestFile, {}, EmptyValue::RequestChecks},
    {"--request-json", OptionKind::RequestJson, {}, EmptyValue::RequestChecks},
}};

// sample-point-timeseries: the options of SamplePointTimeseriesRequestJson, `--variable` and
// `--variables` accumulating into `variables`.
using PointRequest = SamplePointTimeseriesRequestJson;
// As in prepare-data, each alias pair writes one member; --lat/--latitude and --lon/--longitude
// are read as 64-bit floats.
constexpr std::array<CliOption<PointRequest>, 23> kSamplePointTimeseriesOptions = {{
    {"--date", OptionKind::Text, &PointRequest::date_yyyymmdd, EmptyValue::RequestChecks},
    {"--date-yyyymmdd", OptionKind::Text, &PointRequest::date_yyyymmdd, EmptyValue::RequestChecks},
    {"--model", OptionKind::Text, &PointRequest::model, EmptyValue::RequestChecks},
    {"--cycle", OptionKind::U8, &PointRequest::cycle_utc},
    {"--cycle-utc", OptionKind::U8, &PointRequest::cycle_utc},
    {"--source", OptionKind::Text, &PointRequest::source, EmptyValue::RequestChecks},
    {"--lat", OptionKind::F64, &PointRequest::lat},
    {"--latitude", OptionKind::F64, &PointRequest::lat},
    {"--lon", OptionKind::F64, &PointRequest::lon},
    {"--longitude", OptionKind::F64, &PointRequest::lon},
    {"--forecast-hours", OptionKind::HourList, &PointRequest::forecast_hours},
    {"--fhours", OptionKind::HourList, &PointRequest::forecast_hours},
    {"--forecast-hour-start", OptionKind::U16, &PointRequest::forecast_hour_start},
    {"--fhour-start", OptionKind::U16, &PointRequest::forecast_hour_start},
    {"--forecast-hour-end", OptionKind::U16, &PointRequest::forecast_hour_end},
    {"--fhour-end", OptionKind::U16, &PointRequest::forecast_hour_end},
    {"--variable", OptionKind::TextList, {}},
    {"--variables", OptionKind::TextList, {}},
    {"--method", OptionKind::Text, &PointRequest::method, EmptyValue::RequestChecks},
    {"--cache-dir", OptionKind::Text, &PointRequest::cache_dir, EmptyValue::RequestChecks},
    {"--no-cache", OptionKind::Flag, &PointRequest::no_cache},
    {"--request", OptionKind::RequestFile, {}, EmptyValue::RequestChecks},
    {"--request-json", OptionKind::RequestJson, {}, EmptyValue::RequestChecks},
}};

tl::expected<std::string, std::string> run_prepare_data(std::span<const std::string> args) {
  // "--product ''" names no product: an empty list, refused as the request's empty list is.
  const CommandOptions<PrepareModelDataRequestJson> command{"prepare-data", kPrepareDataOptions,
                                                            &PrepareModelDataRequestJson::products,
                                                            &read_prepare_model_data_request_json,
                                                            /*keep_empty_list=*/true};
  // Collects the request members the JSON reader skipped, so they can be named on standard error
  // before the run.
  velmora_core::json::UnreadMembers unread;
  // Options and a --request file or --request-json text become one request; an option error
  // returns its text unchanged.
  auto request = read_cli_options(command, args, &unread);
  if (!request) return tl::unexpected(std::move(request.error()));
  // The options' members too (a member noted twice is named once).
  note_overridden_prepare_members(*request, unread);
  // Printed after the overridden members are noted, so one pass names them all.
  print_unread_members(unread);
  // A module failure keeps only its message; unlike the rendering commands, this one does not
  // reword domain refusals.
  auto report = prepare_model_data_json_impl(std::move(*request));
  if (!report) return tl::unexpected(operation_failure(report.error()));
  return std::move(*report);
}

tl::expected<std::string, std::string> run_render_maps(std::span<const std::string> args) {
  velmora_core::json::UnreadMembers unread;
  // render-maps reads its options through its own reader rather than a table in this file.
  auto request = render_maps_request_from_cli(args, &unread);
  if (!request) return tl::unexpected(std::move(request.error()));
  print_unread_members(unread);
  // The bounds note, when there is one, follows the unread members and comes before the run; a
  // failed write is ignored.
  if (const auto note = render_maps_bounds_note(*request)) (void)write_text(STDERR_FILENO, *note + "\n");
  auto report = render_maps_json_impl(std::move(*request));
  // A failure is reworded for options unless the request was given whole.
  if (!report) return tl::unexpected(options_run_failure(report.error(), args));
  return std::move(*report);
}

tl::expected<PointRequest, std::string> read_point_request(std::string_view json,
                                                           velmora_core::json::UnreadMembers* unread) {
  // Adapts the request reader to the signature read_cli_options takes, turning the reader's error
  // into its string form.
  auto request = read_sample_point_timeseries_request_json(json, unread);
  if (!request) return tl::unexpected(request.error().to_string());
  return std::move(*request);
}

tl::expected<std::string, std::string> run_sample_point_timeseries(std::span<const std::string> args) {
  velmora_core::json::UnreadMembers unread;
  // variables is the list member that --variable and --variables fill.
  auto request = read_cli_options(CommandOptions<PointRequest>{"sample-point-timeseries", kSamplePointTimeseriesOptions,
                                                               &PointRequest::variables, &read_point_request},
                                  args, &unread);
  if (!request) return tl::unexpected(std::move(request.error()));
  // Members set by options are noted as well, as in prepare-data, before everything is printed.
  note_overridden_point_members(*request, unread);
  print_unread_members(unread);
  auto report = sample_point_timeseries_json_impl(std::move(*request));
  if (!report) return tl::unexpected(operation_failure(report.error()));
  return std::move(*report);
}

// render-lightning: the options of RenderGlmLightningRequestJson.
using LightningRequest = RenderGlmLightningRequestJson;
// No option here gathers a list, so the lightning command passes nullptr as its list member.
constexpr std::array<CliOption<LightningRequest>, 13> kRenderLightningOptions = {{
    {"--domain", OptionKind::Text, &LightningRequest::domain, EmptyValue::RequestChecks},
    {"--region", OptionKind::Text, &LightningRequest::domain, EmptyValue::RequestChecks},
    {"--label", OptionKind::Text, &LightningRequest::label},
    {"--bounds", OptionKind::FloatList, &LightningRequest::bounds},
    {"--data-dir", OptionKind::Text, &LightningRequest::data_dir, EmptyValue::RequestChecks},
    {"--out-dir", OptionKind::Text, &LightningRequest::out_dir},
    {"--out", OptionKind::Text, &LightningRequest::out_dir},
    {"--width", OptionKind::U32, &LightningRequest::width},
    {"--height", OptionKind::U32, &LightningRequest::height},
    {"--max-age-min", OptionKind::F64, &LightningRequest::max_age_min},
    {"--high-speed-png", OptionKind::Flag, &LightningRequest::high_speed_png},
    {"--request", OptionKind::RequestFile, {}, EmptyValue::RequestChecks},
    {"--request-json", OptionKind::RequestJson, {}, EmptyValue::RequestChecks},
}};

// render-satellite: the options of RenderGoesSatelliteRequestJson, `--product` and `--products`
// accumulating into `products`.
using SatelliteRequest = RenderGoesSatelliteRequestJson;
// --product and --products fill the products list; --abi-sector and --sector, --domain and
// --region, and --out-dir and --out are alias pairs writing one member each.
constexpr std::array<CliOption<SatelliteRequest>, 32> kRenderSatelliteOptions = {{
    {"--satellite", OptionKind::Text, &SatelliteRequest::satellite},
    {"--abi-product", OptionKind::Text, &SatelliteRequest::abi_product},
    {"--product", OptionKind::TextList, {}},
    {"--products", OptionKind::TextList, {}},
    {"--abi-sector", OptionKind::Text, &SatelliteRequest::abi_sector},
    {"--sector", OptionKind::Text, &SatelliteRequest::abi_sector},
    {"--domain", OptionKind::Text, &SatelliteRequest::domain, EmptyValue::RequestChecks},
    {"--region", OptionKind::Text, &SatelliteRequest::domain, EmptyValue::RequestChecks},
    {"--bounds", OptionKind::FloatList, &SatelliteRequest::bounds},
    {"--label", OptionKind::Text, &SatelliteRequest::label},
    {"--out-dir", OptionKind::Text, &SatelliteRequest::out_dir},
    {"--out", OptionKind::Text, &SatelliteRequest::out_dir},
    {"--cache-dir", OptionKind::Text, &SatelliteRequest::cache_dir},
    {"--no-cache", OptionKind::Flag, &SatelliteRequest::no_cache},
    {"--width", OptionKind::U32, &SatelliteRequest::width},
    {"--height", OptionKind::U32, &SatelliteRequest::height},
    {"--scan-lookback-hours", OptionKind::U32, &SatelliteRequest::scan_lookback_hours},
    {"--discovery-retries", OptionKind::U32, &SatelliteRequest::discovery_retries},
    {"--retry-sleep-ms", OptionKind::U64, &SatelliteRequest::retry_sleep_ms},
    {"--no-glm", OptionKind::Flag, &SatelliteRequest::no_glm},
    {"--glm-fetch-count", OptionKind::U64, &SatelliteRequest::glm_fetch_count},
    {"--glm-lookback-hours", OptionKind::U32, &SatelliteRequest::glm_lookback_hours},
    {"--glm-max-age-min", OptionKind::F64, &SatelliteRequest::glm_max_age_min},
    {"--high-speed-png", OptionKind::Flag, &SatelliteRequest::high_speed_png},
    {"--skip-scan-id", OptionKind::Text, &SatelliteRequest::skip_scan_id},
    {"--auto-bounds", OptionKind::Flag, &SatelliteRequest::auto_bounds},
    {"--allow-high-resolution-full-disk", OptionKind::Flag, &SatelliteRequest::allow_high_resolution_full_disk},
    {"--sequence-count", OptionKind::U64, &SatelliteRequest::sequence_count},
    {"--sequence-gif", OptionKind::Flag, &SatelliteRequest::sequence_gif},
    {"--sequence-gif-delay-ms", OptionKind::U32, &SatelliteRequest::sequence_gif_delay_ms},
    {"--request", OptionKind::RequestFile, {}, EmptyValue::RequestChecks},
    {"--request-json", OptionKind::RequestJson, {}, EmptyValue::RequestChecks},
}};

tl::expected<LightningRequest, std::string> read_lightning_request(std::string_view json,
                                                                   velmora_core::json::UnreadMembers* unread) {
  // Same adapter as for the point request: the reader's error becomes text for read_cli_options.
  auto request = read_render_glm_lightning_request_json(json, unread);
  if (!request) return tl::unexpected(request.error().to_string());
  return std::move(*request);
}

tl::expected<SatelliteRequest, std::string> read_satellite_request(std::string_view json,
                                                                   velmora_core::json::UnreadMembers* unread) {
  // Same adapter for the satellite request reader.
  auto request = read_render_goes_satellite_request_json(json, unread);
  if (!request) return tl::unexpected(request.error().to_string());
  return std::move(*request);
}

tl::expected<std::string, std::string> run_render_lightning(std::span<const std::string> args) {
  velmora_core::json::UnreadMembers unread;
  // nullptr as the list member, since no lightning option gathers a list.
  auto request = read_cli_options(
      CommandOptions<LightningRequest>{"render-lightning", kRenderLightningOptions, nullptr, &read_lightning_request},
      args, &unread);
  if (!request) return tl::unexpected(std::move(request.error()));
  // The options' name beside their box too (a member noted twice is named once).
  note_box_name("domain", request->domain, request->bounds, unread);
  print_unread_members(unread);
  // The bounds note goes out after the unread members and before the run.
  if (const auto note = lightning_bounds_note(*request)) (void)write_text(STDERR_FILENO, *note + "\n");
  auto report = render_glm_lightning_json_impl(std::move(*request));
  if (!report) return tl::unexpected(options_run_failure(report.error(), args));
  return std::move(*report);
}

tl::expected<std::string, std::string> run_render_satellite(std::span<const std::string> args) {
  velmora_core::json::UnreadMembers unread;
  auto request =
      read_cli_options(CommandOptions<SatelliteRequest>{"render-satellite", kRenderSatelliteOptions,
                                                        &SatelliteRequest::products, &read_satellite_request},
                       args, &unread);
  if (!request) return tl::unexpected(std::move(request.error()));
  // As in render-lightning, a domain given beside a bounds box is noted before the unread members
  // are printed.
  note_box_name("domain", request->domain, request->bounds, unread);
  print_unread_members(unread);
  // Notes are worded for a whole request or for command options, decided by the same --request
  // test that chooses the wording of failures.
  const auto words = whole_request_given(args) ? SatelliteNoteWords::Request : SatelliteNoteWords::CommandOptions;
  // Every note gets its own line on standard error, and a failed write does not stop the run.
  for (const std::string& note : satellite_request_notes(*request, words)) (void)write_text(STDERR_FILENO, note + "\n");
  auto report = render_goes_satellite_json_impl(std::move(*request));
  if (!report) return tl::unexpected(options_run_failure(report.error(), args));
  return std::move(*report);
}

// Names shared by the command table; the aliases are written inline.
constexpr std::string_view kPrepareData = "prepare-data";
constexpr std::string_view kRenderMaps = "render-maps";
constexpr std::string_view kRenderLightning = "render-lightning";
constexpr std::string_view kRenderSatellite = "render-satellite";
constexpr std::string_view kSamplePointTimeseries = "sample-point-timeseries";

// Help and Version print fixed text; Capabilities runs but ignores its arguments; WithArguments
// reads its arguments into a request.
enum class CommandKind { Help, Version, Capabilities, WithArguments };

// The line on standard error that says what a report left undone, if anything (cli_outcome.hpp).
using OutcomeLine = std::optional<std::string> (*)(std::string_view report);

// usage and run are unset for Help and Version, which print fixed text chosen in run_agent_cli;
// outcome is set only where a report can show work left undone.
struct Command {
  std::string_view name;
  std::array<std::string_view, 2> aliases;  // empty entries are unused
  CommandKind kind;
  Lines usage;                    // the command's own usage (Capabilities and WithArguments)
  Runner run;                     // Capabilities and WithArguments
  OutcomeLine outcome = nullptr;  // commands whose runs may leave work undone
};

// Only prepare-data, render-maps and sample-point-timeseries carry an outcome function. help and
// version carry --help/-h and --version/-V as aliases, so those flags also work as the command
// word.
const std::array<Command, 9> kCommands = {{
    {"capabilities", {}, CommandKind::Capabilities, kCapabilitiesUsage, &run_capabilities},
    {"list-domains", {"domains", ""}, CommandKind::WithArguments, kListDomainsUsage, &run_list_domains},
    {kPrepareData,
     {"fetch", "prepare-model-data"},
     CommandKind::WithArguments,
     kPrepareDataUsage,
     &run_prepare_data,
     &prepare_data_outcome_line},
    {kRenderMaps,
     {"render-map", ""},
     CommandKind::WithArguments,
     kRenderMapsUsage,
     &run_render_maps,
     &render_maps_outcome_line},
    {kRenderLightning,
     {"lightning", "render-glm-lightning"},
     CommandKind::WithArguments,
     kRenderLightningUsage,
     &run_render_lightning},
    {kRenderSatellite,
     {"satellite", "render-goes-satellite"},
     CommandKind::WithArguments,
     kRenderSatelliteUsage,
     &run_render_satellite},
    {kSamplePointTimeseries,
     {"point-timeseries", "meteogram-data"},
     CommandKind::WithArguments,
     kSamplePointTimeseriesUsage,
     &run_sample_point_timeseries,
     &point_timeseries_outcome_line},
    {"help", {"--help", "-h"}, CommandKind::Help, {}, nullptr},
    {"version", {"--version", "-V"}, CommandKind::Version, {}, nullptr},
}};

// A linear search in table order, where the first name or alias that matches wins; an empty alias
// entry never matches. Returns null for an unknown word.
const Command* find_command(std::string_view word) {
  for (const Command& command : kCommands) {
    if (command.name == word) return &command;
    for (std::string_view alias : command.aliases)
      if (!alias.empty() && alias == word) return &command;
  }
  return nullptr;
}

}  // namespace

tl::expected<int, std::string> run_agent_cli(std::span<const std::string> argv) {
  // argv[0] is the program; with no command word, the main usage is printed with exit code 0.
  if (argv.size() <= 1) {
    auto printed = print_lines(kMainUsage);
    if (!printed) return tl::unexpected(std::move(printed.error()));
    return 0;
  }
  const Command* command = find_command(argv[1]);
  // An unknown command word is a failure, reported through finish_agent_cli with exit code 2.
  if (!command) return tl::unexpected(ops_message<OpsMessage::CliUnknownCommand>(argv[1]).text);

  // The arguments after the program and the command word.
  const std::span<const std::string> args = argv.subspan(2);
  // The help scan looks at every argument, even where an option's value would be.
  const bool help_asked = std::any_of(
      args.begin(), args.end(), [](const std::string& argument) { return argument == "--help" || argument == "-h"; });
  Lines help_text;
  switch (command->kind) {
    // help and version ignore their arguments and print fixed text.
    case CommandKind::Help: help_text = kMainUsage; break;
    case CommandKind::Version: help_text = kVersionText; break;
    case CommandKind::Capabilities: {
      // Other arguments are ignored; "--help" prints the command's usage, not the document.
      if (help_asked) {
        help_text = command->usage;
        break;
      }
      // Without a help flag, the capability document is produced and printed as the report.
      auto document = command->run(args);
      if (!document) return tl::unexpected(std::move(document.error()));
      return print_report(*document);
    }
    case CommandKind::WithArguments: {
      if (help_asked) {
        help_text = command->usage;
        break;
      }
      // Option, request and module failures return their text, and nothing is printed to standard
      // output.
      auto report = command->run(args);
      if (!report) return tl::unexpected(std::move(report.error()));
      auto printed = print_report(*report);
      // A failed print returns its failure; a command without an outcome function returns the
      // print's exit code 0.
      if (!printed || !command->outcome) return printed;
      // Work left undone keeps exit code 0 and is said on one line of standard error (a failure
      // to write there has nowhere to go).
      if (auto line = command->outcome(*report)) (void)write_text(STDERR_FILENO, "velmora: " + *line + "\n");
      // The report has already been printed, so the outcome line always follows it on standard
      // error.
      return printed;
    }
  }
  // Reached only for help and version, and for a help flag given to a command.
  auto printed = print_lines(help_text);
  if (!printed) return tl::unexpected(std::move(printed.error()));
  return 0;
}

// Maps a run's result to the process exit code, taking an interrupt first.
int finish_agent_cli(const tl::expected<int, std::string>& outcome) {
  // A command stopped by Ctrl-C says so, whatever it got to (its report may be cut short), on a
  // line of its own: the signal may have cut a progress line (or the terminal's "^C") short.
  if (velmora_core::interrupt::requested()) {
    (void)write_text(STDERR_FILENO, "\nvelmora: " + std::string(velmora_core::interrupt::kInterruptedText) + "\n");
    // The interrupt wins over both success and failure, so a cut-short report never exits as a
    // success.
    return kInterruptedExitCode;
  }
  // Every success path of run_agent_cli carries 0.
  if (outcome) return *outcome;
  // Standard error is the last resort: a failure to write there has nowhere to go.
  (void)write_text(STDERR_FILENO, "velmora: " + outcome.error() + "\n");
  // Any failure exits with 2, whether it came from the options, the module or a write to standard
  // output.
  return 2;
}

}  // namespace velmora_python::cli

/*
 * Builds a render-maps request either from JSON text or from command-line words, and notes which
 * given members a stronger one overrides. The JSON path relies on the record specs declared here,
 * including their member aliases. The command-line path refuses options given as values and splits
 * inline "--x=v" values. It then walks the words through one table, gathering the repeated list
 * options before setting them. --request and --request-json hand the whole request to the JSON
 * path instead. Both paths end by noting overridden members when a sink is given.
 */
#include "render_maps_request.hpp"

#include <array>

#include "cli_options.hpp"
#include "cli_values.hpp"
#include "domains.hpp"
#include "member_forms.hpp"
#include "messages.hpp"
#include "unread_members.hpp"

namespace velmora_core::json {

namespace forms = velmora_python::forms;

namespace {
// The forms of the members whose numbers say more than their type (member_forms.hpp).
const FieldOptions kWidthKeys{.aliases = {"width"}, .accepted = forms::kCanvasSide};
const FieldOptions kHeightKeys{.aliases = {"height"}, .accepted = forms::kCanvasSide};
}  // namespace

using velmora_python::RenderMapsEnsembleRequestJson;
using velmora_python::RenderMapsRequestJson;

// Arrays are refused for this record, as for the request record below.
const RecordSpec<RenderMapsEnsembleRequestJson>& Codec<RenderMapsEnsembleRequestJson>::spec() {
  using R = RenderMapsEnsembleRequestJson;
  static const RecordSpec<R> s{"RenderMapsEnsembleRequestJson",
                               {
                                   field("selector", &R::selector),
                                   field("member_index", &R::member_index),
                                   field("stat", &R::stat),
                               },
                               /*allow_array=*/false};
  return s;
}

// The JSON member names match the struct's fields, with the extra spellings "date", "out", "width"
// and "height".
const RecordSpec<RenderMapsRequestJson>& Codec<RenderMapsRequestJson>::spec() {
  using R = RenderMapsRequestJson;
  static const RecordSpec<R> s{"RenderMapsRequestJson",
                               {
                                   field("model", &R::model),
                                   field("date_yyyymmdd", &R::date_yyyymmdd, {.aliases = {"date"}}),
                                   field("cycle_utc", &R::cycle_utc, forms::kCycleKeys),
                                   field("forecast_hour", &R::forecast_hour, forms::kHourKeys),
                                   field("source", &R::source),
                                   field("domain", &R::domain),
                                   field("region", &R::region),
                                   field("domains", &R::domains),
                                   field("bounds", &R::bounds),
                                   field("out_dir", &R::out_dir, {.aliases = {"out"}}),
                                   field("cache_dir", &R::cache_dir),
                                   field("use_cache", &R::use_cache),
                                   field("no_cache", &R::no_cache),
                                   field("source_mode", &R::source_mode),
                                   field("products", &R::products),
                                   field("direct_recipes", &R::direct_recipes),
                                   field("derived_recipes", &R::derived_recipes),
                                   field("windowed_products", &R::windowed_products),
                                   field("output_width", &R::output_width, kWidthKeys),
                                   field("output_height", &R::output_height, kHeightKeys),
                                   field("place_label_density", &R::place_label_density),
                                   field("direct_product_overrides", &R::direct_product_overrides),
                                   field("surface_product_override", &R::surface_product_override),
                                   field("pressure_product_override", &R::pressure_product_override),
                                   field("allow_large_heavy_domain", &R::allow_large_heavy_domain),
                                   field("composites", &R::composites),
                                   field("grid_overlays", &R::grid_overlays),
                                   field("domain_jobs", &R::domain_jobs),
                                   field("ensemble", &R::ensemble),
                               },
                               /*allow_array=*/false};
  return s;
}

}  // namespace velmora_core::json

namespace velmora_python {

// Compilation stops on any platform where std::size_t is not 64 bits wide.
static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));

// A parse failure becomes its text form. Overrides are noted only when the caller passes an
// unread-members sink.
tl::expected<RenderMapsRequestJson, std::string> read_render_maps_request_json(
    std::string_view text, velmora_core::json::UnreadMembers* unread) {
  auto request = velmora_core::json::read<RenderMapsRequestJson>(text, unread);
  if (!request) return tl::unexpected(request.error().to_string());
  if (unread) note_overridden_members(*request, *unread);
  return std::move(*request);
}

// Follows the precedence that the plan's domain resolution uses, so that each member it would
// ignore is noted as overridden by the member that wins. The cache members are noted whatever the
// domain members are.
void note_overridden_members(const RenderMapsRequestJson& request, velmora_core::json::UnreadMembers& unread) {
  const auto note = [&](std::string_view member, std::string_view given) { note_overridden(unread, member, given); };
  // As the domains are resolved: bounds first (a named domain or region only labels the box),
  // then the domains list, then the named domain, then the region.
  if (request.bounds) {
    // The domains list loses to a box. When both a domain and a region are given, the region loses
    // to the domain.
    if (request.domains) note("domains", "bounds");
    if (request.domain && request.region) note("region", "domain");
    // The name beside the box labels it, unless it is a built-in domain's whose box is another.
    if (request.domain)
      note_box_name("domain", request.domain, request.bounds, unread);
    else
      note_box_name("region", request.region, request.bounds, unread);
  } else if (request.domains) {
    if (request.domain) note("domain", "domains");
    if (request.region) note("region", "domains");
  } else if (request.domain && request.region) {
    note("region", "domain");
  }
  note_cache_members(request.use_cache, request.no_cache, unread);
}

namespace {

// One entry per command-line meaning. Several option spellings can share one entry, for example
// --domain and --region.
enum class RenderOption {
  Date,
  Model,
  Cycle,
  Hour,
  Source,
  Domain,
  Bounds,
  Product,
  DirectRecipe,
  DerivedRecipe,
  WindowedProduct,
  Member,
  Stat,
  Out,
  CacheDir,
  NoCache,
  SourceMode,
  Width,
  Height,
  PlaceLabelDensity,
  DomainJobs,
  AllowLargeHeavyDomain,
  Request,
  RequestJson,
};

struct RenderOptionRow {
  std::string_view word;
  RenderOption option;
};

// Two words in a row of the usage are two rows here.
constexpr std::array<RenderOptionRow, 33> kRenderMapsOptions = {{
    {"--date", RenderOption::Date},
    {"--date-yyyymmdd", RenderOption::Date},
    {"--model", RenderOption::Model},
    {"--cycle", RenderOption::Cycle},
    {"--cycle-utc", RenderOption::Cycle},
    {"--hour", RenderOption::Hour},
    {"--forecast-hour", RenderOption::Hour},
    {"--source", RenderOption::Source},
    {"--domain", RenderOption::Domain},
    {"--region", RenderOption::Domain},
    {"--bounds", RenderOption::Bounds},
    {"--product", RenderOption::Product},
    {"--products", RenderOption::Product},
    {"--direct-recipe", RenderOption::DirectRecipe},
    {"--direct-recipes", RenderOption::DirectRecipe},
    {"--derived-recipe", RenderOption::DerivedRecipe},
    {"--derived-recipes", RenderOption::DerivedRecipe},
    {"--windowed-product", RenderOption::WindowedProduct},
    {"--windowed-products", RenderOption::WindowedProduct},
    {"--member", RenderOption::Member},
    {"--stat", RenderOption::Stat},
    {"--out", RenderOption::Out},
    {"--out-dir", RenderOption::Out},
    {"--cache-dir", RenderOption::CacheDir},
    {"--no-cache", RenderOption::NoCache},
    {"--source-mode", RenderOption::SourceMode},
    {"--width", RenderOption::Width},
    {"--height", RenderOption::Height},
    {"--place-label-density", RenderOption::PlaceLabelDensity},
    {"--domain-jobs", RenderOption::DomainJobs},
    {"--allow-large-heavy-domain", RenderOption::AllowLargeHeavyDomain},
    {"--request", RenderOption::Request},
    {"--request-json", RenderOption::RequestJson},
}};

// Finds the row with exactly this spelling by a linear scan; a word with no row gives nullptr.
const RenderOptionRow* find_render_option(std::string_view word) {
  for (const RenderOptionRow& row : kRenderMapsOptions)
    if (row.word == word) return &row;
  return nullptr;
}

// Only --no-cache and --allow-large-heavy-domain take no value.
bool is_flag(std::string_view word) {
  const RenderOptionRow* row = find_render_option(word);
  return row && (row->option == RenderOption::NoCache || row->option == RenderOption::AllowLargeHeavyDomain);
}

// Whether a word is an option that takes a value (the flags take none).
bool takes_value(std::string_view word) { return find_render_option(word) && !is_flag(word); }

// An empty list becomes an absent member, so the request holds no empty recipe list.
std::optional<std::vector<std::string>> nonempty(std::vector<std::string> list) {
  if (list.empty()) return std::nullopt;
  return list;
}

}  // namespace

// Turns the command-line words into a request, and returns at the first word that is refused.
// Repeated text options overwrite earlier ones, so the last value wins. List options accumulate
// across repeats, and every value can hold several comma-separated names.
tl::expected<RenderMapsRequestJson, std::string> render_maps_request_from_cli(
    std::span<const std::string> given, velmora_core::json::UnreadMembers* unread) {
  const auto is_option = [](std::string_view word) { return find_render_option(word) != nullptr; };
  // Refuses an option that expects a value but is followed by another option, before any word is
  // read.
  if (auto refusal = cli::value_is_option_refusal(given, takes_value, is_option))
    return tl::unexpected(std::move(*refusal));
  const std::vector<std::string> split = cli::split_inline_values(given, takes_value);
  const std::span<const std::string> words(split);
  RenderMapsRequestJson request;
  std::vector<std::string> domains, products, direct, derived, windowed;
  bool product_given = false;
  bool product_empty = false;  // a --product value named nothing
  const auto text_value = [&](std::size_t& cursor, const std::string& word,
                              std::optional<std::string>& field) -> tl::expected<void, std::string> {
    auto value = cli::next_cli_value(words, cursor, word);
    if (!value) return tl::unexpected(std::move(value.error()));
    field = std::move(*value);
    return {};
  };
  // The domain and recipe lists: a value that names nothing ("--domain=", "--domain ' , '") is
  // refused, never read as the default. An empty --product reaches the request's own refusal; the
  // text options' empty values reach their members' checks ("out_dir must not be empty").
  const auto list_value = [&](std::size_t& cursor, const std::string& word, std::vector<std::string>& list,
                              cli::EmptyValue empty = cli::EmptyValue::Refused) -> tl::expected<void, std::string> {
    auto value = cli::next_cli_value(words, cursor, word);
    if (!value) return tl::unexpected(std::move(value.error()));
    // For example, "--domain ' , '" adds no names and is refused. Under RequestChecks an empty
    // value passes, and the caller decides what it means.
    const std::size_t before = list.size();
    cli::extend_comma_values(list, *value);
    if (list.size() == before && empty == cli::EmptyValue::Refused)
      return tl::unexpected(ops_message<OpsMessage::CliValueEmpty>(word).text);
    return {};
  };
  // The ensemble member is created only when --member or --stat is given.
  const auto ensemble = [&]() -> RenderMapsEnsembleRequestJson& {
    if (!request.ensemble) request.ensemble.emplace();
    return *request.ensemble;
  };
  for (std::size_t cursor = 0; cursor < words.size(); ++cursor) {
    const std::string& word = words[cursor];
    const RenderOptionRow* row = find_render_option(word);
    if (!row) return tl::unexpected(cli::unknown_option_text("render-maps", word, is_flag));
    // A whole request is all the arguments: anything beside it is refused, never dropped.
    if ((row->option == RenderOption::Request || row->option == RenderOption::RequestJson) && words.size() > 2)
      return tl::unexpected(cli::detail::beside_request_refusal(words, cursor, takes_value));
    tl::expected<void, std::string> step;
    switch (row->option) {
      case RenderOption::Date: step = text_value(cursor, word, request.date_yyyymmdd); break;
      case RenderOption::Model: step = text_value(cursor, word, request.model); break;
      case RenderOption::Source: step = text_value(cursor, word, request.source); break;
      case RenderOption::Out: step = text_value(cursor, word, request.out_dir); break;
      case RenderOption::CacheDir: step = text_value(cursor, word, request.cache_dir); break;
      case RenderOption::SourceMode: step = text_value(cursor, word, request.source_mode); break;
      case RenderOption::PlaceLabelDensity: step = text_value(cursor, word, request.place_label_density); break;
      // --region and --domain fill the same list and are sorted out after the loop.
      case RenderOption::Domain: step = list_value(cursor, word, domains); break;
      case RenderOption::Product: {
        product_given = true;
        const std::size_t before = products.size();
        step = list_value(cursor, word, products, cli::EmptyValue::RequestChecks);
        if (products.size() == before) product_empty = true;
        break;
      }
      case RenderOption::DirectRecipe: step = list_value(cursor, word, direct); break;
      case RenderOption::DerivedRecipe: step = list_value(cursor, word, derived); break;
      case RenderOption::WindowedProduct: step = list_value(cursor, word, windowed); break;
      case RenderOption::Cycle: {
        auto value = cli::parse_cli_value<std::uint8_t>(words, cursor, word);
        if (!value) return tl::unexpected(std::move(value.error()));
        request.cycle_utc = *value;
        break;
      }
      case RenderOption::Hour: {
        auto value = cli::parse_cli_value<std::uint16_t>(words, cursor, word);
        if (!value) return tl::unexpected(std::move(value.error()));
        request.forecast_hour = *value;
        break;
      }
      case RenderOption::Width:
      case RenderOption::Height: {
        auto value = cli::parse_cli_value<std::uint32_t>(words, cursor, word);
        if (!value) return tl::unexpected(std::move(value.error()));
        (row->option == RenderOption::Width ? request.output_width : request.output_height) = *value;
        break;
      }
      case RenderOption::DomainJobs: {
        auto value = cli::parse_cli_value<std::uint64_t>(words, cursor, word);
        if (!value) return tl::unexpected(std::move(value.error()));
        request.domain_jobs = *value;
        break;
      }
      // The member index sets the selector to "member". A later --stat switches the selector to
      // "stat" but keeps the index, so the last of the two options decides.
      case RenderOption::Member: {
        auto value = cli::parse_cli_value<std::uint16_t>(words, cursor, word);
        if (!value) return tl::unexpected(std::move(value.error()));
        ensemble().member_index = *value;
        ensemble().selector = "member";
        break;
      }
      case RenderOption::Stat: {
        auto value = cli::next_cli_value(words, cursor, word);
        if (!value) return tl::unexpected(std::move(value.error()));
        ensemble().stat = std::move(*value);
        ensemble().selector = "stat";
        break;
      }
      case RenderOption::Bounds: {
        auto numbers = cli::parse_bounds_value(words, cursor, word);
        if (!numbers) return tl::unexpected(std::move(numbers.error()));
        request.bounds = std::move(*numbers);
        break;
      }
      case RenderOption::NoCache: request.no_cache = true; break;
      case RenderOption::AllowLargeHeavyDomain: request.allow_large_heavy_domain = true; break;
      // Returns at once with the parsed JSON request. No other option can be present, because the
      // word count was checked above.
      case RenderOption::RequestJson: {
        auto value = cli::next_cli_value(words, cursor, word);
        if (!value) return tl::unexpected(std::move(value.error()));
        auto read = read_render_maps_request_json(*value, unread);
        if (!read) return tl::unexpected(ops_message<OpsMessage::CliInvalidRequestJson>(read.error()).text);
        return read;
      }
      case RenderOption::Request: {
        auto value = cli::next_cli_value(words, cursor, word);
        if (!value) return tl::unexpected(std::move(value.error()));
        auto text = cli::detail::read_request_file(*value);
        if (!text) return tl::unexpected(std::move(text.error()));
        auto read = read_render_maps_request_json(*text, unread);
        if (!read) return tl::unexpected(ops_message<OpsMessage::CliInvalidRequestFileJson>(*value, read.error()).text);
        return read;
      }
    }
    if (!step) return tl::unexpected(std::move(step.error()));
  }
  // One name becomes the domain member and several become the domains list. So "--domain a,b"
  // gives domains [a, b] and "--domain a" gives domain a.
  if (domains.size() == 1)
    request.domain = std::move(domains.front());
  else if (domains.size() > 1)
    request.domains = std::move(domains);
  // An empty --product is an empty list, refused as such, not the default product; beside other
  // --product values it is refused as it is alone, never dropped.
  if (product_empty && !products.empty()) return tl::unexpected(ops_message<OpsMessage::MemberEmpty>("products").text);
  // Once --product has appeared, the products member is set, even to an empty list, so the
  // request's own empty-list refusal reaches it.
  if (product_given) request.products = std::move(products);
  request.direct_recipes = nonempty(std::move(direct));
  request.derived_recipes = nonempty(std::move(derived));
  request.windowed_products = nonempty(std::move(windowed));
  // The overrides are noted from the finished request, just as the JSON path notes them.
  if (unread) note_overridden_members(request, *unread);
  return request;
}

}  // namespace velmora_python

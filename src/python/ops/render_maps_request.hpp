#pragma once
// The render-maps request: one record read from JSON (object form only) or from the options of
// the render-maps command. Reading checks syntax, keys, repeats and value types only; defaults
// and validation belong to the resolution (render_maps.hpp).

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/json.hpp"

namespace velmora_python {

struct RenderMapsEnsembleRequestJson {
  std::optional<std::string> selector;  // "member" or "stat" ("statistic")
  std::optional<std::uint16_t> member_index;
  std::optional<std::string> stat;
};

// Every field optional; JSON null reads as absent except for direct_product_overrides.
struct RenderMapsRequestJson {
  std::optional<std::string> model;
  std::optional<std::string> date_yyyymmdd;    // also "date"
  std::optional<std::uint8_t> cycle_utc;       // also "cycle"
  std::optional<std::uint16_t> forecast_hour;  // also "forecastHour"
  std::optional<std::string> source;
  std::optional<std::string> domain;
  std::optional<std::string> region;
  std::optional<std::vector<std::string>> domains;
  std::optional<std::vector<double>> bounds;
  std::optional<std::string> out_dir;  // also "out"
  std::optional<std::string> cache_dir;
  std::optional<bool> use_cache;
  std::optional<bool> no_cache;
  std::optional<std::string> source_mode;
  std::optional<std::vector<std::string>> products;
  std::optional<std::vector<std::string>> direct_recipes;
  std::optional<std::vector<std::string>> derived_recipes;
  std::optional<std::vector<std::string>> windowed_products;
  std::optional<std::uint32_t> output_width;   // also "width"
  std::optional<std::uint32_t> output_height;  // also "height"
  std::optional<std::string> place_label_density;
  std::map<std::string, std::string> direct_product_overrides;
  std::optional<std::string> surface_product_override;
  std::optional<std::string> pressure_product_override;
  std::optional<bool> allow_large_heavy_domain;
  std::optional<std::vector<velmora_core::json::Value>> composites;
  std::optional<std::vector<velmora_core::json::Value>> grid_overlays;
  std::optional<std::uint64_t> domain_jobs;
  std::optional<RenderMapsEnsembleRequestJson> ensemble;
};

// The whole text as one request object (only blanks may follow); the failure is the reader's
// description with " at line L column C". The members it skipped go to `*unread` when not null,
// followed by the members that others given beside them override (note_overridden_members).
tl::expected<RenderMapsRequestJson, std::string> read_render_maps_request_json(
    std::string_view text, velmora_core::json::UnreadMembers* unread = nullptr);

// Appends to `unread` each member of the request that is read only when another is absent, with
// the member that overrides it: "domains" when "bounds" is given; "domain" and "region" when
// "domains" is (and "bounds" is not); "region" when "domain" is; the name that would label the
// box ("domain", else "region") when it names a built-in domain whose box is not the bounds (the
// box is "custom", custom_box_label); and the cache member that does not decide when both are
// given and disagree (note_cache_members). The command line's options are named the same way:
// "--domain conus --bounds -100,-94,33,37.5" draws the box, named "custom", and says
// "request member 'domain' is not read when 'bounds' is given".
void note_overridden_members(const RenderMapsRequestJson& request, velmora_core::json::UnreadMembers& unread);

// The words after the render-maps command word as a request, or the first failure's text:
// "unknown render-maps option '{}'", the value readers' texts, and for --request/--request-json
// the request file or text, which must be the only arguments (any other word beside them is
// refused naming each, cli_options.hpp). Writes and prints nothing; the members that the request's reader skipped, and
// those the options set but others override, go to `*unread` when not null. A --product given
// only empty values leaves an empty products list (refused by the run); an empty --product beside
// others is refused with the same text, "products must not be empty".
tl::expected<RenderMapsRequestJson, std::string> render_maps_request_from_cli(
    std::span<const std::string> words, velmora_core::json::UnreadMembers* unread = nullptr);

}  // namespace velmora_python

namespace velmora_core::json {
template <>
struct Codec<velmora_python::RenderMapsEnsembleRequestJson>
    : RecordCodec<velmora_python::RenderMapsEnsembleRequestJson> {
  static const RecordSpec<velmora_python::RenderMapsEnsembleRequestJson>& spec();
};
template <>
struct Codec<velmora_python::RenderMapsRequestJson> : RecordCodec<velmora_python::RenderMapsRequestJson> {
  static const RecordSpec<velmora_python::RenderMapsRequestJson>& spec();
};
}  // namespace velmora_core::json

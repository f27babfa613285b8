// hour_tool: prepares one model hour for the Python tests and prints one JSON object.
//
//   prepare OUT CACHE DATE CYCLE FHOUR SOURCE DOMAINS DIRECT DERIVED WINDOWED [--no-cache]
//       DOMAINS is "slug:west:east:south:north" items joined by ';'; DIRECT and DERIVED are
//       comma-separated slugs, WINDOWED comma-separated windowed product slugs (each may be "-"
//       for none). The data services are those the environment names (the loopback mirror).
//
// Output: error (text or null); otherwise direct, derived and windowed slugs as normalised, the
// shared timing's counts, plan_fetch_keys, fetch_failures, cache_hits (fetched bundles served from
// the fetch cache), and whether each shared member is held.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "velmora_core/json.hpp"
#include "velmora_products/hour/prepare.hpp"
#include "velmora_products/windowed/catalogue.hpp"

namespace {

namespace ne = velmora_products::hour;
namespace json = velmora_core::json;

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  if (text.empty() || text == "-") return out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, separator)) out.push_back(item);
  return out;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "hour_tool: %s\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 12 || std::string(argv[1]) != "prepare") return fail("usage: prepare OUT CACHE DATE CYCLE FHOUR ...");
  ne::NonEcapeMultiDomainRequest request;
  request.model = velmora_core::ModelId::Hrrr;
  request.out_dir = argv[2];
  request.cache_dir = argv[3];
  request.date_yyyymmdd = argv[4];
  request.cycle_utc = static_cast<std::uint8_t>(std::atoi(argv[5]));
  request.forecast_hour = static_cast<std::uint16_t>(std::atoi(argv[6]));
  auto source = velmora_core::parse_source_id(argv[7]);
  if (!source) return fail("unknown source");
  request.source = *source;
  for (const auto& item : split(argv[8], ';')) {
    const auto parts = split(item, ':');
    if (parts.size() != 5) return fail("bad domain " + item);
    request.domains.push_back(
        {parts[0], std::stod(parts[1]), std::stod(parts[2]), std::stod(parts[3]), std::stod(parts[4])});
  }
  request.direct_recipes = split(argv[9], ',');
  request.derived_recipes = split(argv[10], ',');
  for (const auto& slug : split(argv[11], ',')) {
    auto product = velmora_products::windowed::windowed_product_from_slug(slug);
    if (!product) return fail("unknown windowed product " + slug);
    request.windowed_products.push_back(*product);
  }
  for (int i = 12; i < argc; ++i)
    if (std::string(argv[i]) == "--no-cache") request.use_cache = false;

  json::Value out = json::Value::Object{};
  auto hour = ne::prepare_non_ecape_hour(request);
  if (!hour) {
    out["error"] = hour.error().text();
  } else {
    out["error"] = nullptr;
    json::Value direct = json::Value::Array{};
    for (const auto& slug : hour->requested.direct_recipe_slugs) direct.push_back(slug);
    out["direct"] = direct;
    json::Value windowed = json::Value::Array{};
    for (auto product : hour->requested.windowed_products)
      windowed.push_back(std::string(velmora_products::windowed::slug(product)));
    out["windowed"] = windowed;
    const auto& t = hour->shared_timing;
    out["fetched_bundle_count"] = t.shared_fetched_bundle_count;
    out["surface_decode_count"] = t.shared_surface_decode_count;
    out["pressure_decode_count"] = t.shared_pressure_decode_count;
    out["derived_recipes"] = static_cast<std::uint64_t>(hour->derived_recipes.size());
    std::uint64_t keys = 0, failures = 0, hits = 0;
    if (hour->loaded) {
      keys = hour->loaded->plan.fetch_keys().size();
      failures = hour->loaded->fetch_failures.size();
      for (const auto& [key, fetched] : hour->loaded->fetched) hits += fetched.file.fetch_result.from_cache ? 1 : 0;
    }
    out["plan_fetch_keys"] = keys;
    out["fetch_failures"] = failures;
    out["cache_hits"] = hits;
    out["has_loaded"] = static_cast<bool>(hour->loaded);
    out["derived_source_is_loaded"] = hour->derived_source != nullptr && hour->derived_source == hour->loaded;
    out["has_direct"] = static_cast<bool>(hour->direct);
    out["direct_recipes_ready"] = static_cast<std::uint64_t>(hour->direct ? hour->direct->recipes.size() : 0);
    out["has_shared_derived"] = static_cast<bool>(hour->shared_derived);
    out["has_windowed"] = static_cast<bool>(hour->windowed);
    out["windowed_products_ready"] = static_cast<std::uint64_t>(hour->windowed ? hour->windowed->products.size() : 0);
    out["windowed_blockers"] = static_cast<std::uint64_t>(hour->windowed ? hour->windowed->blockers.size() : 0);
  }
  std::printf("%s\n", json::to_compact(out).c_str());
  return 0;
}

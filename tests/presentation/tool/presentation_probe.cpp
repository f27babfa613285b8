// presentation_probe: prints the presentation library's answers as JSON for the Python tests.
//
//   presentation_probe records SHP          the usable records of a countries shapefile, with
//                                           the latitude and longitude range of their points
//   presentation_probe countries-from DIR   the country list read from DIR
//   presentation_probe countries            the process-wide country list
//   presentation_probe catalog              size, first slug and every slug of the catalog,
//                                           the country count and why there are none
//   presentation_probe find QUERY...        the country each query finds (slug or null)
//   presentation_probe geometry SLUG...     the catalog entry of each slug (or null)
//   presentation_probe knobs [TITLE]        the static settings (and TITLE with the suffix)
//   presentation_probe labels               reads [[date, cycle, forecast], ...] from standard
//                                           input, prints init, valid and subtitle per case
#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "velmora_presentation/countries.hpp"
#include "velmora_presentation/named_geometry.hpp"
#include "velmora_presentation/static_knobs.hpp"
#include "velmora_presentation/time_labels.hpp"

namespace vp = velmora_presentation;
using nlohmann::json;

namespace {

// Maps an absent text to JSON null and a present one to a JSON string, so the tests can tell a
// missing field from an empty one.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Tests Bounds first, then CenteredBounds, and treats every other shape as a Route.
json shape_json(const vp::NamedGeometryShape& shape) {
  if (const auto* box = std::get_if<vp::Bounds>(&shape)) {
    return {{"type", "bounds"}, {"west", box->west}, {"east", box->east}, {"south", box->south}, {"north", box->north}};
  }
  if (const auto* box = std::get_if<vp::CenteredBounds>(&shape)) {
    return {{"type", "centered_bounds"},
            {"center_lat", box->center_lat},
            {"center_lon", box->center_lon},
            {"west", box->west},
            {"east", box->east},
            {"south", box->south},
            {"north", box->north}};
  }
  // std::get throws std::bad_variant_access if the shape holds some alternative other than the
  // three handled here.
  json points = json::array();
  // Each point becomes a two-element array in [lat, lon] order, for example [40.5, -105.2].
  for (const vp::RoutePoint& p : std::get<vp::Route>(shape).points) points.push_back({p.lat, p.lon});
  return {{"type", "route"}, {"points", points}};
}

// The kind goes through vp::to_string into a std::string, so the JSON holds the enum's text name
// rather than its number.
json asset_json(const vp::NamedGeometryAsset& asset) {
  return {{"slug", asset.slug},
          {"label", asset.label},
          {"kind", std::string(vp::to_string(asset.kind))},
          {"groups", asset.groups},
          {"shape", shape_json(asset.shape)},
          {"tags", asset.tags}};
}

json assets_json(const std::vector<vp::NamedGeometryAsset>& assets) {
  json list = json::array();
  for (const auto& asset : assets) list.push_back(asset_json(asset));
  return list;
}

// Reports each record's point count, its part count and the extremes of its points, so the tests
// can check ranges without the full geometry.
json records_json(const std::string& shapefile) {
  json list = json::array();
  for (const vp::CountryRecord& record : vp::read_country_records(shapefile)) {
    std::vector<velmora_render::LonLat> points;
    // Joins the points of every part into one list, so the extremes cover the whole record, not
    // only its first part.
    for (const auto& part : record.parts) points.insert(points.end(), part.begin(), part.end());
    // minmax_element takes the first minimum and the last maximum; the latitude and longitude
    // extremes may come from different points.
    const auto [lat_min, lat_max] =
        std::minmax_element(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.lat < b.lat; });
    const auto [lon_min, lon_max] =
        std::minmax_element(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.lon < b.lon; });
    list.push_back({{"iso_a3", record.iso_a3},
                    {"iso_a2", optional_text(record.iso_a2)},
                    {"long_name", record.long_name},
                    {"continent", optional_text(record.continent)},
                    {"points", points.size()},
                    {"parts", record.parts.size()},
                    {"lat_min", lat_min->lat},
                    {"lat_max", lat_max->lat},
                    {"lon_min", lon_min->lon},
                    {"lon_max", lon_max->lon}});
  }
  return list;
}

// Every case is [date, cycle, forecast], and each case adds one object with init, valid and
// subtitle to the output array.
json labels_json() {
  // Reads all of standard input before parsing, so a case list may span many lines.
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  // json::parse throws on malformed input, and nothing here catches it.
  const json cases = json::parse(input);
  json out = json::array();
  for (const json& c : cases) {
    const std::string date = c.at(0).get<std::string>();
    const auto cycle = c.at(1).get<std::uint8_t>();
    const auto forecast = c.at(2).get<std::uint16_t>();
    out.push_back({{"init", optional_text(vp::init_date_label(date))},
                   {"valid", optional_text(vp::valid_time_label(date, cycle, forecast))},
                   {"subtitle", vp::model_time_subtitle_with_lead_label(velmora_core::ModelId::Hrrr, date, cycle,
                                                                        forecast, "F" + std::to_string(forecast))}});
  }
  return out;
}

}  // namespace

// Prints one JSON value to standard output and returns 0; with no command, an unknown command, or
// a wrong argument count for records or countries-from, it prints to standard error and returns 2.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: presentation_probe records|countries-from|countries|catalog|find|geometry|knobs|labels ...\n";
    return 2;
  }
  const std::string command = argv[1];
  json out;
  // records and countries-from need exactly one path; countries, catalog and labels ignore any
  // extra arguments.
  if (command == "records" && argc == 3) {
    out = records_json(argv[2]);
  } else if (command == "countries-from" && argc == 3) {
    out = assets_json(vp::load_country_assets_from(argv[2]));
  } else if (command == "countries") {
    out = assets_json(vp::built_in_country_assets());
  } else if (command == "catalog") {
    const vp::NamedGeometryCatalog catalog = vp::built_in_named_geometry_catalog();
    json slugs = json::array();
    for (const auto& asset : catalog) slugs.push_back(asset.slug);
    // The problem is read alongside the country count, so a test can see why the built-in country
    // list is empty.
    const auto problem = vp::built_in_country_assets_problem();
    out = {{"size", catalog.size()},
           {"first_slug", catalog.empty() ? json(nullptr) : json(catalog.front().slug)},
           {"countries", vp::built_in_country_assets().size()},
           {"countries_problem", problem ? json(*problem) : json(nullptr)},
           {"slugs", slugs}};
  } else if (command == "find") {
    out = json::object();
    // Results are keyed by the query text, so a repeated query yields a single key.
    for (int i = 2; i < argc; ++i) {
      const auto found = vp::find_built_in_country_asset(argv[i]);
      out[argv[i]] = found ? json(found->slug) : json(nullptr);
    }
  } else if (command == "geometry") {
    out = json::object();
    for (int i = 2; i < argc; ++i) {
      const auto found = vp::find_built_in_named_geometry(argv[i]);
      out[argv[i]] = found ? asset_json(*found) : json(nullptr);
    }
  } else if (command == "knobs") {
    const velmora_render::ChromeScale scale = vp::static_chrome_scale();
    // Only a Fixed chrome scale has a number; any other alternative is reported as null.
    const auto* fixed = std::get_if<velmora_render::ChromeScale::Fixed>(&scale.value);
    out = {{"chrome_scale", fixed ? json(fixed->scale) : json(nullptr)},
           {"supersample_factor", vp::static_supersample_factor()},
           {"sharpen", vp::static_supersample_sharpen()}};
    // The title fields appear only when a TITLE argument is given, and both suffix functions get
    // the same title.
    if (argc >= 3) {
      out["title"] = vp::static_title_with_suffix(argv[2]);
      out["title_appended"] = vp::static_title_with_suffix_appended(argv[2]);
    }
  } else if (command == "labels") {
    out = labels_json();
  } else {
    std::cerr << "presentation_probe: unknown command or arguments\n";
    return 2;
  }
  // dump(1) indents with one space, and the trailing newline ends the output.
  std::cout << out.dump(1) << '\n';
  return 0;
}

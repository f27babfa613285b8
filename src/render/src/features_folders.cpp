// Where the basemap data sets live: the folder search of workspace_basemap_subdir and the
// Natural Earth cache folder of the Cartopy mapping library. The environment is read on every
// call; a variable set to the empty text is an empty path (the working folder).
#include <string>
#include <system_error>

#include "basemap_root.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_render/features.hpp"

namespace velmora_render {
namespace {

bool entry_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error)) || std::filesystem::exists(path, error);
}

}  // namespace

std::optional<std::filesystem::path> workspace_basemap_subdir(std::string_view name) {
  namespace settings = velmora_core::settings;
  const std::filesystem::path leaf{std::string(name)};
  if (const auto dir = settings::text_even_empty("VELMORA_BASEMAP_DIR")) {
    const auto candidate = std::filesystem::path(*dir) / leaf;
    if (entry_exists(candidate)) return candidate;
  }
  if (const auto assets = settings::text_even_empty("VELMORA_ASSETS_DIR")) {
    const auto candidate = std::filesystem::path(*assets) / "basemap" / leaf;
    if (entry_exists(candidate)) return candidate;
  }
  const std::string_view root = features_detail::recorded_source_root();
  if (root.empty()) return std::nullopt;
  const std::filesystem::path r{std::string(root)};
  for (const auto& candidate : {r / "assets" / "basemap" / leaf, r / "tarnbeck-fresh" / "assets" / "basemap" / leaf}) {
    if (entry_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> cartopy_natural_earth_root() {
  namespace settings = velmora_core::settings;
  auto home = settings::text_even_empty("USERPROFILE");
  if (!home) home = settings::text_even_empty("HOME");
  if (!home) return std::nullopt;
  auto candidate = std::filesystem::path(*home) / ".local" / "share" / "cartopy" / "shapefiles" / "natural_earth";
  if (!entry_exists(candidate)) return std::nullopt;
  return candidate;
}

}  // namespace velmora_render

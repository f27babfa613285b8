// Where the basemap data sets live: the folder search of workspace_basemap_subdir, the one line
// it writes when the search cannot give the user a basemap, and the Natural Earth cache folder
// of the Cartopy mapping library. The environment is read on every call; a variable set to the
// empty text is an empty path (the working folder).
#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

#include "geo/basemap_root.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_render/geo/features.hpp"

namespace velmora_render {
namespace {

namespace fs = std::filesystem;

#ifdef VELMORA_INSTALLED_BASEMAP_DIR  // given by the build, which installs the folder
static_assert(kInstalledBasemapFolder == VELMORA_INSTALLED_BASEMAP_DIR,
              "the install rule and the folder search name the same folder");
#endif

// The data sets that carry coastlines, borders and state lines.
constexpr std::array<std::string_view, 2> kNaturalEarthSets = {"natural_earth_10m", "natural_earth_110m"};

bool entry_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error)) || fs::exists(path, error);
}

std::optional<fs::path> first_existing(const std::vector<BasemapSearchFolder>& folders, std::string_view name) {
  const fs::path leaf{std::string(name)};
  for (const auto& folder : folders) {
    auto candidate = folder.path / leaf;
    if (entry_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

// HOME (USERPROFILE first when set)/.local/share/cartopy/shapefiles/natural_earth, whether it
// exists or not; nothing when neither variable is set.
std::optional<fs::path> cartopy_candidate() {
  namespace settings = velmora_core::settings;
  auto home = settings::text_even_empty("USERPROFILE");
  if (!home) home = settings::text_even_empty("HOME");
  if (!home) return std::nullopt;
  return fs::path(*home) / ".local" / "share" / "cartopy" / "shapefiles" / "natural_earth";
}

std::string display(const fs::path& path) { return path.empty() ? std::string(".") : path.string(); }

// Writes the line of basemap_search_warning once per process, as one write.
void warn_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (const auto line = basemap_search_warning()) {
      const std::string text = *line + "\n";
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    }
  });
}

}  // namespace

std::vector<BasemapSearchFolder> basemap_search_folders() {
  namespace settings = velmora_core::settings;
  std::vector<BasemapSearchFolder> folders;
  if (const auto dir = settings::text_even_empty("VELMORA_BASEMAP_DIR"))
    folders.push_back({fs::path(*dir), "VELMORA_BASEMAP_DIR"});
  if (const auto assets = settings::text_even_empty("VELMORA_ASSETS_DIR"))
    folders.push_back({fs::path(*assets) / "basemap", "VELMORA_ASSETS_DIR"});
  if (auto module = features_detail::module_folder(); !module.empty())
    folders.push_back({module / kInstalledBasemapFolder, ""});
  const std::string_view root = features_detail::recorded_source_root();
  if (!root.empty()) {
    const fs::path r{std::string(root)};
    folders.push_back({r / "assets" / "basemap", ""});
    folders.push_back({r / "tarnbeck-fresh" / "assets" / "basemap", ""});
  }
  return folders;
}

std::optional<fs::path> workspace_basemap_subdir(std::string_view name) {
  warn_once();
  return first_existing(basemap_search_folders(), name);
}

std::optional<std::string> basemap_search_warning() {
  const auto folders = basemap_search_folders();
  std::vector<std::string> problems;
  for (const auto& folder : folders) {
    if (folder.variable.empty() || folder.path.empty()) continue;
    std::error_code error;
    const auto status = fs::status(folder.path, error);
    if (fs::is_directory(status)) continue;
    problems.push_back(std::string(folder.variable) + " names the folder '" + display(folder.path) + "', which " +
                       (fs::exists(status) ? "is not a folder" : "does not exist"));
  }
  bool natural_earth = false;
  for (std::string_view set : kNaturalEarthSets) natural_earth = natural_earth || first_existing(folders, set);
  const auto cartopy = cartopy_natural_earth_root();
  if (!natural_earth && !cartopy) {
    problems.push_back(
        "no basemap data set (natural_earth_10m or natural_earth_110m) was found, so maps have no coastlines, "
        "borders or state lines and the country domains are unknown");
  }
  if (problems.empty()) return std::nullopt;
  std::vector<fs::path> searched;
  for (const auto& folder : folders) searched.push_back(folder.path);
  if (!natural_earth) {
    if (auto candidate = cartopy_candidate()) searched.push_back(std::move(*candidate));
  }
  std::string line = "velmora: basemap: ";
  for (const auto& problem : problems) line += problem + "; ";
  return line + "folders searched: " + quoted_folder_list(searched);
}

std::string quoted_folder_list(const std::vector<fs::path>& folders) {
  std::string out;
  for (const auto& folder : folders) {
    if (!out.empty()) out += ", ";
    out += "'" + display(folder) + "'";
  }
  return out.empty() ? std::string("none") : out;
}

std::optional<fs::path> cartopy_natural_earth_root() {
  auto candidate = cartopy_candidate();
  if (!candidate || !entry_exists(*candidate)) return std::nullopt;
  return candidate;
}

}  // namespace velmora_render

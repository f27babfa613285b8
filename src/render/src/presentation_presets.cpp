// The presentation presets as constant tables: one set per plot style family (baseline,
// clean atlas, operational). Every table is indexed by its enum; the order is checked below.
#include "presentation_presets.hpp"
#include "velmora_core/enum_rows.hpp"

#include <cstddef>
#include <limits>
#include <tuple>

namespace velmora_render::presets {
namespace {

using M = ProductVisualMode;
using L = LineRole;
using F = PlotStyleFamily;

constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
constexpr Rgba rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {r, g, b, a}; }
constexpr std::optional<Rgba> none = std::nullopt;
constexpr std::uint32_t kNoMax = std::numeric_limits<std::uint32_t>::max();

// ---- Modes: metrics, canvas and map colours, basemap fills (ocean, land, lake) -----------

constexpr ChromeMetrics kBaselineMetrics{18, 42, 30, 12, 8, 86};
constexpr ChromeMetrics kBaselinePanelMetrics{8, 34, 24, 10, 8, 42};

constexpr FamilyModes kBaselineModes = {{
    // filled_meteorology: only lakes are painted
    {M::FilledMeteorology, kBaselineMetrics, rgb(247, 248, 250), rgb(250, 250, 247), none, none, rgb(242, 247, 250)},
    // upper_air_analysis: tinted land and sea
    {M::UpperAirAnalysis, kBaselineMetrics, rgb(246, 247, 249), rgb(238, 235, 227), rgb(242, 246, 250),
     rgb(232, 228, 217), rgb(232, 241, 247)},
    // overlay_analysis: white page
    {M::OverlayAnalysis, kBaselineMetrics, rgb(255, 255, 255), rgb(255, 255, 255), rgb(247, 250, 253),
     rgb(255, 255, 255), rgb(240, 247, 252)},
    // severe_diagnostic
    {M::SevereDiagnostic, kBaselineMetrics, rgb(247, 248, 249), rgb(252, 253, 251), rgb(246, 250, 253),
     rgb(252, 252, 249), rgb(239, 246, 251)},
    // panel_member: panel metrics, fills as filled_meteorology
    {M::PanelMember, kBaselinePanelMetrics, rgb(246, 247, 249), rgb(250, 250, 247), none, none, rgb(242, 247, 250)},
    // comparison_panel: as panel_member
    {M::ComparisonPanel, kBaselinePanelMetrics, rgb(246, 247, 249), rgb(250, 250, 247), none, none, rgb(242, 247, 250)},
}};

constexpr ChromeMetrics kCleanMetrics{18, 44, 36, 12, 10, 104};
constexpr ChromeMetrics kCleanPanelMetrics{10, 36, 28, 11, 9, 50};
constexpr Rgba kCleanCanvas = rgb(246, 248, 250);

constexpr FamilyModes kCleanAtlasModes = {{
    // filled_meteorology
    {M::FilledMeteorology, kCleanMetrics, kCleanCanvas, rgb(249, 250, 248), rgb(238, 244, 249), rgb(250, 250, 246),
     rgb(229, 239, 247)},
    // upper_air_analysis: greyer map, warmer land
    {M::UpperAirAnalysis, kCleanMetrics, kCleanCanvas, rgb(242, 244, 243), rgb(238, 243, 247), rgb(245, 245, 240),
     rgb(228, 238, 246)},
    // overlay_analysis
    {M::OverlayAnalysis, kCleanMetrics, kCleanCanvas, rgb(250, 251, 252), rgb(239, 245, 249), rgb(250, 250, 246),
     rgb(231, 240, 247)},
    // severe_diagnostic
    {M::SevereDiagnostic, kCleanMetrics, kCleanCanvas, rgb(251, 252, 251), rgb(238, 244, 249), rgb(250, 250, 246),
     rgb(229, 239, 247)},
    // panel_member
    {M::PanelMember, kCleanPanelMetrics, kCleanCanvas, rgb(249, 250, 248), rgb(238, 244, 249), rgb(250, 250, 246),
     rgb(229, 239, 247)},
    // comparison_panel
    {M::ComparisonPanel, kCleanPanelMetrics, kCleanCanvas, rgb(249, 250, 248), rgb(238, 244, 249), rgb(250, 250, 246),
     rgb(229, 239, 247)},
}};

constexpr ChromeMetrics kOperationalMetrics{20, 52, 8, 16, 8, 54};
constexpr ChromeMetrics kOperationalPanelMetrics{8, 38, 24, 10, 7, 42};
constexpr Rgba kWhite = rgb(255, 255, 255);
constexpr Rgba kOperationalLake = rgb(232, 244, 253);

// The operational family: white page and map in every mode, white land and sea, blue lakes.
constexpr FamilyModes kOperationalModes = {{
    {M::FilledMeteorology, kOperationalMetrics, kWhite, kWhite, kWhite, kWhite, kOperationalLake},
    {M::UpperAirAnalysis, kOperationalMetrics, kWhite, kWhite, kWhite, kWhite, kOperationalLake},
    {M::OverlayAnalysis, kOperationalMetrics, kWhite, kWhite, kWhite, kWhite, kOperationalLake},
    {M::SevereDiagnostic, kOperationalMetrics, kWhite, kWhite, kWhite, kWhite, kOperationalLake},
    {M::PanelMember, kOperationalPanelMetrics, kWhite, kWhite, kWhite, kWhite, kOperationalLake},
    {M::ComparisonPanel, kOperationalPanelMetrics, kWhite, kWhite, kWhite, kWhite, kOperationalLake},
}};

// ---- Chrome colours by family -----------------------------------------------------------

constexpr std::array<ChromeColors, kPlotStyleFamilyCount> kChrome = {{
    // baseline: grey bar frame, black text, no outlines
    {.family = F::Baseline,
     .colorbar_frame_color = rgb(92, 100, 112),
     .colorbar_separator_color = rgba(255, 255, 255, 70),
     .colorbar_tick_color = rgb(92, 100, 112),
     .colorbar_label_color = rgb(0, 0, 0),
     .outline = false,
     .outline_color = rgba(0, 0, 0, 0),
     .title_color = rgb(0, 0, 0),
     .subtitle_color = rgb(0, 0, 0)},
    // clean atlas: slate greys, translucent outlines
    {.family = F::CleanAtlas,
     .colorbar_frame_color = rgb(76, 86, 100),
     .colorbar_separator_color = rgba(255, 255, 255, 82),
     .colorbar_tick_color = rgb(76, 86, 100),
     .colorbar_label_color = rgb(44, 52, 64),
     .outline = true,
     .outline_color = rgba(46, 56, 68, 118),
     .title_color = rgb(16, 22, 30),
     .subtitle_color = rgb(82, 92, 106)},
    // operational: black everything
    {.family = F::Operational,
     .colorbar_frame_color = rgb(0, 0, 0),
     .colorbar_separator_color = rgba(255, 255, 255, 115),
     .colorbar_tick_color = rgb(0, 0, 0),
     .colorbar_label_color = rgb(0, 0, 0),
     .outline = true,
     .outline_color = rgb(0, 0, 0),
     .title_color = rgb(0, 0, 0),
     .subtitle_color = rgb(0, 0, 0)},
}};

// ---- Baseline line styles: fixed colour and width per mode and role ---------------------
// Roles in order Coast, Lake, International, State, County; Generic keeps its own colour.

constexpr std::array<BaselineModeLines, kProductVisualModeCount> kBaselineLines = {{
    // filled_meteorology: counties hidden
    {M::FilledMeteorology,
     {{{rgba(22, 26, 32, 220), 2, true},
       {rgba(54, 60, 68, 150), 2, true},
       {rgba(72, 80, 92, 210), 1, true},
       {rgba(22, 26, 32, 220), 2, true},
       {rgba(140, 148, 160, 70), 1, false}}}},
    // upper_air_analysis
    {M::UpperAirAnalysis,
     {{{rgba(22, 26, 32, 220), 2, true},
       {rgba(58, 64, 72, 165), 2, true},
       {rgba(68, 76, 86, 255), 1, true},
       {rgba(22, 26, 32, 220), 2, true},
       {rgba(150, 158, 168, 90), 1, true}}}},
    // overlay_analysis
    {M::OverlayAnalysis,
     {{{rgba(24, 28, 34, 210), 2, true},
       {rgba(60, 66, 74, 160), 2, true},
       {rgba(74, 82, 94, 255), 1, true},
       {rgba(24, 28, 34, 210), 2, true},
       {rgba(142, 151, 162, 150), 1, true}}}},
    // severe_diagnostic: thin lines, counties hidden
    {M::SevereDiagnostic,
     {{{rgba(38, 46, 56, 185), 1, true},
       {rgba(82, 96, 110, 125), 1, true},
       {rgba(72, 82, 94, 170), 1, true},
       {rgba(46, 54, 64, 170), 1, true},
       {rgba(126, 134, 143, 90), 1, false}}}},
    // panel_member
    {M::PanelMember,
     {{{rgba(26, 30, 36, 215), 2, true},
       {rgba(68, 76, 86, 145), 2, true},
       {rgba(92, 100, 110, 255), 1, true},
       {rgba(26, 30, 36, 215), 2, true},
       {rgba(150, 158, 168, 70), 1, true}}}},
    // comparison_panel: as panel_member
    {M::ComparisonPanel,
     {{{rgba(26, 30, 36, 215), 2, true},
       {rgba(68, 76, 86, 145), 2, true},
       {rgba(92, 100, 110, 255), 1, true},
       {rgba(26, 30, 36, 215), 2, true},
       {rgba(150, 158, 168, 70), 1, true}}}},
}};

// ---- Clean-atlas and operational line styles, tuned by the linework knobs ---------------
// {role, rgb, alpha cap, upper-air rgb, upper-air alpha cap, width base, boost cap, add, max
// width, visible}

constexpr TunedLines kCleanAtlasLines = {{
    {L::Coast, rgb(34, 42, 52), 148, std::nullopt, std::nullopt, WidthBase::W12, 4, 0, kNoMax, Visibility::Always},
    {L::Lake, rgb(70, 86, 102), 92, std::nullopt, std::nullopt, WidthBase::W12, 4, 0, kNoMax, Visibility::Always},
    {L::International, rgb(44, 52, 64), 124, std::nullopt, std::nullopt, WidthBase::W12, 4, 0, kNoMax,
     Visibility::Always},
    {L::State, rgb(38, 44, 54), 118, std::nullopt, std::nullopt, WidthBase::W12, 4, 0, kNoMax, Visibility::Always},
    // counties: boost + 1 wide, hidden in filled_meteorology
    {L::County, rgb(74, 82, 94), 46, std::nullopt, std::nullopt, WidthBase::None, 4, 1, kNoMax,
     Visibility::NotInFilledMeteorology},
    // generic: own colour and alpha, at most 8 wide
    {L::Generic, std::nullopt, std::nullopt, std::nullopt, std::nullopt, WidthBase::W1, 4, 0, 8, Visibility::Always},
}};

// On upper-air maps the heights are the lines that matter: coast, borders and state lines are
// drawn one pixel wide in a slate grey there, lighter and thinner than the isohypses (which
// the renderer draws at least two pixels wide in that mode).
constexpr Rgba kUpperAirBorder = rgb(90, 98, 110);

constexpr TunedLines kOperationalLines = {{
    {L::Coast, rgb(0, 0, 0), 230, kUpperAirBorder, 200, WidthBase::One, 4, 0, 4, Visibility::Always},
    {L::Lake, rgb(72, 142, 196), 125, std::nullopt, std::nullopt, WidthBase::W12, 4, 0, 4, Visibility::Always},
    {L::International, rgb(0, 0, 0), 225, kUpperAirBorder, 190, WidthBase::One, 4, 0, 4, Visibility::Always},
    {L::State, rgb(0, 0, 0), 185, kUpperAirBorder, 160, WidthBase::One, 4, 0, 4, Visibility::Always},
    // counties: min(boost, 3) + 1 wide, shown by VELMORA_SHOW_COUNTIES
    {L::County, rgb(0, 0, 0), 64, std::nullopt, std::nullopt, WidthBase::None, 3, 1, kNoMax, Visibility::ShowCounties},
    // generic: own red, green and blue, alpha capped at 150, at most 4 wide
    {L::Generic, std::nullopt, 150, std::nullopt, std::nullopt, WidthBase::W1, 4, 0, 4, Visibility::Always},
}};

// ---- Order checks ------------------------------------------------------------------------

static_assert(static_cast<std::size_t>(M::ComparisonPanel) + 1 == kProductVisualModeCount);
static_assert(velmora_core::rows_follow_enum(kBaselineModes, &ModeLook::mode),
              "baseline modes must follow ProductVisualMode order");
static_assert(velmora_core::rows_follow_enum(kCleanAtlasModes, &ModeLook::mode),
              "clean-atlas modes must follow ProductVisualMode order");
static_assert(velmora_core::rows_follow_enum(kOperationalModes, &ModeLook::mode),
              "operational modes must follow ProductVisualMode order");

static_assert(static_cast<std::size_t>(F::Operational) + 1 == kPlotStyleFamilyCount);
static_assert(velmora_core::rows_follow_enum(kChrome, &ChromeColors::family),
              "chrome colours must follow PlotStyleFamily order");

static_assert(velmora_core::rows_follow_enum(kBaselineLines, &BaselineModeLines::mode),
              "baseline lines must follow ProductVisualMode order");
static_assert(static_cast<std::size_t>(L::County) + 1 == std::tuple_size_v<decltype(BaselineModeLines::roles)>);

static_assert(static_cast<std::size_t>(L::Generic) + 1 == kLineRoleCount);
static_assert(velmora_core::rows_follow_enum(kCleanAtlasLines, &TunedLine::role),
              "clean-atlas lines must follow LineRole order");
static_assert(velmora_core::rows_follow_enum(kOperationalLines, &TunedLine::role),
              "operational lines must follow LineRole order");

std::size_t mode_index(ProductVisualMode mode) noexcept {
  const auto i = static_cast<std::size_t>(mode);
  return i < kProductVisualModeCount ? i : 0;
}

}  // namespace

const ModeLook& mode_look(PlotStyleFamily family, ProductVisualMode mode) noexcept {
  switch (family) {
    case F::CleanAtlas: return kCleanAtlasModes[mode_index(mode)];
    case F::Operational: return kOperationalModes[mode_index(mode)];
    case F::Baseline: break;
  }
  return kBaselineModes[mode_index(mode)];
}

const ChromeColors& chrome_colors(PlotStyleFamily family) noexcept {
  const auto i = static_cast<std::size_t>(family);
  return kChrome[i < kChrome.size() ? i : 0];
}

const BaselineModeLines& baseline_lines(ProductVisualMode mode) noexcept { return kBaselineLines[mode_index(mode)]; }

const TunedLines& tuned_lines(PlotStyleFamily family) noexcept {
  return family == F::Operational ? kOperationalLines : kCleanAtlasLines;
}

}  // namespace velmora_render::presets

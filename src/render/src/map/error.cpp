/*
 * Builds the texts, kind mapping and nested source of the renderer's error, whose payload is a
 * variant with one alternative per error kind. Errors from the canvas, geo and layers code are
 * lifted by copying their active record into that payload. The renderer's kind for each lower kind
 * is found at compile time from the record's position among the payload's alternatives. Records
 * this file formats itself get their message and debug text here. Every other record is rebuilt as
 * its own lower error and formatted by that error's to_string or debug_string.
 */
#include "velmora_render/map/error.hpp"

#include <array>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "velmora_core/text.hpp"

namespace velmora_render {
namespace {

using std::to_string;
using velmora_core::text::quote_debug;
using Payload = VelmoraRenderError::Payload;

// Fifteen names, one per kind, in kind order; variant_name hands this table and the kind to
// kind_name.
constexpr std::array<const char*, kVelmoraRenderErrorKindCount> kVariantNames = {
    "InvalidGridShape",  "LayerShapeMismatch", "OverlayGridMismatch", "DegenerateProjectedGrid", "InvalidProjectedGrid",
    "ContourTopology",   "InvalidPanelLayout", "PanelLayoutOverflow", "TooManyPanels",           "PanelSizeMismatch",
    "DecodeRenderedPng", "ComposePanel",       "WriteFile",           "InvalidCanvasSize",       "CanvasOverMemory",
};
// The kind of a lifted record is its index in the payload variant, so the kind count and the
// alternative count must agree.
static_assert(std::variant_size_v<Payload> == kVelmoraRenderErrorKindCount,
              "every error kind has exactly one payload alternative");
// Ties the last enumerator to the count, so a kind added to the enum without a payload alternative
// or a name fails to compile.
static_assert(static_cast<std::size_t>(VelmoraRenderErrorKind::CanvasOverMemory) + 1 == kVelmoraRenderErrorKindCount);

// The renderer's kind that holds Record: the record's position among the renderer's records.
template <class Record, std::size_t... I>
constexpr VelmoraRenderErrorKind kind_of_record(std::index_sequence<I...>) {
  // The fold adds one per matching alternative; zero or two matches would leave the position below
  // undefined or ambiguous.
  static_assert((std::is_same_v<Record, std::variant_alternative_t<I, Payload>> + ...) == 1,
                "every lower record is one of the renderer's records, once");
  // The comma fold sets position at the single matching index. For example, a record that is the
  // payload's fourth alternative gives position 3, which becomes kind 3.
  std::size_t position = 0;
  ((std::is_same_v<Record, std::variant_alternative_t<I, Payload>> ? void(position = I) : void()), ...);
  return static_cast<VelmoraRenderErrorKind>(position);
}

// The renderer's kind of each kind of the lower error Lower, in Lower's kind order.
template <class Lower, std::size_t... I>
constexpr std::array<VelmoraRenderErrorKind, sizeof...(I)> lifted_kinds(std::index_sequence<I...>) {
  // One entry per lower alternative, so the array's index is the lower kind's value.
  return {kind_of_record<std::variant_alternative_t<I, typename Lower::Payload>>(
      std::make_index_sequence<kVelmoraRenderErrorKindCount>{})...};
}
// Built once per lower error type, at compile time.
template <class Lower>
constexpr auto kLiftedKinds = lifted_kinds<Lower>(std::make_index_sequence<Lower::kKindCount>{});

// The lower error's record as the renderer's payload.
template <class Lower>
Payload lifted(const Lower& error) {
  // Compiles only because every lower alternative is also a payload alternative, which
  // kind_of_record's assertion checks.
  return std::visit([](const auto& record) -> Payload { return record; }, error.payload());
}

// Whether Record is one of the alternatives of the payload variant P.
template <class Record, class P>
constexpr bool kHolds = false;
// Matches any std::variant and compares Record with each alternative.
template <class Record, class... Records>
constexpr bool kHolds<Record, std::variant<Records...>> = (std::is_same_v<Record, Records> || ...);

// A lower layer's record as that layer's error, whose texts it keeps.
template <class Record>
auto lower_error(const Record& record) {
  // The record's type alone picks the lower error: canvas is tried first, then geo, then layers.
  if constexpr (kHolds<Record, CanvasError::Payload>) {
    return CanvasError(record);
  } else if constexpr (kHolds<Record, GeoError::Payload>) {
    return GeoError(record);
  } else {
    // Checked only when this branch is instantiated, that is, for a record found in neither the
    // canvas nor the geo payload.
    static_assert(kHolds<Record, LayersError::Payload>, "a record the map layer does not show is a lower layer's");
    return LayersError(record);
  }
}

namespace e = render_error;

// Non-template overloads are exact matches and win over the catch-all template, so only records
// without one fall through to the lower layer's text.
struct MessageVisitor {
  std::string operator()(const e::OverlayGridMismatch& v) const {
    return std::string("render request overlay grid does not match base field grid for ") + v.layer;
  }
  std::string operator()(const e::DegenerateProjectedGrid&) const {
    return "render request requires at least two x/y points per dimension";
  }
  std::string operator()(const e::InvalidProjectedGrid&) const {
    return "render request requires matching projected x/y arrays";
  }
  std::string operator()(const e::WriteFile& v) const {
    return "failed to write rendered PNG to " + v.path + ": " + v.source.message;
  }
  std::string operator()(const e::InvalidCanvasSize& v) const {
    return "invalid canvas size " + to_string(v.width) + "x" + to_string(v.height) + " at supersample factor " +
           to_string(v.supersample_factor) + ": each side must be at least 1 pixel and the rendered canvas at most " +
           to_string(v.max_pixels) + " pixels";
  }
  // With renders equal to 1 the text reads "render worker" and omits the hint about fewer render
  // workers. With 2 it reads "render workers" and adds that hint.
  std::string operator()(const e::CanvasOverMemory& v) const {
    return "canvas " + to_string(v.width) + "x" + to_string(v.height) + " at supersample factor " +
           to_string(v.supersample_factor) + " would need about " + to_string(v.estimate_bytes) + " bytes (" +
           gib(v.estimate_bytes) + ") to render on " + to_string(v.renders) + " render worker" +
           (v.renders == 1 ? "" : "s") + " at once, over the limit of " + to_string(v.limit_bytes) + " bytes (" +
           gib(v.limit_bytes) + "), half the physical memory; ask for a smaller width and height" +
           (v.renders == 1 ? std::string() : std::string(" or fewer render workers (VELMORA_RENDER_THREADS)"));
  }
  // Records without their own overload, such as DecodeRenderedPng or ComposePanel, are formatted
  // by their lower error.
  template <class Lower>
  std::string operator()(const Lower& v) const {
    return to_string(lower_error(v));
  }

 private:
  // Divides by 1024³. For example, 3221225472 bytes gives 3.0, shown as "3.0 GiB".
  static std::string gib(std::uint64_t bytes) {
    return velmora_core::text::format_float_fixed(static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), 1) + " GiB";
  }
};

// Renders each record as its kind name with its fields in braces, quoting strings through
// quote_debug.
struct DebugVisitor {
  std::string operator()(const e::OverlayGridMismatch& v) const {
    return "OverlayGridMismatch { layer: " + quote_debug(v.layer) + " }";
  }
  std::string operator()(const e::DegenerateProjectedGrid&) const { return "DegenerateProjectedGrid"; }
  std::string operator()(const e::InvalidProjectedGrid&) const { return "InvalidProjectedGrid"; }
  std::string operator()(const e::WriteFile& v) const {
    return "WriteFile { path: " + quote_debug(v.path) + ", source: " + v.source.debug_string() + " }";
  }
  std::string operator()(const e::InvalidCanvasSize& v) const {
    return "InvalidCanvasSize { width: " + to_string(v.width) + ", height: " + to_string(v.height) +
           ", supersample_factor: " + to_string(v.supersample_factor) + ", max_pixels: " + to_string(v.max_pixels) +
           " }";
  }
  std::string operator()(const e::CanvasOverMemory& v) const {
    return "CanvasOverMemory { width: " + to_string(v.width) + ", height: " + to_string(v.height) +
           ", supersample_factor: " + to_string(v.supersample_factor) + ", renders: " + to_string(v.renders) +
           ", estimate_bytes: " + to_string(v.estimate_bytes) + ", limit_bytes: " + to_string(v.limit_bytes) + " }";
  }
  template <class Lower>
  std::string operator()(const Lower& v) const {
    return debug_string(lower_error(v));
  }
};

// Only DecodeRenderedPng, ComposePanel and WriteFile carry a nested source. Every other
// alternative yields nullptr.
struct SourceVisitor {
  const ErrorSource* operator()(const e::DecodeRenderedPng& v) const { return &v.source; }
  const ErrorSource* operator()(const e::ComposePanel& v) const { return &v.source; }
  const ErrorSource* operator()(const e::WriteFile& v) const { return &v.source; }
  template <class Other>
  const ErrorSource* operator()(const Other&) const {
    return nullptr;
  }
};

}  // namespace

// The resulting kind is the record's payload position, the same value lift_kind gives for the
// lower error's kind.
VelmoraRenderError::VelmoraRenderError(const CanvasError& error) : VariantError(lifted(error)) {}
VelmoraRenderError::VelmoraRenderError(const GeoError& error) : VariantError(lifted(error)) {}
VelmoraRenderError::VelmoraRenderError(const LayersError& error) : VariantError(lifted(error)) {}

const ErrorSource* VelmoraRenderError::source() const { return std::visit(SourceVisitor{}, payload()); }

// Looks up the compile-time table, indexed by the lower kind's underlying value.
VelmoraRenderErrorKind lift_kind(CanvasErrorKind kind) {
  return kLiftedKinds<CanvasError>[static_cast<std::size_t>(kind)];
}
VelmoraRenderErrorKind lift_kind(GeoErrorKind kind) { return kLiftedKinds<GeoError>[static_cast<std::size_t>(kind)]; }
VelmoraRenderErrorKind lift_kind(LayersErrorKind kind) {
  return kLiftedKinds<LayersError>[static_cast<std::size_t>(kind)];
}

const char* variant_name(VelmoraRenderErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const VelmoraRenderError& error) { return std::visit(MessageVisitor{}, error.payload()); }

std::string debug_string(const VelmoraRenderError& error) { return std::visit(DebugVisitor{}, error.payload()); }

}  // namespace velmora_render

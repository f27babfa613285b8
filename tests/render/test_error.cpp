// The renderer error: display texts, debug forms and causes, one row per variant; the lower
// layers' errors lifted into it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_render/map/error.hpp"

namespace velmora_render {
namespace {

namespace e = render_error;

// One row of the variant table: the error, the kind it must report, its exact display text, its
// exact debug text, and whether source() must return a non-null cause.
struct Case {
  VelmoraRenderError error;
  VelmoraRenderErrorKind kind;
  std::string display;
  std::string debug;
  bool has_source;
};

// Walks every renderer error variant once, checking its kind, both texts, the presence of a cause
// and the name reported for its kind.
TEST(RenderError, EveryVariantDisplaysDebugsAndNamesItsCause) {
  // Shared by the DecodeRenderedPng row, whose display text appends this message after a colon and
  // whose debug text shows it as Image("...").
  const auto image = ErrorSource::image("Format error decoding Png: Invalid PNG signature.");
  // An OS error built from ENOENT; the WriteFile row expects its text as "No such file or
  // directory (os error 2)".
  const auto io = ErrorSource::os(ENOENT);
  // Rows must stay in the enum's declared order, because the loop checks that each row's index
  // equals the numeric value of its kind; a new variant needs a row at its own position.
  const std::vector<Case> cases = {
      {e::InvalidGridShape{3, 4}, VelmoraRenderErrorKind::InvalidGridShape, "invalid grid shape: nx=3, ny=4",
       "InvalidGridShape { nx: 3, ny: 4 }", false},
      {e::LayerShapeMismatch{"wind_u", 12, 11}, VelmoraRenderErrorKind::LayerShapeMismatch,
       "field grid shape does not match render layer length for wind_u: expected 12, got 11",
       "LayerShapeMismatch { layer: \"wind_u\", expected: 12, actual: 11 }", false},
      {e::OverlayGridMismatch{"contour"}, VelmoraRenderErrorKind::OverlayGridMismatch,
       "render request overlay grid does not match base field grid for contour",
       "OverlayGridMismatch { layer: \"contour\" }", false},
      {e::DegenerateProjectedGrid{}, VelmoraRenderErrorKind::DegenerateProjectedGrid,
       "render request requires at least two x/y points per dimension", "DegenerateProjectedGrid", false},
      {e::InvalidProjectedGrid{}, VelmoraRenderErrorKind::InvalidProjectedGrid,
       "render request requires matching projected x/y arrays", "InvalidProjectedGrid", false},
      {e::ContourTopology{"at least one contour level is required"}, VelmoraRenderErrorKind::ContourTopology,
       "failed to build projected contour topology: at least one contour level is required",
       "ContourTopology(\"at least one contour level is required\")", false},
      {e::InvalidPanelLayout{0, 2, 300, 200}, VelmoraRenderErrorKind::InvalidPanelLayout,
       "invalid panel layout: rows=0, columns=2, panel_width=300, panel_height=200",
       "InvalidPanelLayout { rows: 0, columns: 2, panel_width: 300, panel_height: 200 }", false},
      {e::PanelLayoutOverflow{}, VelmoraRenderErrorKind::PanelLayoutOverflow,
       "panel layout dimensions overflowed u32 canvas bounds", "PanelLayoutOverflow", false},
      {e::TooManyPanels{5, 4}, VelmoraRenderErrorKind::TooManyPanels, "panel count 5 exceeds layout capacity 4",
       "TooManyPanels { actual: 5, capacity: 4 }", false},
      // Fields in declared order: index, expected width/height, actual width/height; the
      // message names the actual size first.
      {e::PanelSizeMismatch{2, 400, 300, 401, 299}, VelmoraRenderErrorKind::PanelSizeMismatch,
       "panel 2 had size 401x299, expected 400x300",
       "PanelSizeMismatch { index: 2, expected_width: 400, expected_height: 300, actual_width: 401, "
       "actual_height: 299 }",
       false},
      {e::DecodeRenderedPng{image}, VelmoraRenderErrorKind::DecodeRenderedPng,
       "failed to decode rendered PNG into an RGBA image: Format error decoding Png: Invalid PNG signature.",
       "DecodeRenderedPng { source: Image(\"Format error decoding Png: Invalid PNG signature.\") }", true},
      {e::ComposePanel{1, ErrorSource::image("dimension mismatch")}, VelmoraRenderErrorKind::ComposePanel,
       "failed to copy panel 1 into the composed canvas: dimension mismatch",
       "ComposePanel { index: 1, source: Image(\"dimension mismatch\") }", true},
      {e::WriteFile{"/no/such/dir/map.png", io}, VelmoraRenderErrorKind::WriteFile,
       "failed to write rendered PNG to /no/such/dir/map.png: No such file or directory (os error 2)",
       "WriteFile { path: \"/no/such/dir/map.png\", source: Io(\"No such file or directory (os error 2)\") }", true},
      {e::InvalidCanvasSize{30000, 20000, 1, 400000000}, VelmoraRenderErrorKind::InvalidCanvasSize,
       "invalid canvas size 30000x20000 at supersample factor 1: each side must be at least 1 pixel and the rendered "
       "canvas at most 400000000 pixels",
       "InvalidCanvasSize { width: 30000, height: 20000, supersample_factor: 1, max_pixels: 400000000 }", false},
      {e::CanvasOverMemory{20000, 20000, 1, 1, 25600000000, 12884901888}, VelmoraRenderErrorKind::CanvasOverMemory,
       "canvas 20000x20000 at supersample factor 1 would need about 25600000000 bytes (23.8 GiB) to render on 1 render "
       "worker at once, over the limit of 12884901888 bytes (12.0 GiB), half the physical memory; ask for a smaller "
       "width and height",
       "CanvasOverMemory { width: 20000, height: 20000, supersample_factor: 1, renders: 1, estimate_bytes: "
       "25600000000, limit_bytes: 12884901888 }",
       false},
  };
  // Ties the table to the kind count, so adding a variant without a row fails here before any
  // per-row check runs.
  ASSERT_EQ(cases.size(), kVelmoraRenderErrorKindCount);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(static_cast<std::size_t>(c.kind), i);
    EXPECT_EQ(c.error.kind(), c.kind) << c.display;
    EXPECT_EQ(to_string(c.error), c.display);
    EXPECT_EQ(debug_string(c.error), c.debug);
    // Only the three wrapping variants in the table (DecodeRenderedPng, ComposePanel, WriteFile)
    // expect a cause; every other row expects a null source().
    EXPECT_EQ(c.error.source() != nullptr, c.has_source) << c.display;
    // The kind's name must be the debug text up to its first space or '(':
    // "ContourTopology(\"...\")" gives "ContourTopology", while "DegenerateProjectedGrid" has
    // neither, so find_first_of returns npos and the whole string is compared.
    EXPECT_EQ(std::string(variant_name(c.kind)), c.debug.substr(0, c.debug.find_first_of(" (")));
  }
}

// Checks that source() exposes the wrapped cause's kind and message, and that get<T>() returns the
// payload only for the variant the error holds.
TEST(RenderError, CauseIsTheWrappedError) {
  const VelmoraRenderError err =
      e::WriteFile{"out.png", ErrorSource::io(std::make_error_code(std::errc::permission_denied))};
  ASSERT_NE(err.source(), nullptr);
  EXPECT_EQ(err.source()->kind, ErrorSource::Kind::Io);
  // The cause's message puts the OS error number in parentheses after the system text, here 13 for
  // permission denied.
  EXPECT_EQ(err.source()->message, "Permission denied (os error 13)");
  const VelmoraRenderError topo = e::ContourTopology{"x"};
  // ContourTopology carries only a text, not a wrapped error, so it has no cause.
  EXPECT_EQ(topo.source(), nullptr);
  ASSERT_NE(err.get<e::WriteFile>(), nullptr);
  EXPECT_EQ(err.get<e::WriteFile>()->path, "out.png");
  // Asking for a variant the error does not hold yields null rather than failing.
  EXPECT_EQ(err.get<e::TooManyPanels>(), nullptr);
}

// A lower layer's error lifted into the renderer's, beside the renderer's error made from the
// same record and what the lower error says of itself.
struct Lift {
  // The lower error converted into the renderer error.
  VelmoraRenderError lifted;
  // The renderer error built straight from the same record, used as the reference for equality and
  // for the cause.
  VelmoraRenderError direct;
  VelmoraRenderErrorKind kind;
  bool lower_kind_lifts;  // the lower error's kind compares equal to `kind`
  bool lower_equals;      // the lower error compares equal to `direct`
  std::string lower_display;
  std::string lower_debug;
};

// Builds one Lift row by converting the record into the lower error type, then recording the lower
// error lifted into a renderer error, the record lifted directly, and the comparisons and texts
// taken from the lower error itself.
template <class Lower, class Record>
Lift lift(const Record& record, VelmoraRenderErrorKind kind) {
  // Copy-initialisation, so each record type must convert implicitly into the lower error type.
  const Lower lower = record;
  return {lower,
          record,
          kind,
          lower.kind() == kind,
          lower == VelmoraRenderError(record),
          to_string(lower),
          debug_string(lower)};
}

TEST(RenderError, EveryLowerLayerErrorLiftsWithItsKindTextsAndCause) {
  const auto image = ErrorSource::image("dimension mismatch");
  const std::vector<Lift> cases = {
      lift<CanvasError>(e::InvalidPanelLayout{0, 2, 300, 200}, VelmoraRenderErrorKind::InvalidPanelLayout),
      lift<CanvasError>(e::PanelLayoutOverflow{}, VelmoraRenderErrorKind::PanelLayoutOverflow),
      lift<CanvasError>(e::TooManyPanels{5, 4}, VelmoraRenderErrorKind::TooManyPanels),
      lift<CanvasError>(e::PanelSizeMismatch{2, 400, 300, 401, 299}, VelmoraRenderErrorKind::PanelSizeMismatch),
      lift<CanvasError>(e::DecodeRenderedPng{image}, VelmoraRenderErrorKind::DecodeRenderedPng),
      lift<CanvasError>(e::ComposePanel{1, image}, VelmoraRenderErrorKind::ComposePanel),
      lift<GeoError>(e::InvalidGridShape{3, 4}, VelmoraRenderErrorKind::InvalidGridShape),
      lift<LayersError>(e::LayerShapeMismatch{"wind_u", 12, 11}, VelmoraRenderErrorKind::LayerShapeMismatch),
      lift<LayersError>(e::ContourTopology{"x"}, VelmoraRenderErrorKind::ContourTopology),
  };
  // The rows must cover every kind of the three lower error types together, so a new lower variant
  // without a row fails here.
  ASSERT_EQ(cases.size(), kCanvasErrorKindCount + kGeoErrorKindCount + kLayersErrorKindCount);
  for (const auto& c : cases) {
    EXPECT_EQ(c.lifted.kind(), c.kind) << c.lower_debug;
    EXPECT_TRUE(c.lower_kind_lifts) << c.lower_debug;
    EXPECT_TRUE(c.lower_equals) << c.lower_debug;
    // Lifting keeps the payload: the lifted error compares equal to the one built straight from
    // the record.
    EXPECT_EQ(c.lifted, c.direct) << c.lower_debug;
    // Lifting must not change the texts: the renderer error prints exactly what the lower error
    // printed.
    EXPECT_EQ(to_string(c.lifted), c.lower_display);
    EXPECT_EQ(debug_string(c.lifted), c.lower_debug);
    EXPECT_EQ(c.lifted.source() != nullptr, c.direct.source() != nullptr) << c.lower_debug;
    // The two rows that wrap a cause (DecodeRenderedPng and ComposePanel) both wrap `image`, so
    // the cause is compared with it.
    if (c.lifted.source() != nullptr) EXPECT_EQ(*c.lifted.source(), image) << c.lower_debug;
  }
  // A lower kind is not equal to another renderer kind, and a lower error not to another record.
  EXPECT_FALSE(CanvasErrorKind::TooManyPanels == VelmoraRenderErrorKind::PanelSizeMismatch);
  EXPECT_FALSE(GeoErrorKind::InvalidGridShape == VelmoraRenderErrorKind::LayerShapeMismatch);
  // Same variant and kind, different text: equality also compares the payload, so "x" and "y"
  // differ.
  EXPECT_FALSE(LayersError(e::ContourTopology{"x"}) == VelmoraRenderError(e::ContourTopology{"y"}));
}

// Checks that a lower error converts into the renderer's error both by converting a whole
// tl::expected and by rewrapping the error of a failed call.
TEST(RenderError, LowerErrorsPassThroughTheRenderersResults) {
  const tl::expected<int, GeoError> geo = tl::unexpected(GeoError(e::InvalidGridShape{0, 5}));
  // tl::expected's converting constructor carries the GeoError across as a VelmoraRenderError.
  const tl::expected<int, VelmoraRenderError> passed = geo;
  ASSERT_FALSE(passed.has_value());
  EXPECT_EQ(passed.error().kind(), VelmoraRenderErrorKind::InvalidGridShape);
  EXPECT_EQ(to_string(passed.error()), "invalid grid shape: nx=0, ny=5");
  const auto canvas = [](bool fail) -> tl::expected<int, CanvasError> {
    // The record is converted into a CanvasError by the lambda's declared return type.
    if (fail) return tl::unexpected(e::PanelLayoutOverflow{});
    return 7;
  };
  const auto render = [&](bool fail) -> tl::expected<int, VelmoraRenderError> {
    auto got = canvas(fail);
    // Rewraps the lower error, converting CanvasError into VelmoraRenderError; a success passes on
    // its value instead.
    if (!got) return tl::unexpected(got.error());
    return *got + 1;
  };
  // The success path: canvas yields 7, render adds 1, giving 8.
  EXPECT_EQ(*render(false), 8);
  EXPECT_EQ(render(true).error(), VelmoraRenderError(e::PanelLayoutOverflow{}));
}

}  // namespace
}  // namespace velmora_render

// Place labels that would be written over each other: the later label in the list is left out
// whole (dot and text), so every name on a map stays readable; labels apart, and dots without a
// text, are drawn exactly as one by one.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "velmora_render/canvas/text.hpp"
#include "velmora_render/layers/contour_extrema.hpp"
#include "velmora_render/layers/place_labels.hpp"

namespace velmora_render {
namespace {

constexpr Rgba kPaper{250, 240, 230, 255};
constexpr FrameExtent kExtent{0.0, 400.0, 0.0, 200.0};

MapLayout whole_canvas_layout() {
  MapLayout l;
  l.map_width = 400;
  l.map_height = 200;
  return l;
}

// A city label in the style of the national maps: dot, dark text, white halo.
overlay::ProjectedPlaceLabelOverlay city(std::optional<std::string> text, double x, double y, std::uint8_t anchor) {
  overlay::ProjectedPlaceLabelOverlay l;
  l.text = std::move(text);
  l.x = x;
  l.y = y;
  l.marker_radius_px = 3;
  l.marker_fill = {30, 30, 30, 255};
  l.marker_outline = {255, 255, 255, 255};
  l.marker_outline_width_px = 1;
  l.text_color = {20, 20, 20, 255};
  l.halo_color = {255, 255, 255, 235};
  l.halo_width_px = 2;
  l.text_size_step = 1;
  l.offset_x_px = 4;
  l.offset_y_px = 4;
  l.anchor = anchor;
  return l;
}

struct Drawn {
  Canvas canvas;
  std::vector<DrawnPlaceLabel> labels;
};

Drawn draw(const std::vector<overlay::ProjectedPlaceLabelOverlay>& labels) {
  Drawn d{Canvas(400, 200, kPaper), {}};
  d.labels = draw_projected_place_labels(d.canvas, whole_canvas_layout(), kExtent, labels, nullptr, std::nullopt);
  return d;
}

// Each label drawn by a call of its own (nothing to collide with).
Canvas one_by_one(const std::vector<overlay::ProjectedPlaceLabelOverlay>& labels) {
  Canvas c(400, 200, kPaper);
  for (const auto& label : labels) {
    draw_projected_place_labels(c, whole_canvas_layout(), kExtent, std::vector{label}, nullptr, std::nullopt);
  }
  return c;
}

std::vector<std::size_t> indices(const std::vector<DrawnPlaceLabel>& drawn) {
  std::vector<std::size_t> out;
  for (const auto& d : drawn) out.push_back(d.index);
  return out;
}

void expect_boxes_apart(const std::vector<DrawnPlaceLabel>& drawn) {
  for (std::size_t i = 0; i < drawn.size(); ++i)
    for (std::size_t j = i + 1; j < drawn.size(); ++j) {
      if (drawn[i].text_box && drawn[j].text_box) {
        EXPECT_FALSE(label_boxes_overlap(*drawn[i].text_box, *drawn[j].text_box))
            << "labels " << drawn[i].index << " and " << drawn[j].index;
      }
    }
}

// Two neighbouring cities whose names face each other (the CONUS map's Wichita below right of
// its dot, Springfield above left of its own, 60 pixels east): the names would be written over
// each other, so the second is left out; a third city far away is drawn.
TEST(PlaceLabelCollisions, ALabelOverAnEarlierOneIsLeftOutWhole) {
  const std::vector<overlay::ProjectedPlaceLabelOverlay> labels = {city("Wichita, KS", 150.0, 100.0, 8),
                                                                   city("Springfield, MO", 210.0, 96.0, 5),
                                                                   city("Denver, CO", 40.0, 170.0, 8)};
  const Drawn d = draw(labels);
  EXPECT_EQ(indices(d.labels), (std::vector<std::size_t>{0, 2}));
  expect_boxes_apart(d.labels);
  // Without the left-out label: the same pixels as the other two drawn one by one.
  EXPECT_EQ(d.canvas.rgba, one_by_one({labels[0], labels[2]}).rgba);
  // The two names alone do overlap: drawn one by one they share pixels.
  const Drawn wichita = draw({labels[0]});
  const Drawn springfield = draw({labels[1]});
  ASSERT_EQ(wichita.labels.size(), 1u);
  ASSERT_EQ(springfield.labels.size(), 1u);
  EXPECT_TRUE(label_boxes_overlap(*wichita.labels[0].text_box, *springfield.labels[0].text_box));

  // The list's order decides which name stays.
  const Drawn reversed = draw({labels[1], labels[0], labels[2]});
  EXPECT_EQ(indices(reversed.labels), (std::vector<std::size_t>{0, 2}));
}

// Names apart are all drawn, pixel for pixel as one by one; a dot without a text takes no room
// and is never left out, even under a name.
TEST(PlaceLabelCollisions, LabelsApartAndDotsAreDrawnAsOneByOne) {
  const std::vector<overlay::ProjectedPlaceLabelOverlay> labels = {
      city("Omaha, NE", 60.0, 150.0, 8), city("Little Rock, AR", 250.0, 60.0, 6), city(std::nullopt, 70.0, 140.0, 0),
      city("   ", 300.0, 150.0, 0), city("Jackson, MS", 300.0, 150.0, 8)};
  const Drawn d = draw(labels);
  EXPECT_EQ(indices(d.labels), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(d.labels[2].text_box.has_value());
  EXPECT_FALSE(d.labels[3].text_box.has_value());
  expect_boxes_apart(d.labels);
  EXPECT_EQ(d.canvas.rgba, one_by_one(labels).rgba);
}

// A label whose dot lies outside the map is not drawn and takes no room.
TEST(PlaceLabelCollisions, ALabelOffTheMapTakesNoRoom) {
  const std::vector<overlay::ProjectedPlaceLabelOverlay> labels = {city("Far Away", 900.0, 100.0, 8),
                                                                   city("Wichita, KS", 150.0, 100.0, 8)};
  const Drawn d = draw(labels);
  EXPECT_EQ(indices(d.labels), (std::vector<std::size_t>{1}));
}

// Contour value labels are on the map before the place labels: a name that would cover one is
// left out whole, and a value label elsewhere changes no pixel.
TEST(PlaceLabelCollisions, ANameOverAContourValueLabelIsLeftOut) {
  const std::vector<overlay::ProjectedPlaceLabelOverlay> labels = {city("Wichita, KS", 150.0, 100.0, 8),
                                                                   city("Denver, CO", 40.0, 170.0, 8)};
  const Drawn alone = draw(labels);
  ASSERT_EQ(indices(alone.labels), (std::vector<std::size_t>{0, 1}));
  const LabelBox wichita = *alone.labels[0].text_box;
  const LabelBox value_label{wichita.x0 + 10, wichita.x0 + 40, wichita.y0 - 4, wichita.y1 + 4};

  Canvas canvas(400, 200, kPaper);
  const std::vector<LabelBox> taken = {value_label};
  const auto drawn =
      draw_projected_place_labels(canvas, whole_canvas_layout(), kExtent, labels, nullptr, std::nullopt, {}, taken);
  EXPECT_EQ(indices(drawn), (std::vector<std::size_t>{1}));
  EXPECT_EQ(canvas.rgba, one_by_one({labels[1]}).rgba);

  Canvas apart(400, 200, kPaper);
  const std::vector<LabelBox> far = {{300, 340, 10, 30}};
  const auto all =
      draw_projected_place_labels(apart, whole_canvas_layout(), kExtent, labels, nullptr, std::nullopt, {}, far);
  EXPECT_EQ(indices(all), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(apart.rgba, alone.canvas.rgba);
}

// A lesser tier never keeps out a more prominent name: the labels are drawn tier by tier, so
// a secondary name first in the list yields to the major name it would cover.
TEST(PlaceLabelCollisions, ALesserTierYieldsToAMoreProminentName) {
  auto secondary = city("Springfield, MO", 210.0, 96.0, 5);
  secondary.emphasis = 1;
  const std::vector<overlay::ProjectedPlaceLabelOverlay> labels = {secondary, city("Wichita, KS", 150.0, 100.0, 8)};
  const Drawn d = draw(labels);
  EXPECT_EQ(indices(d.labels), (std::vector<std::size_t>{1}));
}

// A high or low is on the map before the place labels: a name that would cover the letter or
// its value ("Sioux Falls" over the L) is left out whole, as over a contour value.
TEST(PlaceLabelCollisions, ANameOverAHighOrLowIsLeftOut) {
  const std::vector<overlay::ProjectedPlaceLabelOverlay> labels = {city("Sioux Falls, SD", 150.0, 100.0, 8),
                                                                   city("Denver, CO", 40.0, 170.0, 8)};
  Canvas marks(400, 200, kPaper);
  const LabelBox low = draw_extrema_marker(marks, 1, "L", 170, 112, kLowMarkerColor, 1004.1);
  const Drawn alone = draw(labels);
  ASSERT_EQ(indices(alone.labels), (std::vector<std::size_t>{0, 1}));
  ASSERT_TRUE(label_boxes_overlap(*alone.labels[0].text_box, low)) << "the name would cover the mark";
  Canvas canvas(400, 200, kPaper);
  const std::vector<LabelBox> taken = {low};
  const auto drawn =
      draw_projected_place_labels(canvas, whole_canvas_layout(), kExtent, labels, nullptr, std::nullopt, {}, taken);
  EXPECT_EQ(indices(drawn), (std::vector<std::size_t>{1}));
  for (const DrawnPlaceLabel& d : drawn) EXPECT_FALSE(label_boxes_overlap(*d.text_box, low));
}

// Every name stays legible whatever its tier: the least tier with a faint grey and no halo of
// its own is drawn at alpha 230 or more over a white halo of 2 pixels.
TEST(PlaceLabelCollisions, EveryNameKeepsAHaloAndFullInk) {
  auto faint = city("Cedar Rapids", 200.0, 100.0, 0);
  faint.marker_radius_px = 0;
  faint.text_color = {82, 92, 103, 180};
  faint.halo_color = {0, 0, 0, 0};
  faint.halo_width_px = 0;
  faint.emphasis = 2;
  const Rgba dark{40, 40, 40, 255};
  Canvas c(400, 200, dark);
  const auto drawn =
      draw_projected_place_labels(c, whole_canvas_layout(), kExtent, std::vector{faint}, nullptr, std::nullopt);
  ASSERT_EQ(drawn.size(), 1u);
  const LabelBox box = *drawn[0].text_box;
  // The box holds the 2-pixel halo around the text; the halo is near white over the dark map,
  // and the text's ink is as dark as alpha 230 of its colour makes it over that halo.
  std::size_t halo = 0;
  int darkest = 255;
  for (std::int32_t y = box.y0; y <= box.y1; ++y)
    for (std::int32_t x = box.x0; x <= box.x1; ++x) {
      const Rgba p = c.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      if (p.r >= 200) ++halo;
      darkest = std::min<int>(darkest, p.r);
    }
  EXPECT_GT(halo, 30u);
  EXPECT_LE(darkest, 82 + (255 - 82) * 25 / 255 + 8);
  // The halo reaches 2 pixels past the text's ink on every side.
  const std::int32_t width = box.x1 - box.x0 + 1;
  EXPECT_GE(width, static_cast<std::int32_t>(text::measure_text("Cedar Rapids", 1, false, 0.82f)) + 4);
}

}  // namespace
}  // namespace velmora_render

// The CONUS place labels drawn on a map of the main job's size: the selection spaces the cities
// in kilometres, and the drawing leaves out a name that would be written over one drawn before
// it (Wichita's name, below right of its dot, and Springfield's, above left of its own, face
// each other about 100 pixels apart).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "velmora_presentation/named_geometry.hpp"
#include "velmora_presentation/place_labels.hpp"
#include "velmora_render/geo/projection.hpp"
#include "velmora_render/layers/place_labels.hpp"

namespace vp = velmora_presentation;
namespace vr = velmora_render;

namespace {

// The map area of a 1400 x 1100 canvas with the colour bar and title.
vr::MapLayout main_job_layout() {
  vr::MapLayout l;
  l.map_x = 12;
  l.map_y = 60;
  l.map_width = 1294;
  l.map_height = 1029;
  return l;
}

// The box's edges projected, widened to the map's aspect ratio.
vr::FrameExtent frame_of(const vr::ProjectionProjector& projector, const vr::GeographicBounds& b, double aspect) {
  vr::FrameExtent f{1e300, -1e300, 1e300, -1e300};
  for (int i = 0; i <= 100; ++i) {
    const double t = i / 100.0;
    for (const auto& [lat, lon] :
         {std::pair{b.south, b.west + t * (b.east - b.west)}, std::pair{b.north, b.west + t * (b.east - b.west)},
          std::pair{b.south + t * (b.north - b.south), b.west}, std::pair{b.south + t * (b.north - b.south), b.east}}) {
      const vr::ProjectedXY p = projector.project(lat, lon);
      f.x_min = std::min(f.x_min, p.x);
      f.x_max = std::max(f.x_max, p.x);
      f.y_min = std::min(f.y_min, p.y);
      f.y_max = std::max(f.y_max, p.y);
    }
  }
  const double w = f.x_max - f.x_min;
  const double h = f.y_max - f.y_min;
  if (w / h < aspect) {
    const double grow = (aspect * h - w) / 2.0;
    f.x_min -= grow;
    f.x_max += grow;
  } else {
    const double grow = (w / aspect - h) / 2.0;
    f.y_min -= grow;
    f.y_max += grow;
  }
  return f;
}

TEST(PlaceLabelDrawing, ConusNamesOnTheMainJobsMapNeverOverlap) {
  const auto asset = vp::find_built_in_named_geometry("conus");
  ASSERT_TRUE(asset.has_value());
  const vr::GeographicBounds bounds = *asset->bounds();
  const vp::DomainSpec conus{"conus", bounds.west, bounds.east, bounds.south, bounds.north};
  const vr::MapLayout layout = main_job_layout();
  const vr::ProjectionProjector projector = vr::LambertConformal::make(27.75, 46.75, -96.5, 39.0);
  const vr::FrameExtent frame = frame_of(projector, bounds, 1294.0 / 1029.0);
  vr::MapRenderRequest request;
  request.projected_domain = vr::ProjectedDomain{projector, {}, {}, frame};
  vp::apply_place_label_overlay_with_density_styling(request, {{}, vp::PlaceLabelDensity::MajorAux}, conus);
  const auto& labels = request.projected_place_labels;
  ASSERT_FALSE(labels.empty());

  vr::Canvas canvas(1400, 1100, {255, 255, 255, 255});
  const auto drawn = vr::draw_projected_place_labels(canvas, layout, frame, labels, nullptr, std::nullopt);
  // Each label alone: where its name would go.
  std::vector<std::optional<vr::LabelBox>> alone(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    vr::Canvas scratch(1400, 1100);
    const auto one =
        vr::draw_projected_place_labels(scratch, layout, frame, std::vector{labels[i]}, nullptr, std::nullopt);
    if (!one.empty()) alone[i] = one.front().text_box;
  }
  const auto is_drawn = [&](std::size_t i) {
    return std::any_of(drawn.begin(), drawn.end(), [&](const vr::DrawnPlaceLabel& d) { return d.index == i; });
  };
  std::size_t left_out = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (is_drawn(i) || !alone[i]) continue;
    ++left_out;
    // Left out only for a name drawn before it (tier by tier, list order within a tier) that its
    // own would cover.
    const auto before = [&](std::size_t a, std::size_t b) {
      const auto tier = [&](std::size_t k) { return std::min<int>(labels[k].emphasis, 2); };
      return tier(a) != tier(b) ? tier(a) < tier(b) : a < b;
    };
    const bool covers_earlier = std::any_of(drawn.begin(), drawn.end(), [&](const vr::DrawnPlaceLabel& d) {
      return before(d.index, i) && d.text_box && vr::label_boxes_overlap(*d.text_box, *alone[i]);
    });
    EXPECT_TRUE(covers_earlier) << *labels[i].text;
  }
  for (std::size_t a = 0; a < drawn.size(); ++a)
    for (std::size_t b = a + 1; b < drawn.size(); ++b) {
      if (drawn[a].text_box && drawn[b].text_box) {
        EXPECT_FALSE(vr::label_boxes_overlap(*drawn[a].text_box, *drawn[b].text_box))
            << *labels[drawn[a].index].text << " / " << *labels[drawn[b].index].text;
      }
    }

  // Wichita keeps its name. Springfield, Missouri (a secondary city), whose name would cover
  // Wichita's, is no longer chosen at all: a secondary city never crowds a major one.
  const auto index_of = [&](const std::string& text) {
    const auto it = std::find_if(labels.begin(), labels.end(), [&](const auto& l) { return l.text == text; });
    return static_cast<std::size_t>(it - labels.begin());
  };
  const std::size_t wichita = index_of("Wichita, KS");
  ASSERT_LT(wichita, labels.size());
  EXPECT_TRUE(is_drawn(wichita));
  EXPECT_EQ(index_of("Springfield, MO"), labels.size());
  // Drawing still leaves out at least one name that would cover an earlier one.
  EXPECT_GE(left_out, 1u);
}

}  // namespace

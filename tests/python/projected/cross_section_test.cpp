// Cross-section requests: the reader's form rules (defaults, null rules, array forms), the
// normalisation's rules in their order, the report's text, and the path metrics.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "spec_support.hpp"
#include "velmora_core/json.hpp"
#include "velmora_projected/cross_section.hpp"
#include "velmora_projected/spec_text.hpp"

namespace {

namespace json = velmora_core::json;
using projected_test::outcome;
using velmora_projected::CrossSectionRequestSpec;
using velmora_projected::CrossSectionVerticalCoordinate;

// Only the path ends and field.product_key are given. Every other member takes its default, which
// the first test checks and the later tests start from.
constexpr const char* kMinimal =
    R"({"path": {"start": {"lat": 0, "lon": 0}, "end": {"lat": 0, "lon": 1}}, "field": {"product_key": "temperature"}})";

// On a failed parse this records the failure and returns a default spec. A broken minimal request
// then fails the test instead of dereferencing an empty result.
CrossSectionRequestSpec minimal() {
  auto spec = velmora_projected::parse_cross_section_request(kMinimal);
  EXPECT_TRUE(spec) << outcome(spec);
  return spec ? *spec : CrossSectionRequestSpec{};
}

// After parsing alone, sample_count is still unset. The value 200 appears only in the normalised
// report further down.
TEST(CrossSectionReader, TheSmallestRequestAndItsDefaults) {
  const auto spec = minimal();
  EXPECT_EQ(spec.path.end.lon, 1.0);
  EXPECT_FALSE(spec.path.start.label);
  EXPECT_FALSE(spec.path.sample_count);
  EXPECT_EQ(spec.field.product_key, "temperature");
  EXPECT_FALSE(spec.field.scale);
  EXPECT_TRUE(spec.contours.empty());
  EXPECT_FALSE(spec.overlay);
  EXPECT_FALSE(spec.wind);
  EXPECT_EQ(spec.axis, velmora_projected::CrossSectionAxisSpec{});
  EXPECT_EQ(spec.axis.coordinate, CrossSectionVerticalCoordinate::Pressure);
  EXPECT_EQ(spec.render, velmora_projected::CrossSectionRenderSpec{});
}

TEST(CrossSectionReader, FormsThatReadLikeTheirTwins) {
  // Each pair must parse to equal specs. Arrays stand for structs in member order, with a trailing
  // null allowed for the optional label. An explicit null equals an absent optional, and empty
  // objects and arrays give defaults. Unknown members such as note are ignored, and a coordinate
  // may be a one-key object whose value is null.
  const std::pair<const char*, const char*> twins[] = {
      {R"({"path": {"start": [0, 0], "end": [0, 1, null]}, "field": ["temperature"]})", kMinimal},
      {R"([[{"lat": 0, "lon": 0}, {"lat": 0, "lon": 1}], {"product_key": "temperature"}])", kMinimal},
      {R"({"path": {"start": {"lat": 0, "lon": 0}, "end": {"lat": 0, "lon": 1}}, "field": {"product_key": "temperature"},
          "overlay": null, "wind": null, "axis": {}, "render": {}, "contours": [], "note": {"x": [1, 2]}})",
       kMinimal},
      {R"({"path": {"start": {"lat": 0, "lon": 0}, "end": {"lat": 0, "lon": 1}}, "field": {"product_key": "temperature"},
          "axis": {"coordinate": {"pressure": null}, "top": null}, "render": []})",
       kMinimal},
  };
  for (const auto& [text, twin] : twins) {
    auto a = velmora_projected::parse_cross_section_request(text);
    auto b = velmora_projected::parse_cross_section_request(twin);
    ASSERT_TRUE(a) << text << ": " << outcome(a);
    ASSERT_TRUE(b);
    // The whole spec is compared, so any member read differently from its twin fails here.
    EXPECT_EQ(*a, *b) << text;
  }
}

TEST(CrossSectionReader, EveryMemberRead) {
  // The reader accepts values that normalisation later refuses, such as sample_count 1,
  // vertical_scale -1 and empty contour levels. Reading checks form, not range.
  auto spec = velmora_projected::parse_cross_section_request(R"({
    "path": {"start": {"lat": 45, "lon": -100, "label": "A"}, "end": {"lat": 40.5, "lon": -90}, "sample_count": 1},
    "field": {"product_key": " x ", "field_units": "K", "scale": {"kind": "palette", "palette": "temperature", "levels": [250]}},
    "contours": [{"product_key": "z", "levels": []}, ["w", [1, 2], "m/s", [[0, 0, 0, 255], 1, false, false]]],
    "overlay": {"product_key": "rh", "scale": ["discrete", [0, 1], [[1, 2, 3, 4]], "Min", 0.5]},
    "wind": {"u_product_key": "u", "v_product_key": "v", "style": [1, 2, [0, 0, 0, 255], 1, 20]},
    "axis": {"coordinate": {"altitude": null}, "top": 500, "bottom": 1000, "units": "ft", "vertical_scale": -1},
    "render": {"output_path": "x.png", "width": 0, "height": 10, "subtitle_right": ""}})");
  ASSERT_TRUE(spec) << outcome(spec);
  EXPECT_EQ(spec->path.start.label, "A");
  EXPECT_EQ(spec->path.sample_count, 1u);
  // The key keeps its surrounding spaces, and the 'spaced field key kept' rule case shows
  // normalisation keeps them too.
  EXPECT_EQ(spec->field.product_key, " x ");
  ASSERT_EQ(spec->contours.size(), 2u);
  EXPECT_TRUE(spec->contours[0].levels.empty());
  // The second contour uses the array form: key, levels, units, then a style array of colour,
  // width and two flags.
  ASSERT_TRUE(spec->contours[1].style);
  EXPECT_EQ(spec->contours[1].field_units, "m/s");
  ASSERT_TRUE(spec->overlay);
  // In the array form of a discrete scale, the elements are kind, levels, colours, extend and
  // mask_below, so 0.5 lands in mask_below.
  EXPECT_EQ(spec->overlay->scale.mask_below(), 0.5);
  ASSERT_TRUE(spec->wind && spec->wind->style);
  // Wind style arrays run stride_x, stride_y, colour, width, length_px, so the final 20 becomes
  // length_px, as the report further down confirms.
  EXPECT_EQ(spec->wind->style->length_px, 20.0);
  EXPECT_EQ(spec->axis.coordinate, CrossSectionVerticalCoordinate::Altitude);
  EXPECT_EQ(spec->axis.vertical_scale, -1.0);
  // A zero width passes the reader, and normalisation keeps it as well.
  EXPECT_EQ(spec->render.width, 0u);
  EXPECT_EQ(spec->render.subtitle_right, "");
  EXPECT_FALSE(spec->render.title);
}

TEST(CrossSectionReader, Refusals) {
  const std::string path = R"({"start": {"lat": 0, "lon": 0}, "end": {"lat": 0, "lon": 1}})";
  const std::string field = R"({"product_key": "t"})";
  // Builds a request with a valid path and field, then appends extra members before the closing
  // brace, so each case varies one member.
  auto request = [&](const std::string& extra) {
    return R"({"path": )" + path + R"(, "field": )" + field + extra + "}";
  };
  // Messages name the member where reading failed, while top-level failures carry no member.
  // request() already holds field, so appending another one is a duplicate. The array form expects
  // 7 elements, so an eighth gives trailing characters.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"path": {"start": {"lat": 0, "lon": 0}, "end": {"lat": 0, "lon": 1}}})", "missing field `field`"},
      {"{}", "missing field `path`"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \t", "EOF while parsing a value at line 1 column 2"},
      {"5", "invalid type: integer `5`, expected struct CrossSectionRequestSpec"},
      {request(R"(, "contours": null)"), "invalid type: null, expected a sequence in member 'contours'"},
      {request(R"(, "contours": {})"), "invalid type: map, expected a sequence in member 'contours'"},
      {request(R"(, "axis": null)"), "invalid type: null, expected struct CrossSectionAxisSpec in member 'axis'"},
      {request(R"(, "render": null)"), "invalid type: null, expected struct CrossSectionRenderSpec in member 'render'"},
      {request(R"(, "field": {"product_key": "u"})"), "duplicate field `field`"},
      {R"({"path": {"start": {"lat": 0, "lon": 0, "lat": 0}}})", "duplicate field `lat` in member 'path.start'"},
      {request(R"(, "unknown": [1,])"), "trailing comma at line 1 column 117"},
      {"[" + path + "]", "invalid length 1, expected struct CrossSectionRequestSpec with 7 elements"},
      {"[" + path + ", " + field + ", [], null, null, {}, {}, 1]", "trailing characters"},
      {R"({"path": {"start": [45.0], "end": [0, 0]}})",
       "invalid length 1, expected struct CrossSectionPointSpec with 3 elements in member 'path.start'"},
      {R"({"path": {"start": {"lat": "45", "lon": 0}}})", "path.start.lat must be a number, got \"45\""},
      {R"({"path": {"start": {"lat": 0, "lon": 0}, "end": {"lat": 0, "lon": 1}, "sample_count": 2.5}})",
       "path.sample_count must be a whole number from 0, got 2.5"},
      {request(R"(, "axis": {"coordinate": "Height"})"),
       "unknown variant `Height`, expected one of `pressure`, `height`, `altitude` in member 'axis.coordinate'"},
      {request(R"(, "axis": {"coordinate": null})"),
       "invalid type: null, expected variant identifier in member 'axis.coordinate'"},
      {request(R"(, "axis": {"coordinate": {"height": 1}})"),
       "invalid type: integer `1`, expected unit variant in member 'axis.coordinate'"},
      {request(R"(, "render": {"width": 2.5})"), "render.width must be a whole number from 0, got 2.5"},
      {request(R"(, "render": {"width": -1})"), "render.width must be a whole number from 0, got -1"},
      {request(R"(, "contours": [{"product_key": "z", "levels": null}])"),
       "invalid type: null, expected a sequence in member 'contours[0].levels'"},
      {request(R"(, "contours": [{"levels": [1]}])"), "missing field `product_key` in member 'contours[0]'"},
      {request(R"(, "overlay": {"product_key": "o", "scale": null})"),
       "invalid type: null, expected internally tagged enum ScaleSpec in member 'overlay.scale'"},
      {request(R"(, "overlay": {"product_key": "o"})"), "missing field `scale` in member 'overlay'"},
      {request(R"(, "overlay": {"product_key": "o", "scale": {"kind": "discrete"}})"),
       "missing field `levels` in member 'overlay.scale'"},
      {request(R"(, "wind": {"u_product_key": "u"})"), "missing field `v_product_key` in member 'wind'"},
      {request(R"(, "wind": {"u_product_key": "u", "v_product_key": "v", "style": "barbs"})"),
       "invalid type: string \"barbs\", expected struct WindBarbStyle in member 'wind.style'"},
      {request(R"(, "wind": {"u_product_key": "u", "v_product_key": "v", "style": [0, 1, [0, 0, 0, 255], 1, 20]})"),
       "wind.style.stride_x must be a whole number from 1, got 0"},
      {request("") + " x", "trailing characters at line 1 column 103"},
  };
  // Every refusal carries the same prefix, so the cases list only the part after the colon.
  for (const auto& [text, message] : cases)
    EXPECT_EQ(outcome(velmora_projected::parse_cross_section_request(text)),
              "Invalid cross-section request spec: " + message)
        << text;
}

// ---- Normalisation ------------------------------------------------------------------------

struct RuleCase {
  const char* name;
  // Changes a fresh copy of the minimal request, so cases never affect each other.
  std::function<void(CrossSectionRequestSpec&)> change;
  const char* message;  // nullptr: accepted
};

// Each case applies one change and expects the first rule that fails, or 'ok'. The combined cases
// at the end settle precedence: coordinate ranges, then keys, then sample_count, vertical_scale
// and axis order.
TEST(CrossSectionNormalise, RulesInTheirOrder) {
  using C = CrossSectionRequestSpec;
  // The blank-key case includes U+3000, an ideographic space, so blankness is judged on more than
  // ASCII whitespace.
  const RuleCase cases[] = {
      {"start latitude above 90", [](C& r) { r.path.start.lat = std::nextafter(90.0, 91.0); },
       "path.start.lat must be between -90 and 90 degrees"},
      {"start latitude NaN", [](C& r) { r.path.start.lat = std::nan(""); },
       "path.start.lat must be between -90 and 90 degrees"},
      {"start longitude beyond -180", [](C& r) { r.path.start.lon = -180.5; },
       "path.start.lon must be between -180 and 180 degrees"},
      {"end latitude below -90", [](C& r) { r.path.end.lat = -91; }, "path.end.lat must be between -90 and 90 degrees"},
      {"end longitude 181", [](C& r) { r.path.end.lon = 181; }, "path.end.lon must be between -180 and 180 degrees"},
      {"bounds are inclusive",
       [](C& r) {
         // Latitude 90 and longitude -180 pass together, so both range checks include their ends.
         r.path.start = {90, -180, {}};
       },
       nullptr},
      {"points closer than 1e-9 degrees",
       [](C& r) {
         r.path.start = {45, -100, {}};
         // The two points lie 5e-10 degrees apart, under the 1e-9 threshold, so they count as one
         // point.
         r.path.end = {45 + 5e-10, -100, {}};
       },
       "path.start and path.end must describe two distinct points"},
      {"180 and -180 are two points",
       [](C& r) {
         r.path.start = {45, 180, {}};
         // The distinctness check does not fold 180 onto -180, even though the metrics give these
         // two ends a distance of zero.
         r.path.end = {45, -180, {}};
       },
       nullptr},
      {"blank field key", [](C& r) { r.field.product_key = " \t\u3000"; }, "field.product_key must not be empty"},
      {"spaced field key kept", [](C& r) { r.field.product_key = " x "; }, nullptr},
      {"blank second contour key",
       [](C& r) {
         // The first contour is valid, so the message indexes the second as contours[1].
         r.contours = {{"a", {1}, {}, {}}, {"\n", {1}, {}, {}}};
       },
       "contours[1].product_key must not be empty"},
      {"second contour without levels",
       [](C& r) {
         // Empty levels pass the reader but fail here.
         r.contours = {{"a", {1}, {}, {}}, {"b", {}, {}, {}}};
       },
       "contours[1].levels must not be empty"},
      {"blank overlay key",
       [](C& r) {
         r.overlay = velmora_projected::CrossSectionOverlayFieldSpec{"", {}, {}};
       },
       "overlay.product_key must not be empty"},
      {"blank wind u key",
       [](C& r) {
         // Both wind keys are blank, but only u is named, because u is checked first.
         r.wind = velmora_projected::CrossSectionWindSpec{" ", "", {}, {}};
       },
       "wind.u_product_key must not be empty"},
      {"blank wind v key",
       [](C& r) {
         r.wind = velmora_projected::CrossSectionWindSpec{"u", " ", {}, {}};
       },
       "wind.v_product_key must not be empty"},
      {"one sample", [](C& r) { r.path.sample_count = 1; }, "path.sample_count must be at least 2"},
      {"two samples", [](C& r) { r.path.sample_count = 2; }, nullptr},
      {"vertical scale 0", [](C& r) { r.axis.vertical_scale = 0.0; }, "axis.vertical_scale must be greater than zero"},
      {"vertical scale -1", [](C& r) { r.axis.vertical_scale = -1.0; },
       "axis.vertical_scale must be greater than zero"},
      {"pressure top equal to bottom",
       [](C& r) {
         // Pressure needs top strictly below bottom, so equal limits fail. In the next case the
         // bottom is unset and is compared at its default of 1000, so top 1013 fails.
         r.axis.top = 1000.0;
         r.axis.bottom = 1000.0;
       },
       "pressure cross-sections require axis.top < axis.bottom"},
      {"pressure top below the default bottom", [](C& r) { r.axis.top = 1013.0; },
       "pressure cross-sections require axis.top < axis.bottom"},
      {"height limits upside down",
       [](C& r) {
         // Height and altitude reverse the order: top must exceed bottom.
         r.axis.coordinate = CrossSectionVerticalCoordinate::Height;
         r.axis.top = 500.0;
         r.axis.bottom = 1000.0;
       },
       "height/altitude cross-sections require axis.top > axis.bottom"},
      {"altitude bottom above the default top",
       [](C& r) {
         r.axis.coordinate = CrossSectionVerticalCoordinate::Altitude;
         // Only bottom is set, so it is compared with the default top, and 12000 does not lie
         // below it.
         r.axis.bottom = 12000.0;
       },
       "height/altitude cross-sections require axis.top > axis.bottom"},
      {"zero width kept", [](C& r) { r.render.width = 0; }, nullptr},
      // Several faults: only the first in rule order.
      {"bad end latitude and a blank key",
       [](C& r) {
         // There are three faults here. Path ranges are checked first, so the latitude message
         // wins over the blank key and the zero sample_count.
         r.field.product_key = "";
         r.path.end.lat = 100;
         r.path.sample_count = 0;
       },
       "path.end.lat must be between -90 and 90 degrees"},
      {"blank key and one sample",
       [](C& r) {
         r.path.sample_count = 1;
         r.axis.vertical_scale = 0.0;
         // Contour keys are checked before sample_count and vertical_scale, so the blank key is
         // reported.
         r.contours = {{"", {}, {}, {}}};
       },
       "contours[0].product_key must not be empty"},
      {"one sample and a bad axis",
       [](C& r) {
         r.path.sample_count = 1;
         // sample_count is checked before vertical_scale.
         r.axis.vertical_scale = 0.0;
       },
       "path.sample_count must be at least 2"},
      {"vertical scale before axis order",
       [](C& r) {
         r.axis.vertical_scale = 0.0;
         // Top 2000 against the default bottom 1000 breaks pressure order, yet vertical_scale is
         // reported first.
         r.axis.top = 2000.0;
       },
       "axis.vertical_scale must be greater than zero"},
  };
  for (const auto& c : cases) {
    auto request = minimal();
    c.change(request);
    auto report = velmora_projected::normalize_cross_section_request(request);
    // outcome yields 'ok' for an accepted request, which a null message stands for.
    EXPECT_EQ(outcome(report), c.message ? c.message : "ok") << c.name;
  }
}

TEST(CrossSectionNormalise, DefaultsByCoordinateAndKeptValues) {
  auto request = minimal();
  request.axis.coordinate = CrossSectionVerticalCoordinate::Height;
  // Axis defaults depend on the coordinate. Height gets top 12000, bottom 0 and units m, while
  // pressure gets 100, 1000 and hPa.
  auto height = velmora_projected::normalize_cross_section_request(request);
  ASSERT_TRUE(height) << outcome(height);
  EXPECT_EQ(height->request.axis.top, 12000.0);
  EXPECT_EQ(height->request.axis.bottom, 0.0);
  EXPECT_EQ(height->request.axis.units, "m");
  EXPECT_EQ(height->request.axis.vertical_scale, 1.0);

  request = minimal();
  request.axis.units = "m";  // kept, though the axis is in pressure
  request.axis.vertical_scale = 2.5;
  // The explicit zero height stays zero, and the width comes out as 1400.
  request.render.height = 0;
  request.path.sample_count = 7;
  auto kept = velmora_projected::normalize_cross_section_request(request);
  ASSERT_TRUE(kept) << outcome(kept);
  EXPECT_EQ(kept->request.axis.units, "m");
  EXPECT_EQ(kept->request.axis.top, 100.0);
  EXPECT_EQ(kept->request.axis.bottom, 1000.0);
  EXPECT_EQ(kept->request.axis.vertical_scale, 2.5);
  EXPECT_EQ(kept->request.render.width, 1400u);
  EXPECT_EQ(kept->request.render.height, 0u);
  EXPECT_EQ(kept->request.path.sample_count, 7u);
  // path_metrics repeats the sample count of the normalised path.
  EXPECT_EQ(kept->path_metrics.sample_count, 7u);
}

TEST(CrossSectionReport, TheMinimalRequestsReport) {
  // In this report, sample_count is filled to 200 and the render size to 1400 by 900. The
  // distance, 111.177... km, is one degree of longitude on the 6370 km sphere, and a due-east
  // start gives a bearing of 90.
  auto report = velmora_projected::normalize_cross_section_request(minimal());
  ASSERT_TRUE(report) << outcome(report);
  // Whole floats are written as 0.0 and 1.0, and absent optionals are written as null.
  auto text = velmora_projected::serialize_pretty(*report);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "kind": "cross_section_request",
  "schema_version": 1,
  "status": "validated_only",
  "request": {
    "path": {
      "start": {
        "lat": 0.0,
        "lon": 0.0,
        "label": null
      },
      "end": {
        "lat": 0.0,
        "lon": 1.0,
        "label": null
      },
      "sample_count": 200
    },
    "field": {
      "product_key": "temperature",
      "field_units": null,
      "scale": null
    },
    "contours": [],
    "overlay": null,
    "wind": null,
    "axis": {
      "coordinate": "pressure",
      "top": 100.0,
      "bottom": 1000.0,
      "units": "hPa",
      "vertical_scale": 1.0
    },
    "render": {
      "output_path": null,
      "width": 1400,
      "height": 900,
      "title": null,
      "subtitle_left": null,
      "subtitle_center": null,
      "subtitle_right": null
    }
  },
  "path_metrics": {
    "sample_count": 200,
    "great_circle_km": 111.17747335203879,
    "initial_bearing_deg": 90.0
  }
})");
}

TEST(CrossSectionReport, ScalesAndStylesWrittenInPlaceAndReadBack) {
  // The label holds an escaped quote and a non-ASCII letter, both of which the report must write
  // back unchanged.
  auto request = velmora_projected::parse_cross_section_request(R"({
    "path": {"start": [45, -100, "A \"west\" é"], "end": [40, -90], "sample_count": 50},
    "field": {"product_key": "t", "field_units": "K", "scale": {"kind": "palette", "palette": "cape", "levels": [0, 250]}},
    "contours": [{"product_key": "z", "levels": [540, 546.5],
                  "style": {"color": [0, 0, 0, 255], "width": 2, "labels": true, "show_extrema": false, "major_every": 2}}],
    "overlay": {"product_key": "rh", "scale": ["discrete", [0, 1], [[1, 2, 3, 4]], "Min", 0.5]},
    "wind": {"u_product_key": "u", "v_product_key": "v", "style": [1, 2, [0, 0, 0, 255], 1, 20]},
    "axis": {"coordinate": "height", "top": 10000},
    "render": {"output_path": "x.png", "title": "T"}})");
  ASSERT_TRUE(request) << outcome(request);
  auto report = velmora_projected::normalize_cross_section_request(*request);
  ASSERT_TRUE(report) << outcome(report);
  auto text = velmora_projected::serialize_pretty(*report);
  ASSERT_TRUE(text);
  // Array and partial forms come back as full objects with defaults filled in, such as extend
  // Both, pattern Solid and the null units. The height axis gains bottom 0 and units m.
  EXPECT_EQ(*text, R"({
  "kind": "cross_section_request",
  "schema_version": 1,
  "status": "validated_only",
  "request": {
    "path": {
      "start": {
        "lat": 45.0,
        "lon": -100.0,
        "label": "A \"west\" é"
      },
      "end": {
        "lat": 40.0,
        "lon": -90.0,
        "label": null
      },
      "sample_count": 50
    },
    "field": {
      "product_key": "t",
      "field_units": "K",
      "scale": {
        "kind": "palette",
        "palette": "cape",
        "levels": [
          0.0,
          250.0
        ],
        "extend": "Both",
        "mask_below": null
      }
    },
    "contours": [
      {
        "product_key": "z",
        "levels": [
          540.0,
          546.5
        ],
        "field_units": null,
        "style": {
          "color": {
            "r": 0,
            "g": 0,
            "b": 0,
            "a": 255
          },
          "width": 2,
          "labels": true,
          "show_extrema": false,
          "pattern": "Solid",
          "major_every": 2
        }
      }
    ],
    "overlay": {
      "product_key": "rh",
      "scale": {
        "kind": "discrete",
        "levels": [
          0.0,
          1.0
        ],
        "colors": [
          {
            "r": 1,
            "g": 2,
            "b": 3,
            "a": 4
          }
        ],
        "extend": "Min",
        "mask_below": 0.5
      },
      "field_units": null
    },
    "wind": {
      "u_product_key": "u",
      "v_product_key": "v",
      "field_units": null,
      "style": {
        "stride_x": 1,
        "stride_y": 2,
        "color": {
          "r": 0,
          "g": 0,
          "b": 0,
          "a": 255
        },
        "width": 1,
        "length_px": 20.0
      }
    },
    "axis": {
      "coordinate": "height",
      "top": 10000.0,
      "bottom": 0.0,
      "units": "m",
      "vertical_scale": 1.0
    },
    "render": {
      "output_path": "x.png",
      "width": 1400,
      "height": 900,
      "title": "T",
      "subtitle_left": null,
      "subtitle_center": null,
      "subtitle_right": null
    }
  },
  "path_metrics": {
    "sample_count": 50,
    "great_circle_km": 989.2502071292217,
    "initial_bearing_deg": 120.68205617643339
  }
})");
  // The normalised request, read back from the report, equals the request as normalised.
  auto value = json::parse(*text);
  ASSERT_TRUE(value);
  // The report's request member, compacted and read again, must equal the normalised request, so
  // the written form stays readable by the parser.
  auto back = velmora_projected::parse_cross_section_request(json::to_compact(*value->find("request")));
  ASSERT_TRUE(back) << outcome(back);
  EXPECT_EQ(*back, report->request);
}

// ---- Path metrics -------------------------------------------------------------------------

struct MetricCase {
  double lat1, lon1, lat2, lon2;
  double km;       // from Python's math with the haversine on the 6370 km sphere
  double bearing;  // likewise, degrees in [0, 360)
};

// Because the operations match in order, the comparisons use exact equality rather than a
// tolerance.
TEST(CrossSectionMetrics, AgreeWithPythonsMath) {
  // Reference values printed by Python's math module (double precision) evaluating, with
  // radians = degrees * 0.017453292519943295, dl = lambda2 - lambda1 (not wrapped):
  //   s1, s2 = sin((phi2 - phi1) / 2), sin(dl / 2)
  //   a = s1 * s1 + cos(phi1) * cos(phi2) * s2 * s2
  //   km = 2 * atan2(sqrt(a), sqrt(1 - a)) * 6370
  //   bearing = fmod(atan2(sin(dl) * cos(phi2), cos(phi1) * sin(phi2) - sin(phi1) * cos(phi2) * cos(dl))
  //                  * 57.29577951308232, 360), plus 360 when negative
  // The same operations in the same order: both agree to the bit.
  const MetricCase cases[] = {
      {0, 0, 0, 1, 111.17747335203879, 90.0},
      {0, 0, 1, 0, 111.17747335203879, 0.0},
      {0, 0, -1, 0, 111.17747335203879, 180.0},
      {0, 0, 0, -1, 111.17747335203879, 270.0},
      {39.1, -94.6, 41.9, -87.6, 668.3587037853226, 60.010412208735524},
      {-33.9, 151.2, 51.5, -0.1, 16992.050486901717, 319.09280266684084},
      {35, -100, 45, 120, 10248.94876929527, 332.9446953800853},
      {60, -150, 52, 175, 2316.580913389054, 263.0975103685012},
  };
  // The last two cases have longitude differences of 220 and 325 degrees. Left unwrapped, sin and
  // cos still give the short-way answer, such as a westward bearing of about 263.
  for (const auto& c : cases) {
    const double km = velmora_projected::haversine_distance_km(c.lat1, c.lon1, c.lat2, c.lon2);
    EXPECT_EQ(km, c.km) << c.lat1 << "," << c.lon1 << " -> " << c.lat2 << "," << c.lon2;
    EXPECT_EQ(velmora_projected::initial_bearing_deg(c.lat1, c.lon1, c.lat2, c.lon2), c.bearing)
        << c.lat1 << "," << c.lon1 << " -> " << c.lat2 << "," << c.lon2;
  }
  // One degree of arc on a 6370 km sphere is 6370 * pi / 180 km, about 111.177.
  EXPECT_DOUBLE_EQ(velmora_projected::haversine_distance_km(0, 0, 0, 1), 6370.0 * std::numbers::pi / 180.0);
}

TEST(CrossSectionMetrics, TheAntipodalPathIsHalfTheGreatCircle) {
  // Rounding carries the haversine term to 1.0000000000000002 here without the hold to [0, 1],
  // and the distance would be NaN (written null).
  const double km = velmora_projected::haversine_distance_km(8, -180, -8, 0);
  // The antipodal distance is half the circumference, 6370 * pi, about 20012 km.
  EXPECT_DOUBLE_EQ(km, 6370.0 * std::numbers::pi);
  auto request = minimal();
  request.path.start = {8, -180, {}};
  request.path.end = {-8, 0, {}};
  auto report = velmora_projected::normalize_cross_section_request(request);
  ASSERT_TRUE(report);
  EXPECT_DOUBLE_EQ(report->path_metrics.great_circle_km, 6370.0 * std::numbers::pi);
  // The normaliser must report the same clamped distance, and it gives a bearing of exactly 90 for
  // this antipodal pair.
  EXPECT_EQ(report->path_metrics.initial_bearing_deg, 90.0);
  // Ends at longitudes 180 and -180 are one place: no distance.
  EXPECT_NEAR(velmora_projected::haversine_distance_km(45, 180, 45, -180), 0.0, 1e-9);
}

}  // namespace

// The native sequence request: the relaxed date-time reader, reading the record (keys, aliases,
// duplicates, value forms, the array form), the crop box and the defaults as tables, and the
// report text of a run, with the run faked so that each case shows what the run would be given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "native_sequence_request.hpp"
#include "render_maps.hpp"

namespace {

using namespace velmora_python;
namespace vs = velmora_satellite;
namespace ns = velmora_satellite::native_sequence;
using velmora_core::UtcTime;

// ---- Relaxed date-times -------------------------------------------------------------------------

struct TimeCase {
  const char* text;
  const char* utc;    // RFC 3339 of the result
  const char* error;  // else the reader's message
};

// Google Test finds this overload by argument-dependent lookup and uses it to name each parameter
// in its output, so a failing row shows only its input text rather than a byte dump of the struct.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.text; }

class RelaxedTime : public testing::TestWithParam<TimeCase> {};

// Each row expects exactly one outcome: when utc is set, the parse must succeed and format back to
// that RFC 3339 text; otherwise the reader's error string must equal the row's message word for
// word.
TEST_P(RelaxedTime, Table) {
  const TimeCase& c = GetParam();
  const auto got = parse_relaxed_utc_time(c.text);
  if (c.utc != nullptr) {
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    EXPECT_EQ(velmora_core::format_rfc3339(*got), c.utc) << c.text;
  } else {
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.error) << c.text;
  }
}

// Rows cover separators (T, space, lower-case t), zone forms (Z, z, UTC, utc, a space before the
// zone, offsets with and without a colon) and the four error kinds. Offsets are subtracted:
// 20:30:17+02:30 gives 18:00:17Z, and 23:00:00-01:00 rolls into the next day at 00:00:00Z.
// Fractions past nine digits are cut, so .123456789123 becomes .123456789. Out of range covers
// month 13, 29 February in 2023, hour 24, offset hour 24 and offset minute 60.
INSTANTIATE_TEST_SUITE_P(
    Table, RelaxedTime,
    testing::Values(TimeCase{"2024-05-01T18:00:17Z", "2024-05-01T18:00:17Z", nullptr},
                    TimeCase{"2024-05-01 18:00:17Z", "2024-05-01T18:00:17Z", nullptr},
                    TimeCase{"2024-05-01t18:00:17.2z", "2024-05-01T18:00:17.200Z", nullptr},
                    TimeCase{"2024-05-01 18:00:17 UTC", "2024-05-01T18:00:17Z", nullptr},
                    TimeCase{"2024-05-01T18:00:17utc", "2024-05-01T18:00:17Z", nullptr},
                    TimeCase{"2024-05-01T18:00:17 Z", "2024-05-01T18:00:17Z", nullptr},
                    TimeCase{"2024-05-01T20:30:17+02:30", "2024-05-01T18:00:17Z", nullptr},
                    TimeCase{"2024-05-01T13:00:17-0500", "2024-05-01T18:00:17Z", nullptr},
                    TimeCase{"2024-05-01T23:00:00-01:00", "2024-05-02T00:00:00Z", nullptr},
                    TimeCase{"2024-05-01T18:00:17.123456789123Z", "2024-05-01T18:00:17.123456789Z", nullptr},
                    TimeCase{"2024-05-01T18:00:17  +02:00", "2024-05-01T16:00:17Z", nullptr},
                    TimeCase{"2024-05-01T18:00:17+00:00", "2024-05-01T18:00:17Z", nullptr},
                    TimeCase{"", nullptr, "premature end of input"},
                    TimeCase{"2024-05-01T18:00:17.", nullptr, "premature end of input"},
                    TimeCase{"2024-05-01T18:00:17 ", nullptr, "premature end of input"},
                    TimeCase{"2024-05-01T18:00:17 ut", nullptr, "premature end of input"},
                    TimeCase{"2024-05-01T18:00:17+05:", nullptr, "premature end of input"},
                    TimeCase{"2024-05-01T18:00:17", nullptr, "premature end of input"},
                    TimeCase{"2024-05-01", nullptr, "premature end of input"},
                    TimeCase{"2024-05-01T18:00:17+05", nullptr, "premature end of input"},
                    TimeCase{"2024-05-01X18:00:17Z", nullptr, "input contains invalid characters"},
                    TimeCase{"2024-5-01T18:00:17Z", nullptr, "input contains invalid characters"},
                    TimeCase{"2024-05-01T18:00:17 EST", nullptr, "input contains invalid characters"},
                    TimeCase{"2024-05-01T18:00:17.Z", nullptr, "input contains invalid characters"},
                    TimeCase{"2024-05-01T18:00:17 UTX", nullptr, "input contains invalid characters"},
                    TimeCase{"2024-05-01T18:00:17+0a:00", nullptr, "input contains invalid characters"},
                    TimeCase{"2024-05-01T18:00:17+05-00", nullptr, "input contains invalid characters"},
                    TimeCase{"2024-05-01T18:00:17ZZ", nullptr, "trailing input"},
                    TimeCase{"2024-05-01T18:00:17Z ", nullptr, "trailing input"},
                    TimeCase{"2024-05-01T18:00:17 UTC+01:00", nullptr, "trailing input"},
                    TimeCase{"2024-13-01T18:00:17Z", nullptr, "input is out of range"},
                    TimeCase{"2023-02-29T18:00:17Z", nullptr, "input is out of range"},
                    TimeCase{"2024-05-01T24:00:00Z", nullptr, "input is out of range"},
                    TimeCase{"2024-05-01T18:00:17+24:00", nullptr, "input is out of range"},
                    TimeCase{"2024-05-01T18:00:17-05:60", nullptr, "input is out of range"}));

// ---- The request -------------------------------------------------------------------------------

using Check = std::function<void(const vs::GoesNativeSequenceRequest&)>;

// A row either reaches the run, where check inspects the request the run was given, or names the
// expected error text.
struct RequestCase {
  const char* text;
  Check check;        // for a request that reaches the run
  // Applies both to a failure while reading the JSON, compared with to_string(), and to a refusal
  // by the implementation's own checks, compared with the message.
  const char* error;  // else the ModuleError's text (a reading failure included)
};

// Reads the text, then drives render_goes_native_sequence_json_impl with a fake run in place of
// the real one. That fake records the request and returns an empty report, so each row sees the
// request exactly as the run would get it, with no real work.
void run_case(const RequestCase& c) {
  SCOPED_TRACE(c.text);
  auto request = read_render_goes_native_sequence_request_json(c.text);
  if (!request) {
    // A read failure on a row that expects no error stops the row and prints what the reader said.
    ASSERT_NE(c.error, nullptr) << request.error().to_string();
    EXPECT_EQ(request.error().to_string(), c.error);
    return;
  }
  // This stays empty unless the fake run is called, which lets the error branch prove that a
  // refused request never reached the run.
  std::optional<vs::GoesNativeSequenceRequest> seen;
  auto text = render_goes_native_sequence_json_impl(*request, [&](const vs::GoesNativeSequenceRequest& r) {
    seen = r;
    // A default report is enough for the implementation to write its report text successfully.
    return tl::expected<ns::GoesNativeSequenceReport, std::string>(ns::GoesNativeSequenceReport{});
  });
  // The text was read, so an expected error here must come from the implementation's checks before
  // the run; it must be a ValueError, and the run must not have been called.
  if (c.error != nullptr) {
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, c.error);
    EXPECT_EQ(text.error().exception, ExceptionClass::ValueError);
    EXPECT_FALSE(seen);
    return;
  }
  ASSERT_TRUE(text) << text.error().message;
  ASSERT_TRUE(seen);
  // In the tables below every row without an error supplies a check, so this never calls an empty
  // function.
  c.check(*seen);
}

using R = vs::GoesNativeSequenceRequest;

TEST(NativeSequenceRequest, BoxAndDefaults) {
  ::unsetenv("VELMORA_CACHE_DIR");
  // Bounds come either from the four-number bounds array or from the four separate keys. When
  // bounds is present and not null, it wins over the separate keys, and a length other than four
  // is refused even if the separate keys are complete.
  const std::vector<RequestCase> cases = {
      {"{}", nullptr, "west is required"},
      {R"({"bounds": [-125, -114, 32, 42]})",
       [](const R& r) {
         EXPECT_EQ(r.west, -125.0);
         EXPECT_EQ(r.east, -114.0);
         EXPECT_EQ(r.south, 32.0);
         EXPECT_EQ(r.north, 42.0);
         // With no domain given, the slug and label fall back to native_crop and Native Crop.
         EXPECT_EQ(r.domain_slug, "native_crop");
         EXPECT_EQ(r.domain_label, "Native Crop");
         EXPECT_EQ(r.satellite, "goes19");
         EXPECT_EQ(r.product, "geocolor");
         EXPECT_EQ(r.abi_product, "ABI-L2-CMIPC");
         EXPECT_FALSE(r.sector);
         EXPECT_EQ(r.latest_count, 1u);
         EXPECT_EQ(r.scan_lookback_hours, 6u);
         EXPECT_FALSE(r.min_step_minutes);
         EXPECT_EQ(r.downsample, 1.0);
         EXPECT_FALSE(r.max_width);
         EXPECT_EQ(r.download_workers, 8u);
         EXPECT_EQ(r.render_workers, 0u);
         EXPECT_EQ(r.discovery_retries, 1u);
         EXPECT_EQ(r.retry_sleep_ms, 10000u);
         EXPECT_TRUE(r.use_cache);
         EXPECT_EQ(r.png_compression, velmora_render::PngCompression::Default);
         EXPECT_EQ(r.out_dir, "velmora_outputs");
         // VELMORA_CACHE_DIR is removed at the start of this test, so the comparison is with the
         // default that holds when that variable is absent.
         EXPECT_EQ(r.cache_dir, default_render_maps_cache_dir());
         EXPECT_FALSE(r.start_time_utc);
       },
       nullptr},
      {R"({"bounds": [1, 2, 3], "west": 1, "east": 2, "south": 3, "north": 4})", nullptr,
       "bounds must be [west, east, south, north]"},
      {R"({"bounds": [1, 2, 3, 4, 5]})", nullptr, "bounds must be [west, east, south, north]"},
      {R"({"bounds": [1, 2, 3, 4], "west": 9, "east": 9})", [](const R& r) { EXPECT_EQ(r.west, 1.0); }, nullptr},
      {R"({"bounds": null, "west": 1, "east": 2, "south": 3, "north": 4})", [](const R& r) { EXPECT_EQ(r.north, 4.0); },
       nullptr},
      {R"({"west": 1, "east": 2, "north": 4})", nullptr, "south is required when bounds is omitted"},
      {R"({"west": 1, "south": 2, "north": 4})", nullptr, "east is required when bounds is omitted"},
      {R"({"west": 1, "east": 2, "south": 3})", nullptr, "north is required when bounds is omitted"},
      {R"({"bounds": [0, 1, 2, 3], "latest_count": 0, "scan_lookback_hours": 0, "download_workers": 0,
           "discovery_retries": 0, "render_workers": 3, "retry_sleep_ms": 5, "downsample": 2.5,
           "max_width": 640, "max_height": 480, "min_step_minutes": 10})",
       [](const R& r) {
         // Zero is raised to one for latest_count and scan_lookback_hours (input 0 gives 1u),
         // while download_workers and discovery_retries keep their zero.
         EXPECT_EQ(r.latest_count, 1u);
         EXPECT_EQ(r.scan_lookback_hours, 1u);
         EXPECT_EQ(r.download_workers, 0u);
         EXPECT_EQ(r.discovery_retries, 0u);
         EXPECT_EQ(r.render_workers, 3u);
         EXPECT_EQ(r.retry_sleep_ms, 5u);
         EXPECT_EQ(r.downsample, 2.5);
         EXPECT_EQ(r.max_width, 640u);
         EXPECT_EQ(r.max_height, 480u);
         EXPECT_EQ(r.min_step_minutes, 10u);
       },
       nullptr},
      {R"({"bounds": [0, 1, 2, 3], "high_speed_png": true, "png_compression": "fastest"})",
       [](const R& r) { EXPECT_EQ(r.png_compression, velmora_render::PngCompression::Fast); }, nullptr},
      {R"({"bounds": [0, 1, 2, 3], "png_compression": "fastest"})",
       [](const R& r) { EXPECT_EQ(r.png_compression, velmora_render::PngCompression::Fastest); }, nullptr},
      {R"({"bounds": [0, 1, 2, 3], "use_cache": true, "no_cache": true})",
       [](const R& r) { EXPECT_FALSE(r.use_cache); }, nullptr},
      {R"({"bounds": [0, 1, 2, 3], "use_cache": false})", [](const R& r) { EXPECT_FALSE(r.use_cache); }, nullptr},
      {R"({"bounds": [0, 1, 2, 3], "domain": "Los Angeles/OC", "label": "LA"})",
       [](const R& r) {
         // The domain slug is kept exactly as written, space and slash included; the label comes
         // from the label key.
         EXPECT_EQ(r.domain_slug, "Los Angeles/OC");
         EXPECT_EQ(r.domain_label, "LA");
       },
       nullptr},
      {R"({"bounds": [0, 1, 2, 3], "domain_slug": "great_lakes"})",
       [](const R& r) { EXPECT_EQ(r.domain_label, "Great Lakes"); }, nullptr},
      {R"({"bounds": [0, 1, 2, 3], "sector": "meso1", "out": "o", "cache_dir": "c", "other": [1, {"x": null}]})",
       [](const R& r) {
         // The key out fills out_dir. The unknown key other, with its nested array and object, is
         // skipped without error.
         EXPECT_EQ(r.sector, "meso1");
         EXPECT_EQ(r.out_dir, "o");
         EXPECT_EQ(r.cache_dir, "c");
       },
       nullptr},
      {R"({"bounds": [0, 1, 2, 3], "start": "2024-05-01 18:00:17Z", "end_time_utc": "2024-05-01T20:30:17+02:30"})",
       [](const R& r) {
         // Both times go through the relaxed reader. An end of 20:30:17+02:30 is 18:00:17Z, equal
         // to the start, and an end equal to the start is accepted.
         EXPECT_EQ(velmora_core::format_rfc3339(*r.start_time_utc), "2024-05-01T18:00:17Z");
         EXPECT_EQ(velmora_core::format_rfc3339(*r.end_time_utc), "2024-05-01T18:00:17Z");
       },
       nullptr},
      // An end before the start, written in another offset, is the request's fault.
      {R"({"bounds": [0, 1, 2, 3], "start": "2024-05-01T18:00:17Z", "end": "2024-05-01T20:00:16+02:00"})", nullptr,
       "end_time_utc 2024-05-01T18:00:16Z is before start_time_utc 2024-05-01T18:00:17Z"},
      {R"(["goes16", "ABI-L2-CMIPF"])", nullptr, "west is required"},
      {R"(["goes16", "ABI-L2-CMIPF", null, "band13", "d", null, [1, 2, 3, 4]])",
       [](const R& r) {
         // In the array form values are taken by position: satellite, ABI product, a null,
         // product, domain slug, a null, then the bounds array. A two-element array stops before
         // the bounds, which is why it fails with west is required.
         EXPECT_EQ(r.satellite, "goes16");
         EXPECT_EQ(r.abi_product, "ABI-L2-CMIPF");
         EXPECT_EQ(r.product, "band13");
         EXPECT_EQ(r.domain_slug, "d");
         EXPECT_EQ(r.north, 4.0);
       },
       nullptr},
  };
  for (const RequestCase& c : cases) run_case(c);
}

// The run's own checks of the request are the caller's input at fault: ValueError with the run's
// text, and the run is never called.
TEST(NativeSequenceRequest, RunChecksAreValueErrors) {
  // These rows read cleanly but are refused by the run's own checks. South 40 above north 30,
  // south -91, downsample below 1, a sector spelled meso-1, an unknown product, an unsupported
  // satellite, and an empty or blank satellite are each refused. The last row shows downsample 1
  // with sector meso1 passing through to the run.
  const std::vector<RequestCase> cases = {
      {R"({"bounds": [0, 1, 40, 30]})", nullptr, "GOES native sequence latitude bounds are invalid"},
      {R"({"west": 0, "east": 1, "south": -91, "north": 30})", nullptr,
       "GOES native sequence latitude bounds are invalid"},
      {R"({"bounds": [0, 1, 30, 40], "downsample": 0.999})", nullptr, "--downsample must be finite and >= 1"},
      {R"({"bounds": [0, 1, 30, 40], "sector": "meso-1"})", nullptr,
       "unsupported GOES ABI sector 'meso-1', expected conus, full_disk, meso1, or meso2"},
      {R"({"bounds": [0, 1, 30, 40], "product": "nope"})", nullptr, "unknown GOES satellite product: nope"},
      {R"({"bounds": [0, 1, 30, 40], "satellite": "goes12"})", nullptr, "unsupported GOES satellite: goes12"},
      {R"({"bounds": [0, 1, 30, 40], "satellite": ""})", nullptr, "satellite must not be empty"},
      {R"({"bounds": [0, 1, 30, 40], "satellite": " "})", nullptr, "satellite must not be empty"},
      {R"({"bounds": [0, 1, 30, 40], "downsample": 1, "sector": "meso1"})",
       [](const R& r) { EXPECT_EQ(r.sector, "meso1"); }, nullptr},
  };
  for (const RequestCase& c : cases) run_case(c);
}

// Holds only a fragment of the expected text, because full reading errors carry line and column
// positions.
struct ReadFailure {
  const char* text;
  const char* contains;
};

TEST(NativeSequenceRequest, ReadingFailures) {
  // Aliases clash with their canonical keys and are reported as duplicates under the canonical
  // name (domain and domain_slug, label and domain_label). When the start alias holds an
  // unreadable time, the time error comes first. A value of 2^64 overflows the unsigned count, and
  // the message names the largest value accepted.
  const std::vector<ReadFailure> cases = {
      {R"({"domain": "a", "domain_slug": "b"})", "duplicate field `domain_slug`"},
      {R"({"label": "a", "label": "b"})", "duplicate field `domain_label`"},
      {R"({"start": "x", "start_time_utc": "y"})", "input contains invalid characters"},
      {R"({"start": "2024-05-01 18:00:17Z", "start_time_utc": "2024-05-01 18:00:17Z"})",
       "duplicate field `start_time_utc`"},
      {R"({"bounds": [1, 2, 3, 4], "west": "x"})", "west must be a number, got \"x\""},
      {R"({"max_width": -1})", "max_width must be a whole number of pixels from 0, got -1"},
      {R"({"max_width": 1.5})", "max_width must be a whole number of pixels from 0, got 1.5"},
      {R"({"latest_count": 18446744073709551616})",
       "latest_count must be a whole number from 0 to 18446744073709551615, got 18446744073709551616"},
      {R"({"png_compression": "slow"})", "`default`"},
      {R"({"use_cache": 1})", " at line 1 column"},
      {R"({"start": "2024-05-01T18:00:17"})", "premature end of input at line 1 column"},
      {R"({} x)", "trailing characters"},
      {R"("text")", "struct RenderGoesNativeSequenceRequestJson"},
  };
  for (const ReadFailure& c : cases) {
    const auto got = read_render_goes_native_sequence_request_json(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_NE(got.error().to_string().find(c.contains), std::string::npos) << c.text << ": " << got.error().to_string();
  }
  // Trailing spaces, newline, carriage return and tab after the object are not trailing
  // characters.
  EXPECT_TRUE(read_render_goes_native_sequence_request_json("{} \n\r\t "));
}

// A failure from the run itself is a RuntimeError carrying the run's own text unchanged, unlike
// the ValueError given for faulty input.
TEST(NativeSequenceRequest, RunFailureIsARuntimeErrorWithItsText) {
  auto request = read_render_goes_native_sequence_request_json(R"({"bounds": [0, 1, 2, 3]})");
  ASSERT_TRUE(request);
  auto text = render_goes_native_sequence_json_impl(*request, [](const vs::GoesNativeSequenceRequest&) {
    return tl::expected<ns::GoesNativeSequenceReport, std::string>(tl::unexpected(std::string("boom")));
  });
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message, "boom");
  EXPECT_EQ(text.error().exception, ExceptionClass::RuntimeError);
}

TEST(NativeSequenceRequest, ReportTextInFieldOrderWithNulls) {
  auto request = read_render_goes_native_sequence_request_json(R"({"bounds": [0, 1, 2, 3]})");
  ASSERT_TRUE(request);
  auto text = render_goes_native_sequence_json_impl(*request, [](const vs::GoesNativeSequenceRequest&) {
    ns::GoesNativeSequenceReport report;
    // The last argument is in nanoseconds: 200000000 is 0.2 seconds.
    report.generated_at_utc = *UtcTime::from_civil(2024, 5, 1, 18, 1, 17, 200000000);
    report.max_height = 480;
    vs::GoesNativeSequenceFrame frame;
    frame.product = "goes_geocolor";
    report.frames.push_back(frame);
    return tl::expected<ns::GoesNativeSequenceReport, std::string>(report);
  });
  ASSERT_TRUE(text);
  const std::string& t = *text;
  // The first 52 characters run through the hour of generated_at_utc, so the check does not depend
  // on how the minutes, seconds and fraction are written.
  EXPECT_EQ(t.substr(0, 52), "{\n  \"ok\": true,\n  \"generated_at_utc\": \"2024-05-01T18");
  // An unset max_width is written as null right before the set max_height, in field order.
  EXPECT_NE(t.find("\"max_width\": null,\n  \"max_height\": 480,"), std::string::npos) << t;
  // The frame's band was never set, so it is written as null.
  EXPECT_NE(t.find("\"band\": null,"), std::string::npos);
  // The timing block, with zero milliseconds from the default report, closes the object as the
  // last field.
  EXPECT_NE(t.find("\"timing\": {\n    \"discovery_ms\": 0,\n    \"download_ms\": 0,\n    \"render_ms\": 0,\n    "
                   "\"total_ms\": 0\n  }\n}"),
            std::string::npos);
  EXPECT_EQ(t.back(), '}');
}

}  // namespace

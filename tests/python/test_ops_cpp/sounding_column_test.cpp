// The sounding column's render without the interpreter: a failed overlay or write is a
// RuntimeError that leaves an existing PNG byte for byte; a path holding a NUL makes nothing;
// the report's form.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sounding_column.hpp"

namespace {

namespace fs = std::filesystem;
using velmora_python::ExceptionClass;
using velmora_python::render_sounding_column_impl;
using velmora_python::SoundingRenderSeam;

// A small column: every 25 hPa from 1000 to 100 hPa, 7 degC/km, winds veering with height.
velmora_python::SoundingColumn column() {
  // Thirty-seven levels from 1000 to 100 hPa in steps of 25, which is the count the report test
  // expects.
  velmora_python::SoundingColumn c;
  double h = 100.0, t = 28.0;
  for (double p = 1000.0; p >= 100.0; p -= 25.0) {
    if (!c.pressure_hpa.empty()) {
      // The hypsometric thickness uses 29.3 m/K times the lower level's temperature in kelvin. For
      // the first step, 29.3 × 301.15 × ln(1000/975) ≈ 223 m.
      const double dz = 29.3 * (t + 273.15) * std::log(c.pressure_hpa.back() / p);
      h += dz;
      // The temperature falls 7 °C per km and is floored at -60. The first step takes 28 to about
      // 26.4.
      t = std::max(-60.0, t - 7.0 * dz / 1000.0);
    }
    // km is the height above the lowest level, and drives the dewpoint depression and the wind
    // profile.
    const double km = (h - 100.0) / 1000.0;
    c.pressure_hpa.push_back(p);
    c.height_m_msl.push_back(h);
    c.temperature_c.push_back(t);
    // The dewpoint sits 4 °C below the temperature at the ground, with the gap widening by 1.5 °C
    // per km.
    c.dewpoint_c.push_back(t - 4.0 - 1.5 * km);
    // u grows and v shrinks with height, so the winds turn with height for the hodograph.
    c.u_ms.push_back(2.0 + 2.0 * km);
    c.v_ms.push_back(8.0 - 0.5 * km);
  }
  c.metadata.station_id = "TST";
  c.metadata.valid_time = "12Z";
  return c;
}

// Reads the whole file as raw bytes, so a comparison catches any change at all, including a
// rewrite with the same text.
std::vector<char> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SoundingRender : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes apart. The folder is removed first so
    // leftovers from an earlier run cannot change a result.
    dir_ = fs::temp_directory_path() / ("velmora_sounding_ops_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Everything a test writes lives under dir_, so removing it cleans up all files and folders.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SoundingRender, FailedOverlayOrWriteLeavesTheOldImage) {
  const fs::path target = dir_ / "old.png";
  {
    std::ofstream out(target, std::ios::binary);
    out << "the old image";
  }
  const auto before = read_bytes(target);
  // The overlay stub fails with an image error, the same way a real overlay that cannot decode its
  // PNG would.
  const velmora_sounding::bridge::OverlayFunction overlay_fails =
      [](velmora_render::Canvas&) -> tl::expected<void, velmora_sounding::error::SoundingBridgeError> {
    return tl::unexpected(velmora_sounding::error::SoundingBridgeError::image("PNG decoding failed: not a PNG file"));
  };
  SoundingRenderSeam overlay_seam;
  // The seam takes the overlay by pointer, so overlay_fails must outlive the call below.
  overlay_seam.overlay = &overlay_fails;
  auto result = render_sounding_column_impl(column(), target.string(), overlay_seam);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().exception, ExceptionClass::RuntimeError);
  EXPECT_EQ(result.error().message, "PNG decoding failed: not a PNG file");
  // The failed overlay leaves the old file exactly as it was, so the render cannot have opened the
  // target for writing before the overlay step.
  EXPECT_EQ(read_bytes(target), before);

  SoundingRenderSeam write_seam;
  // The write stub stands in for the file write and fails with a cache-kind IoError carrying a
  // system message.
  write_seam.write = [](const fs::path&, std::span<const std::uint8_t>) -> tl::expected<void, velmora_io::IoError> {
    return tl::unexpected(velmora_io::IoError::cache("Read-only file system (os error 30)"));
  };
  result = render_sounding_column_impl(column(), target.string(), write_seam);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().exception, ExceptionClass::RuntimeError);
  // The file named, then the system's text (no "cache error: ").
  EXPECT_EQ(result.error().message, "cannot write '" + target.string() + "': Read-only file system (os error 30)");
  // A failed write also leaves the old bytes untouched.
  EXPECT_EQ(read_bytes(target), before);

  // The real write replaces the old file whole, with no temporary file left.
  result = render_sounding_column_impl(column(), target.string());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const auto after = read_bytes(target);
  // A PNG file starts with an 8-byte signature whose bytes 1 to 3 spell "PNG", so both checks
  // together show that a PNG replaced the text.
  ASSERT_GT(after.size(), 8u);
  EXPECT_EQ(std::string(after.begin() + 1, after.begin() + 4), "PNG");
  // Exactly one entry in the folder means the replacement left no temporary or partial file beside
  // the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SoundingRender, NulInThePathMakesNothing) {
  // The std::string constructor with a length keeps the embedded NUL, which a C string would cut
  // off.
  const std::string path = (dir_ / "a" / "b").string() + std::string("\0", 1) + "/c.png";
  const auto result = render_sounding_column_impl(column(), path);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().exception, ExceptionClass::RuntimeError);
  EXPECT_EQ(result.error().message, "output_path must not contain a NUL character");
  // The NUL is refused before any folder is made, so even "a" is not created.
  EXPECT_FALSE(fs::exists(dir_ / "a"));
}

// Folders for the target are made before the column's checks run, so a column the bridge refuses
// leaves the folders but no image.
TEST_F(SoundingRender, FoldersFirstThenTheColumnsChecks) {
  auto bad = column();
  bad.pressure_hpa.resize(1);
  const fs::path target = dir_ / "x" / "y" / "z.png";
  const auto result = render_sounding_column_impl(bad, target.string());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().exception, ExceptionClass::RuntimeError);
  // A one-value pressure array fails the bridge's length check; the other arrays keep their 37
  // values.
  EXPECT_EQ(result.error().message, "field `pressure_hpa` needs at least 2 values, got 1");
  EXPECT_TRUE(fs::is_directory(dir_ / "x" / "y"));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(SoundingRender, TemperaturesOutsideTheCelsiusRangeMakeNothing) {
  // The first value outside -150 to 60, temperature before dewpoint; the missing marker passes.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"pressure_hpa": [1000, 900], "height_m_msl": [0, 900], "temperature_c": [300.15, 290],
          "dewpoint_c": [290, 280], "u_ms": [1, 2], "v_ms": [3, 4]})",
       "temperature_c[0] is 300.15: expected degrees Celsius between -150 and 60 (no air temperature reaches 60 °C; "
       "convert a column in °F or kelvin)"},
      {R"([[1000, 900], [0, 900], [20, 10], [10, -150.25], [1, 2], [3, 4]])",
       "dewpoint_c[1] is -150.25: expected degrees Celsius between -150 and 60 (no air temperature reaches 60 °C; "
       "convert a column in °F or kelvin)"},
      {R"([[1000, 900], [0, 900], [20, 80.5], [-9999, -160], [1, 2], [3, 4]])",
       "temperature_c[1] is 80.5: expected degrees Celsius between -150 and 60 (no air temperature reaches 60 °C; "
       "convert a column in °F or kelvin)"},
  };
  // The target sits under a folder that does not exist yet, so whether that folder exists shows
  // whether the range check came before folder creation.
  const fs::path target = dir_ / "x" / "s.png";
  for (const auto& c : cases) {
    auto column = velmora_python::parse_sounding_column_json(c.text);
    ASSERT_TRUE(column.has_value()) << c.text;
    const auto refused = render_sounding_column_impl(*column, target.string());
    ASSERT_FALSE(refused.has_value()) << c.text;
    EXPECT_EQ(refused.error().exception, ExceptionClass::ValueError);
    EXPECT_EQ(refused.error().message, c.message) << c.text;
    // A range refusal makes no folder, so this check comes before the folders are created.
    EXPECT_FALSE(fs::exists(dir_ / "x"));
  }
  // The ends of the range are degrees Celsius.
  auto ends = column();
  // Exactly 60 and exactly -150 are drawn, so both ends of the range are inclusive.
  ends.temperature_c.front() = 60.0;
  ends.dewpoint_c.back() = -150.0;
  const auto drawn = render_sounding_column_impl(ends, target.string());
  EXPECT_TRUE(drawn.has_value()) << drawn.error().message;
}

// Values the column cannot hold are refused before any folder is made: values that are not
// finite, a missing pressure or height, a column from the top down, heights that are not metres
// (the pressures and temperatures give the column's thickness). The missing marker elsewhere is drawn as missing.
TEST_F(SoundingRender, ValuesTheColumnCannotHoldMakeNothing) {
  constexpr const char* kLevels = "every level needs its pressure and height; leave out a level that has none";
  // The expected thickness from 1000 to 500 hPa with these temperatures is about 5690 m, and the
  // heights are judged against that figure.
  const std::string metres =
      "the pressures and temperatures give about 5690 m between them: expected metres above "
      "sea level";
  // with builds a four-level column as JSON. Only heights, pressures and temperatures vary, so
  // each row isolates the member it tests.
  const auto with = [](const std::string& heights, const std::string& pressures = "[1000, 850, 700, 500]",
                       const std::string& temperatures = "[25, 15, 5, -10]") {
    return R"({"pressure_hpa": )" + pressures + R"(, "height_m_msl": )" + heights + R"(, "temperature_c": )" +
           temperatures + R"(, "dewpoint_c": [20, 10, 0, -20], "u_ms": [1, 2, 3, 4], "v_ms": [3, 4, 5, 6]})";
  };
  // The thickness test allows heights from half to twice the thickness the temperatures give: 2900
  // and 11000 are drawn. A span of 5.6 (in km), 18373, or 0 m is refused. -9999 temperatures take
  // the value below or the lowest one, which gives 5750 m. A column thinner than 100 m is not
  // judged. Falling heights, rising pressure and pressure above 1100 hPa come from the bridge.
  const struct {
    std::string text;
    // An empty message marks a row that must be drawn.
    std::string message;  // empty: drawn
  } cases[] = {
      {with("[100, 1520, 3100, 5700]"), ""},
      {with("[0.1, 1.52, 3.1, 5.7]"), "height_m_msl goes from 0.1 at 1000 hPa to 5.7 at 500 hPa, but " + metres},
      {with("[328, 4987, 10171, 18701]"), "height_m_msl goes from 328 at 1000 hPa to 18701 at 500 hPa, but " + metres},
      {with("[100, 100, 100, 100]"), "height_m_msl goes from 100 at 1000 hPa to 100 at 500 hPa, but " + metres},
      // Half and twice the thickness are still metres.
      {with("[0, 1000, 2000, 2900]"), ""},
      {with("[0, 4000, 8000, 11000]"), ""},
      // A level without a temperature takes the one below it, or the lowest one.
      {with("[0.1, 1.52, 3.1, 5.7]", "[1000, 850, 700, 500]", "[-9999, 15, -9999, -10]"),
       "height_m_msl goes from 0.1 at 1000 hPa to 5.7 at 500 hPa, but the pressures and temperatures give about 5750 m "
       "between them: expected metres above sea level"},
      // A column under 100 m thick is not judged.
      {with("[0, 0.02, 0.04, 0.06]", "[1000, 999, 998, 997]"), ""},
      // A column from the top down is named so.
      {with("[0.1, 1.52, 3.1, 5.7]", "[500, 700, 850, 1000]"),
       "pressure_hpa rises from 500 hPa at index 0 to 1000 hPa at index 3: the column is given from the top down, and "
       "a column runs from the ground up (the highest pressure first); reverse the order of every member"},
      // Falling heights, a pressure rising inside the column and a pressure deeper than any
      // sounding are the bridge's to name.
      {with("[5.7, 3.1, 1.52, 0.1]"),
       "field `height_m_msl` contains invalid data: values must be monotonic non-decreasing, but index 1 fell from 5.7 "
       "to 3.1"},
      {with("[0.1, 1.52, 3.1, 5.7]", "[1000, 850, 900, 500]"),
       "field `pressure_hpa` contains invalid data: values must be monotonic non-increasing, but index 2 rose from 850 "
       "to 900"},
      {with("[0.1, 1.52, 3.1, 5.7]", "[1e12, 850, 700, 500]"),
       "field `pressure_hpa` contains invalid data: index 0 is 1000000000000 hPa, above the highest accepted "
       "pressure of 1100 hPa"},
      {with("[100, 1520, -9999, 5700]"), std::string("height_m_msl[2] is missing: ") + kLevels},
      {with("[100, 1520, 3100, 5700]", "[1000, 850, 700, -9999]"),
       std::string("pressure_hpa[3] is missing: ") + kLevels},
      {with("[100, 1520, 3100, 5700]", "[1000, 850, 700, 500]", "[25, -9999, 5, -10]"), ""},
  };
  const fs::path target = dir_ / "x" / "s.png";
  for (const auto& c : cases) {
    auto parsed = velmora_python::parse_sounding_column_json(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    const auto result = render_sounding_column_impl(*parsed, target.string());
    if (c.message.empty()) {
      EXPECT_TRUE(result.has_value()) << c.text << ": " << result.error().message;
      // The folder is removed after a drawn row, so the next row starts without it and the folder
      // checks still mean something.
      fs::remove_all(dir_ / "x");
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().message, c.message) << c.text;
    // Bridge messages start with "field ", and they differ from the earlier checks in both
    // exception class and folder creation.
    const bool bridge = c.message.starts_with("field ");
    EXPECT_EQ(result.error().exception, bridge ? ExceptionClass::RuntimeError : ExceptionClass::ValueError);
    // The bridge's refusals leave the folder made, while the earlier checks leave none.
    EXPECT_EQ(fs::exists(dir_ / "x"), bridge) << c.text;  // the bridge's checks come after the folders
    fs::remove_all(dir_ / "x");
  }

  // Values that are not finite (no JSON carries them), array by array, before the Celsius range.
  const struct {
    // Each change is applied to a fresh column, because NaN and infinity cannot be written in
    // JSON.
    void (*change)(velmora_python::SoundingColumn&);
    const char* message;
  } not_finite[] = {
      {[](auto& c) { c.temperature_c[2] = NAN; },
       "temperature_c[2] is NaN: expected a number, or -9999 for a missing value"},
      {[](auto& c) { c.u_ms[4] = INFINITY; }, "u_ms[4] is inf: expected a number, or -9999 for a missing value"},
      {[](auto& c) { c.omega_pa_s.assign(c.pressure_hpa.size(), 0.0), c.omega_pa_s[0] = -INFINITY; },
       "omega_pa_s[0] is -inf: expected a number, or -9999 for a missing value"},
      {[](auto& c) { c.height_m_msl[1] = NAN, c.pressure_hpa[3] = NAN; },
       "pressure_hpa[3] is NaN: every level needs its pressure and height; leave out a level that has none"},
      {[](auto& c) { c.temperature_c[0] = 300.0, c.dewpoint_c[5] = NAN; },
       "dewpoint_c[5] is NaN: expected a number, or -9999 for a missing value"},
  };
  // The order of checks shows here. Pressure NaN at index 3 is named before height NaN at index 1.
  // Dewpoint NaN is named before a 300 °C temperature, so the finite check runs before the Celsius
  // range.
  for (const auto& c : not_finite) {
    auto changed = column();
    c.change(changed);
    const auto result = render_sounding_column_impl(changed, target.string());
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error().exception, ExceptionClass::ValueError);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_FALSE(fs::exists(dir_ / "x"));
  }
}

// A value that is not finite in a column given as Python objects is named as the caller wrote
// it: by member and index, the array form's positions standing for the members declared there.
TEST(SoundingValueNotFinite, NamesThePlaceAsTheCallerWroteIt) {
  using Step = velmora_python::SoundingValueStep;
  // at is a step by index and key a step by member name; a path is the list of steps from the
  // column to the value.
  const auto at = [](std::size_t i) { return Step{{}, i}; };
  const auto key = [](const char* name) { return Step{name, std::nullopt}; };
  // In the array form positions stand for members: 0 is pressure_hpa, 2 temperature_c, 6
  // omega_pa_s and 7 metadata, and metadata position 4 is elevation_m. Level arrays get the -9999
  // advice, pressure and height the every-level advice, and known metadata members the null
  // advice. Positions past the declared members, unknown keys and arrays with no index fall back
  // to "a finite number".
  const struct {
    std::vector<Step> path;
    double value;
    const char* message;
  } cases[] = {
      {{key("temperature_c"), at(2)}, NAN, "temperature_c[2] is NaN: expected a number, or -9999 for a missing value"},
      {{at(2), at(2)}, NAN, "temperature_c[2] is NaN: expected a number, or -9999 for a missing value"},
      {{at(6), at(0)}, -INFINITY, "omega_pa_s[0] is -inf: expected a number, or -9999 for a missing value"},
      {{key("height_m_msl"), at(7)},
       INFINITY,
       "height_m_msl[7] is inf: every level needs its pressure and height; leave out a level that has none"},
      {{at(0), at(1)},
       NAN,
       "pressure_hpa[1] is NaN: every level needs its pressure and height; leave out a level that has none"},
      {{key("metadata"), key("latitude_deg")},
       NAN,
       "metadata.latitude_deg is NaN: expected a number, or null when it is not known"},
      {{at(7), at(4)}, INFINITY, "metadata.elevation_m is inf: expected a number, or null when it is not known"},
      {{at(7), at(9)}, NAN, "metadata[9] is NaN: expected a finite number"},
      {{key("metadata"), key("note")}, NAN, "metadata.note is NaN: expected a finite number"},
      {{key("u_ms")}, NAN, "u_ms is NaN: expected a finite number"},
      {{key("extra"), at(0), key("a")}, NAN, "extra[0].a is NaN: expected a finite number"},
      {{at(8)}, NAN, "[8] is NaN: expected a finite number"},
  };
  for (const auto& c : cases) {
    // sounding_value_not_finite returns the error itself, not an expected, so it can be compared
    // directly.
    const auto error = velmora_python::sounding_value_not_finite(c.path, c.value);
    EXPECT_EQ(error.exception, ExceptionClass::ValueError);
    EXPECT_EQ(error.message, c.message);
  }
}

TEST_F(SoundingRender, ReportForm) {
  const fs::path target = dir_ / "r.png";
  const auto result = render_sounding_column_impl(column(), target.string());
  ASSERT_TRUE(result.has_value());
  // The report JSON is made from the render result alone. levels is 37 from the column, and the
  // path is echoed as given.
  const auto text = velmora_python::sounding_render_result_json(*result);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\n  \"renderer\": \"velmora-sounding native skew-T and hodograph renderer\",\n"
            "  \"output_path\": \"" +
                target.string() + "\",\n  \"levels\": 37,\n  \"station_id\": \"TST\",\n  \"valid_time\": \"12Z\"\n}");
}

// Every reader failure is a ValueError prefixed "Invalid sounding column: ". A missing member is
// named, and a near-miss name is suggested. A null metadata is refused rather than taken as
// absent. A metadata array of one element is refused, and the NaN token is named with its
// position.
TEST(SoundingColumnJson, ReaderMessages) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"pressure_hpa": [1000, 900], "height_m_msl": [0, 1], "temperature_c": [1, 2], "dewpoint_c": [0, 1],
          "u_ms": [1, 1]})",
       "Invalid sounding column: the column has no member 'v_ms': expected pressure_hpa, height_m_msl, temperature_c, "
       "dewpoint_c, u_ms and v_ms (hPa, m above sea level, °C, °C, m/s, m/s; one number per level, the ground "
       "first), omega_pa_s (Pa/s) and metadata optional"},
      {R"({"pressure": [1000, 900], "height_m_msl": [0, 1], "temperature_c": [1, 2], "dewpoint_c": [0, 1],
          "u_ms": [1, 1], "v_ms": [1, 1]})",
       "Invalid sounding column: the column has no member 'pressure_hpa' but gives 'pressure': name it "
       "'pressure_hpa' (expected pressure_hpa, height_m_msl, temperature_c, dewpoint_c, u_ms and v_ms (hPa, m above "
       "sea level, °C, °C, m/s, m/s; one number per level, the ground first), omega_pa_s (Pa/s) and metadata "
       "optional)"},
      {R"({"pressure_hpa": [1000, null]})", "Invalid sounding column: pressure_hpa[1] must be a number, got null"},
      {"[[1000], [0], [1], [0], [1]]",
       "Invalid sounding column: the column must be an object (a dict) with members pressure_hpa, height_m_msl, "
       "temperature_c, dewpoint_c, u_ms and v_ms (hPa, m above sea level, °C, °C, m/s, m/s; one number per level, "
       "the ground first), omega_pa_s (Pa/s) and metadata optional, or a list of those members in that order; got a "
       "list of 5 values"},
      {R"({"pressure_hpa": [1], "pressure_hpa": [2]})", "Invalid sounding column: duplicate field `pressure_hpa`"},
      {R"({"metadata": null})",
       "Invalid sounding column: invalid type: null, expected struct SoundingMetadata in member 'metadata'"},
      {R"({"metadata": ["OAX"]})",
       "Invalid sounding column: invalid length 1, expected struct SoundingMetadata with 8 elements in member "
       "'metadata'"},
      {R"({"Temperature_C": [1, 2], "pressure_hpa": [1000, 900], "height_m_msl": [0, 1], "dewpoint_c": [0, 1],
          "u_ms": [1, 1], "v_ms": [1, 1]})",
       "Invalid sounding column: the column has no member 'temperature_c' but gives 'Temperature_C': name it "
       "'temperature_c' (expected pressure_hpa, height_m_msl, temperature_c, dewpoint_c, u_ms and v_ms (hPa, m above "
       "sea level, °C, °C, m/s, m/s; one number per level, the ground first), omega_pa_s (Pa/s) and metadata "
       "optional)"},
      {"null",
       "Invalid sounding column: the column must be an object (a dict) with members pressure_hpa, height_m_msl, "
       "temperature_c, dewpoint_c, u_ms and v_ms (hPa, m above sea level, °C, °C, m/s, m/s; one number per level, "
       "the ground first), omega_pa_s (Pa/s) and metadata optional, or a list of those members in that order; got "
       "null"},
      {R"({"pressure_hpa": [1000, 900],)", "Invalid sounding column: EOF while parsing a value at line 1 column 29"},
      {R"({"pressure_hpa": [NaN]})", "Invalid sounding column: pressure_hpa[0] must be a finite number, got NaN"},
  };
  // Each case must fail, with the exact message.
  for (const auto& c : cases) {
    const auto column = velmora_python::parse_sounding_column_json(c.text);
    ASSERT_FALSE(column.has_value()) << c.text;
    EXPECT_EQ(column.error().exception, ExceptionClass::ValueError);
    EXPECT_EQ(column.error().message, c.message) << c.text;
  }
  // The eight-position array form accepts an empty omega_pa_s and a four-element metadata array,
  // unlike the one-element array refused above. A null in it reads as an absent value.
  const auto array_form = velmora_python::parse_sounding_column_json(
      R"([[1000, 900], [0, 900], [20, 10], [10, 5], [1, 2], [3, 4], [], ["OAX", "19Z", 41.3, null]])");
  ASSERT_TRUE(array_form.has_value()) << array_form.error().message;
  EXPECT_EQ(array_form->metadata.station_id, "OAX");
  EXPECT_EQ(array_form->metadata.latitude_deg, 41.3);
  // The fourth metadata position is longitude_deg, and its null leaves it unset.
  EXPECT_FALSE(array_form->metadata.longitude_deg.has_value());
}

}  // namespace

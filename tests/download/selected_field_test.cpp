// The selected-field cache: file encodings byte for byte, round trips, and every quarantine code.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "test_support.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_io/selected_field_cache.hpp"

using namespace velmora_io;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::LatLonGrid;
using velmora_core::SelectedField2D;
using velmora_core::VerticalSelector;
namespace fs = std::filesystem;

namespace {

FieldSelector t2m() {
  return FieldSelector{velmora_core::CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2),
                       FieldProduct::default_product()};
}

SelectedField2D example(std::vector<float> lon = {-100, -99, -100, -99}) {
  auto grid = LatLonGrid::make(2, 2, {10, 10, 11, 11}, std::move(lon));
  return *SelectedField2D::make(t2m(), "K", *grid, {0.0f, 0.5f, 1.0f, 1.5f});
}

FetchRequest request() {
  return FetchRequest{velmora_core::ModelRunRequest{velmora_core::ModelId::Hrrr,
                                                    *velmora_core::CycleSpec::make("20240601", 12), 6, "sfc"},
                      std::nullopt,
                      {"TMP:2 m above ground"},
                      std::nullopt};
}

// The run and hour of request(): what its fields' records name.
FieldRunHour decoded_for() { return FieldRunHour::of(request().request); }

std::string hex(const std::vector<std::uint8_t>& b) {
  std::string s;
  char buf[3];
  for (auto c : b) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    s += buf;
  }
  return s;
}

// The record inside an attested file (the envelope's 92 bytes before it: schema, length, the
// 64-digit digest as a text, the byte count).
constexpr std::size_t kEnvelopeBytes = 4 + 8 + 8 + 64 + 8;

std::vector<std::uint8_t> record_of(const fs::path& p) {
  const auto b = velmora_test::read_file(p);
  return std::vector<std::uint8_t>(b.begin() + kEnvelopeBytes, b.end());
}

// Changes the record inside the attested file at `p` and attests it again, so that the load's
// checks of the record itself are reached.
void rewrite_record(const fs::path& p, std::uint32_t schema, const std::function<void(std::vector<std::uint8_t>&)>& f) {
  auto record = record_of(p);
  f(record);
  velmora_test::write_file(p, encode_attested_file(schema, record));
}

bool quarantined(const fs::path& dir, const std::string& name, const std::string& code) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind(name + ".corrupt-" + code + "-", 0) == 0) return true;
  return false;
}

TEST(SelectedFieldFiles, ExampleEncodingsByteForByte) {
  const auto f = example();
  const auto key = grid_key(f.grid());
  const auto bytes = encode_field_file(f, key, decoded_for());
  ASSERT_EQ(bytes.size(), 85u);
  std::string expected =
      "07000000"
      "02000000"
      "020000000200"
      "00000000"
      "0100000000000000"
      "4b"
      "0400000000000000";
  for (float v : {0.0f, 0.5f, 1.0f, 1.5f}) {
    std::vector<std::uint8_t> fb(4);
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) fb[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    expected += hex(fb);
  }
  expected += "1000000000000000" + hex(std::vector<std::uint8_t>(key.begin(), key.end()));
  expected += "00";  // the components' frame: east and north (a field made without a message)
  // The run and hour it was decoded for: 2024-06-01 12Z (the date as the number 20240601), hour 6.
  expected +=
      "d9d83401"
      "0c"
      "06000000";
  EXPECT_EQ(hex(bytes), expected);
  const auto grid = encode_grid_file(f.grid(), std::nullopt);
  ASSERT_EQ(grid.size(), 69u);
  EXPECT_EQ(grid.back(), 0u);
  // The key depends on nx, ny and coordinates only.
  auto other = *SelectedField2D::make(
      FieldSelector{velmora_core::CanonicalField::UWind, VerticalSelector::surface(), FieldProduct::ensemble_mean()},
      "m/s", f.grid(), {9, 9, 9, 9});
  EXPECT_EQ(grid_key(other.grid()), key);
}

class SelectedFieldTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = velmora_test::temp_dir("fields"); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(SelectedFieldTest, StoreThenLoadRoundTripsAndSharesTheGrid) {
  auto f = example();
  f.set_projection(velmora_core::grid_projection::LambertConformal{38.5, 38.5, 262.5});
  const auto stored = store_cached_selected_field(root_, request(), f);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->from_cache);
  EXPECT_EQ(stored->field_path.filename(), "temperature_2m_agl.bin");
  const auto loaded = load_cached_selected_field(root_, request(), t2m());
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->from_cache);
  EXPECT_EQ(loaded->field, f);
  const auto grid_path = grid_cache_path(root_, request(), grid_key(f.grid()));
  const auto mtime = fs::last_write_time(grid_path);
  auto g =
      *SelectedField2D::make(FieldSelector{velmora_core::CanonicalField::Dewpoint,
                                           VerticalSelector::height_above_ground_m(2), FieldProduct::default_product()},
                             "K", f.grid(), {1, 2, 3, 4});
  ASSERT_TRUE(store_cached_selected_field(root_, request(), g));
  EXPECT_EQ(fs::last_write_time(grid_path), mtime);  // not rewritten
  const auto lg = load_cached_selected_field(root_, request(), g.selector());
  ASSERT_TRUE(lg);
  EXPECT_EQ(lg->field.projection(), f.projection());  // the first stored projection
}

// Both files are stored attested: the record behind its schema, length and SHA-256, as the
// decode cache keeps its files.
TEST_F(SelectedFieldTest, StoredFilesAreTheAttestedRecords) {
  const auto f = example();
  const auto stored = store_cached_selected_field(root_, request(), f);
  ASSERT_TRUE(stored);
  const auto key = grid_key(f.grid());
  const auto field_record = encode_field_file(f, key, decoded_for());
  const auto field_file = velmora_test::read_file(stored->field_path);
  EXPECT_EQ(field_file, encode_attested_file(kAttestedFieldSchema, field_record));
  ASSERT_EQ(field_file.size(), kEnvelopeBytes + 85u);
  EXPECT_EQ(hex(std::vector<std::uint8_t>(field_file.begin(), field_file.begin() + 20)),
            "08000000"
            "5500000000000000"
            "4000000000000000");
  const auto digest = velmora_io::sha256_hex(std::span<const std::uint8_t>(field_record));
  EXPECT_EQ(std::string(field_file.begin() + 20, field_file.begin() + 84), digest);
  EXPECT_EQ(hex(std::vector<std::uint8_t>(field_file.begin() + 84, field_file.begin() + 92)), "5500000000000000");
  EXPECT_EQ(record_of(stored->field_path), field_record);
  const auto grid_path = grid_cache_path(root_, request(), key);
  EXPECT_EQ(velmora_test::read_file(grid_path),
            encode_attested_file(kAttestedGridSchema, encode_grid_file(f.grid(), std::nullopt)));
}

// The u/v frame flag round-trips; a bare file of the schema before it (4, no flag) is sound for a
// field that is no wind component and for a wind component on a latitude/longitude grid, where
// the two frames are one (a miss left in place: bare, it is decoded again and stored attested),
// and is set aside (quarantined, decoded again) for a wind component on a projected or rotated
// grid, whose frame it cannot tell. A component's record of schema 5 from before the frame rule's
// word is never served: like every record before schema 7 it cannot show the run and hour it was
// decoded for.
TEST_F(SelectedFieldTest, TheWindFrameFlagRoundTripsAndAnOlderFileNeverMisreadsIt) {
  namespace gp = velmora_core::grid_projection;
  const FieldSelector u10{velmora_core::CanonicalField::UWind, VerticalSelector::height_above_ground_m(10),
                          FieldProduct::default_product()};
  // Rows along the parallels, and rows that cross them (a rotated grid, its rows across 180 degrees).
  const auto regular = example().grid();
  const auto rotated = *LatLonGrid::make(2, 2, {10, 10.5, 11, 11.5}, {179.5, -179.5, 179, -179.8});
  const auto stored_field = [&](const FieldSelector& selector, velmora_core::GridProjection projection, bool relative,
                                const LatLonGrid& grid) {
    auto f = *SelectedField2D::make(selector, "m/s", grid, {1, 2, 3, 4});
    f.set_projection(projection);
    f.set_uv_relative_to_grid(relative);
    return f;
  };
  // A component's record ends with its flag and the frame rule's word; any other record with its flag.
  const auto trailing = [](const FieldSelector& selector) {
    return selector.field == velmora_core::CanonicalField::UWind ? 2u : 1u;
  };
  // The run and hour that end a record of schema 7: u32 date, u8 cycle hour, u32 forecast hour.
  constexpr std::size_t kRunHourBytes = 4 + 1 + 4;
  // Back to the bare record of schema 4 an older cache holds: the schema word and no trailing flag.
  const auto as_schema_4 = [&](const FieldSelector& selector) {
    const fs::path path = field_cache_path(root_, request(), selector);
    auto b = record_of(path);
    b[0] = 4;
    b.resize(b.size() - kRunHourBytes - trailing(selector));
    velmora_test::write_file(path, b);
    return path;
  };
  // Back to the record of schema 5 an earlier writer left in its attested file of schema 6: the
  // flag, no frame rule's word and no run and hour.
  const auto without_rule = [&](const FieldSelector& selector) {
    const fs::path path = field_cache_path(root_, request(), selector);
    auto b = record_of(path);
    b[0] = 5;
    b.resize(b.size() - kRunHourBytes);
    EXPECT_EQ(b.back(), velmora_io::kFrameRule);
    b.pop_back();
    velmora_test::write_file(path, encode_attested_file(kAttestedFieldSchemaWithoutRunHour, b));
    return path;
  };
  struct Case {
    const char* name;
    FieldSelector selector;
    velmora_core::GridProjection projection;
    bool relative;
    bool old_file_sound;
    const LatLonGrid* grid;
  };
  const std::vector<Case> cases = {
      {"u on a Lambert grid", u10, gp::LambertConformal{38.5, 38.5, 262.5}, true, false, &regular},
      {"earth-relative u on a Lambert grid", u10, gp::LambertConformal{38.5, 38.5, 262.5}, false, false, &regular},
      {"u on a latitude/longitude grid", u10, gp::LatitudeLongitude{}, false, true, &regular},
      {"grid-relative u on a latitude/longitude grid", u10, gp::LatitudeLongitude{}, true, true, &regular},
      {"u on a rotated latitude/longitude grid", u10, gp::LatitudeLongitude{}, true, false, &rotated},
      {"temperature on a Lambert grid", t2m(), gp::LambertConformal{38.5, 38.5, 262.5}, false, true, &regular},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    const auto f = stored_field(c.selector, c.projection, c.relative, *c.grid);
    ASSERT_TRUE(store_cached_selected_field(root_, request(), f)) << c.name;
    const auto loaded = load_cached_selected_field(root_, request(), c.selector);
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(loaded->field, f) << c.name;
    EXPECT_EQ(loaded->field.uv_relative_to_grid(), c.relative) << c.name;
    if (c.selector.field == velmora_core::CanonicalField::UWind) {
      // An earlier writer's record: it cannot show the run and hour it was decoded for, so it is
      // never served (not even where its flag cannot mislead): a miss left in place that the
      // store of the field decoded again writes over.
      const fs::path path = without_rule(c.selector);
      const auto earlier = load_cached_selected_field(root_, request(), c.selector);
      EXPECT_FALSE(earlier.has_value()) << c.name;
      EXPECT_TRUE(fs::exists(path)) << c.name;
      ASSERT_TRUE(store_cached_selected_field(root_, request(), f)) << c.name;
      ASSERT_TRUE(load_cached_selected_field(root_, request(), c.selector)) << c.name;
    }
    const fs::path path = as_schema_4(c.selector);
    EXPECT_FALSE(load_cached_selected_field(root_, request(), c.selector)) << c.name;
    EXPECT_EQ(fs::exists(path), c.old_file_sound) << c.name;
    EXPECT_EQ(quarantined(path.parent_path(), path.filename().string(), "selected_field_frame_unknown"),
              !c.old_file_sound)
        << c.name;
  }
}

struct DamageCase {
  const char* code;
  bool grid_too;
  std::function<void(const fs::path& field, const fs::path& grid)> damage;
  FieldSelector asked = t2m();
};

TEST_F(SelectedFieldTest, EachDamageIsQuarantinedWithItsCode) {
  auto set_u32_in = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto set_u32 = [&](const fs::path& p, std::size_t at, std::uint32_t v) {
    auto b = velmora_test::read_file(p);
    set_u32_in(b, at, v);
    velmora_test::write_file(p, b);
  };
  // Flipped bytes in the record's last value (field) or first latitude (grid): the record still
  // decodes, its digest no longer matches.
  auto flip = [](const fs::path& p, std::size_t from_end) {
    auto b = velmora_test::read_file(p);
    b[b.size() - from_end] ^= 0x5A;
    velmora_test::write_file(p, b);
  };
  std::vector<DamageCase> cases = {
      {"selected_field_decode_error", false, [&](const fs::path& f, const fs::path&) { set_u32(f, 0, 3); }},
      {"selected_field_decode_error", false,
       [](const fs::path& f, const fs::path&) {
         auto b = velmora_test::read_file(f);
         b.resize(b.size() - 3);
         velmora_test::write_file(f, b);
       }},
      {"selected_field_decode_error", false,
       [&](const fs::path& f, const fs::path&) {
         rewrite_record(f, kAttestedFieldSchema, [&](auto& r) { set_u32_in(r, 0, 3); });
       }},
      {"selected_field_attestation_mismatch", false, [&](const fs::path& f, const fs::path&) { flip(f, 30); }},
      // A sound record decoded for another forecast hour (its last word) than the one asked for.
      {"selected_field_run_hour_mismatch", false,
       [&](const fs::path& f, const fs::path&) {
         rewrite_record(f, kAttestedFieldSchema, [&](auto& r) { set_u32_in(r, r.size() - 4, 7); });
       }},
      // ... and for another cycle date.
      {"selected_field_run_hour_mismatch", false,
       [&](const fs::path& f, const fs::path&) {
         rewrite_record(f, kAttestedFieldSchema, [&](auto& r) { set_u32_in(r, r.size() - 9, 20240531); });
       }},
      {"selected_field_selector_mismatch", false, [](const fs::path&, const fs::path&) {},
       FieldSelector{velmora_core::CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2),
                     FieldProduct::ensemble_mean()}},
      {"selected_field_grid_read_error", true, [](const fs::path&, const fs::path& g) { fs::remove(g); }},
      {"selected_field_grid_decode_error", true, [&](const fs::path&, const fs::path& g) { set_u32(g, 0, 9); }},
      {"selected_field_grid_decode_error", true,
       [&](const fs::path&, const fs::path& g) {
         rewrite_record(g, kAttestedGridSchema, [](auto& r) { r.pop_back(); });  // no projection byte
       }},
      {"selected_field_grid_decode_error", true,
       [](const fs::path&, const fs::path& g) {
         auto b = velmora_test::read_file(g);
         b.pop_back();  // the envelope cut short
         velmora_test::write_file(g, b);
       }},
      {"selected_field_grid_attestation_mismatch", true,
       [&](const fs::path&, const fs::path& g) { flip(g, 1 + 4 * 4 + 8 + 4 * 4); }},
      {"selected_field_grid_invalid", true,
       [&](const fs::path&, const fs::path& g) {
         rewrite_record(g, kAttestedGridSchema, [&](auto& r) { set_u32_in(r, 4, 3); });
       }},
      {"selected_field_read_error", false,
       [](const fs::path& f, const fs::path&) {
         fs::remove(f);
         fs::create_directory(f);
       }},
  };
  // Wrong name of the field: stored under the asked selector's file for the mismatch case.
  for (auto& c : cases) {
    auto f = example();
    auto stored = store_cached_selected_field(root_, request(), f);
    ASSERT_TRUE(stored);
    fs::path field_path = stored->field_path;
    const auto grid_path = grid_cache_path(root_, request(), grid_key(f.grid()));
    if (!(c.asked == t2m())) {
      const auto asked_path = field_cache_path(root_, request(), c.asked);
      fs::rename(field_path, asked_path);
      field_path = asked_path;
    }
    c.damage(field_path, grid_path);
    EXPECT_FALSE(load_cached_selected_field(root_, request(), c.asked)) << c.code;
    EXPECT_TRUE(quarantined(field_path.parent_path(), field_path.filename().string(), c.code)) << c.code;
    if (c.grid_too && std::string(c.code) != "selected_field_grid_read_error") {
      EXPECT_TRUE(quarantined(grid_path.parent_path(), grid_path.filename().string(), c.code)) << c.code;
    }
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
}

// Texts must be valid UTF-8: a surrogate code point (encoded ED A0 80) is not.
// A field or grid file that cannot be read for the moment (here: larger than the memory the
// process may take) is a plain miss: both files stay in place, and nothing is set aside.
TEST_F(SelectedFieldTest, AReadThatFailsForTheMomentLeavesBothFilesInPlace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit cannot be combined with the sanitiser's shadow memory";
#else
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "grid" : "field");
    const auto f = example();
    const auto stored = store_cached_selected_field(root_, request(), f);
    ASSERT_TRUE(stored);
    const auto grid_path = grid_cache_path(root_, request(), grid_key(f.grid()));
    const auto huge = grid ? grid_path : stored->field_path;
    fs::resize_file(huge, std::uintmax_t{4} << 30);  // sparse: takes no room on disk
    const pid_t pid = ::fork();
    if (pid == 0) {
      const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
      ::setrlimit(RLIMIT_AS, &limit);
      ::_exit(load_cached_selected_field(root_, request(), t2m()) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::is_regular_file(stored->field_path));
    EXPECT_TRUE(fs::is_regular_file(grid_path));
    EXPECT_EQ(fs::file_size(huge), std::uintmax_t{4} << 30);
    for (const auto& e : fs::recursive_directory_iterator(root_))
      EXPECT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos) << e.path();
    fs::remove_all(root_);
  }
#endif
}

TEST_F(SelectedFieldTest, UnitsThatAreNotValidUtf8AreUndecodable) {
  auto grid = LatLonGrid::make(2, 2, {10, 10, 11, 11}, {-100, -99, -100, -99});
  const auto f = *SelectedField2D::make(t2m(), "abc", *grid, {0.0f, 0.5f, 1.0f, 1.5f});
  const auto stored = store_cached_selected_field(root_, request(), f);
  ASSERT_TRUE(stored);
  ASSERT_TRUE(load_cached_selected_field(root_, request(), t2m()));
  auto bytes = velmora_test::read_file(stored->field_path);
  const std::vector<std::uint8_t> units{'a', 'b', 'c'};
  const auto at = std::search(bytes.begin(), bytes.end(), units.begin(), units.end());
  ASSERT_NE(at, bytes.end());
  at[0] = 0xED;
  at[1] = 0xA0;
  at[2] = 0x80;
  velmora_test::write_file(
      stored->field_path, encode_attested_file(kAttestedFieldSchema,
                                               std::vector<std::uint8_t>(bytes.begin() + kEnvelopeBytes, bytes.end())));
  EXPECT_FALSE(load_cached_selected_field(root_, request(), t2m()));
  EXPECT_TRUE(quarantined(stored->field_path.parent_path(), stored->field_path.filename().string(),
                          "selected_field_decode_error"));
}

TEST_F(SelectedFieldTest, CanonicalGridRules) {
  ASSERT_TRUE(store_cached_selected_field(root_, request(), example({-180, 180, -100, -99})));
  EXPECT_TRUE(load_cached_selected_field(root_, request(), t2m()));
  fs::remove_all(root_);
  ASSERT_TRUE(store_cached_selected_field(root_, request(), example({-99, -100, -100, -99})));
  EXPECT_FALSE(load_cached_selected_field(root_, request(), t2m()));
  fs::remove_all(root_);
  // Rows that cross the parallels (a rotated grid) may cross 180 degrees, their longitude falling.
  const auto across = *SelectedField2D::make(
      t2m(), "K", *LatLonGrid::make(2, 2, {60, 60.5, 61, 61.5}, {179.5, -179.5, 179, -179.8}), {0, 1, 2, 3});
  ASSERT_TRUE(store_cached_selected_field(root_, request(), across));
  const auto loaded = load_cached_selected_field(root_, request(), t2m());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->field, across);
  fs::remove_all(root_);
  ASSERT_TRUE(store_cached_selected_field(root_, request(), example({-100, 181, -100, -99})));
  EXPECT_FALSE(load_cached_selected_field(root_, request(), t2m()));
  const auto p = field_cache_path(root_, request(), t2m());
  EXPECT_TRUE(quarantined(p.parent_path(), p.filename().string(), "selected_field_grid_noncanonical"));
}

// The bare records of earlier caches (a grid of schema 1, a field of schema 4, a legacy field
// with its grid inline) are never served: each is a miss that leaves the files in place, and the
// store of the field decoded again writes both files attested, which are then served.
TEST_F(SelectedFieldTest, OlderFormsAreStoredAgainAttested) {
  auto f = example();
  f.set_projection(velmora_core::grid_projection::LambertConformal{38.5, 38.5, 262.5});
  const auto attested_again = [&](const fs::path& field_path, const fs::path& grid_path, const char* what) {
    const auto bare_field = velmora_test::read_file(field_path);
    EXPECT_FALSE(load_cached_selected_field(root_, request(), t2m())) << what;
    EXPECT_EQ(velmora_test::read_file(field_path), bare_field) << what << ": left in place";
    for (const auto& e : fs::recursive_directory_iterator(root_))
      EXPECT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos) << what << ": " << e.path();
    ASSERT_TRUE(store_cached_selected_field(root_, request(), f)) << what;
    EXPECT_EQ(velmora_test::read_file(field_path),
              encode_attested_file(kAttestedFieldSchema, encode_field_file(f, grid_key(f.grid()), decoded_for())))
        << what;
    EXPECT_EQ(velmora_test::read_file(grid_path),
              encode_attested_file(kAttestedGridSchema, encode_grid_file(f.grid(), f.projection())))
        << what;
    const auto hit = load_cached_selected_field(root_, request(), t2m());
    ASSERT_TRUE(hit) << what;
    EXPECT_EQ(hit->field, f) << what;
  };
  ASSERT_TRUE(store_cached_selected_field(root_, request(), f));
  const auto grid_path = grid_cache_path(root_, request(), grid_key(f.grid()));
  auto g = record_of(grid_path);
  g[0] = 1;  // the bare record of schema 1: no projection item
  g.pop_back();
  velmora_test::write_file(grid_path, g);
  const auto field_path = field_cache_path(root_, request(), t2m());
  auto b = record_of(field_path);  // the bare record of schema 4: no frame flag
  b[0] = 4;
  b.pop_back();
  b.push_back(0xAA);  // a trailing byte is ignored
  velmora_test::write_file(field_path, b);
  attested_again(field_path, grid_path, "bare field and grid");
  // An attested field naming a bare grid.
  velmora_test::write_file(grid_path, g);
  attested_again(field_path, grid_path, "bare grid");
  // Legacy field file with the grid inline.
  std::vector<std::uint8_t> legacy;
  auto le = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) legacy.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto list = [&](const std::vector<float>& v) {
    le(v.size(), 8);
    for (float x : v) le(std::bit_cast<std::uint32_t>(x), 4);
  };
  le(2, 4);            // temperature
  le(2, 4), le(2, 2);  // 2 m above ground
  le(1, 8), legacy.push_back('K');
  le(2, 8), le(2, 8);
  list({10, 10, 11, 11});
  list({-100, -99, -100, -99});
  list({1, 2, 3, 4});
  velmora_test::write_file(field_path, legacy);
  attested_again(field_path, grid_path, "legacy field");
}

std::vector<std::uint8_t> legacy_file(std::uint64_t nx, std::uint64_t ny, const std::vector<float>& lat,
                                      const std::vector<float>& lon, const std::vector<float>& values) {
  std::vector<std::uint8_t> out;
  auto le = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto list = [&](const std::vector<float>& v) {
    le(v.size(), 8);
    for (float x : v) le(std::bit_cast<std::uint32_t>(x), 4);
  };
  le(2, 4);            // temperature
  le(2, 4), le(2, 2);  // 2 m above ground
  le(1, 8), out.push_back('K');
  le(nx, 8), le(ny, 8);
  list(lat);
  list(lon);
  list(values);
  return out;
}

struct LegacyCase {
  const char* code;
  std::vector<float> lon;
  std::vector<float> values;
  FieldSelector asked = t2m();
};

// The value count against the grid, and every problem of a legacy file, each with its code; a
// grid file whose coordinates no longer hash to its name is still used.
TEST_F(SelectedFieldTest, ValueCountLegacyCodesAndRenamedGrids) {
  const auto f = example();
  ASSERT_TRUE(store_cached_selected_field(root_, request(), f));
  const auto field_path = field_cache_path(root_, request(), t2m());
  const auto grid_path = grid_cache_path(root_, request(), grid_key(f.grid()));
  // Other coordinates under the same name: accepted as they are.
  const auto moved = *LatLonGrid::make(2, 2, {20, 20, 21, 21}, {-90, -89, -90, -89});
  velmora_test::write_file(grid_path, encode_attested_file(kAttestedGridSchema, encode_grid_file(moved, std::nullopt)));
  const auto renamed = load_cached_selected_field(root_, request(), t2m());
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->field.grid(), moved);
  // A latitude that is not finite is not canonical.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    ASSERT_TRUE(store_cached_selected_field(root_, request(), f));
    velmora_test::write_file(
        grid_path, encode_grid_file(*LatLonGrid::make(2, 2, {10, 10, bad, 11}, {-100, -99, -100, -99}), std::nullopt));
    EXPECT_FALSE(load_cached_selected_field(root_, request(), t2m())) << bad;
    EXPECT_TRUE(quarantined(grid_path.parent_path(), grid_path.filename().string(), "selected_field_grid_noncanonical"))
        << bad;
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ASSERT_TRUE(store_cached_selected_field(root_, request(), f));
  // A grid of two points under the name of a four-value field.
  velmora_test::write_file(grid_path, encode_grid_file(*LatLonGrid::make(1, 2, {10, 11}, {-100, -100}), std::nullopt));
  EXPECT_FALSE(load_cached_selected_field(root_, request(), t2m()));
  EXPECT_TRUE(quarantined(field_path.parent_path(), field_path.filename().string(), "selected_field_invalid"));
  EXPECT_TRUE(quarantined(grid_path.parent_path(), grid_path.filename().string(), "selected_field_invalid"));
  const std::vector<LegacyCase> cases = {
      {"legacy_selected_field_invalid", {-100, -99, -100, -99}, {1, 2, 3}},
      {"legacy_selected_field_selector_mismatch",
       {-100, -99, -100, -99},
       {1, 2, 3, 4},
       FieldSelector{velmora_core::CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2),
                     FieldProduct::ensemble_mean()}},
      {"legacy_selected_field_grid_noncanonical", {-99, -100, -100, -99}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    const auto path = field_cache_path(root_, request(), c.asked);
    velmora_test::write_file(path, legacy_file(2, 2, {10, 10, 11, 11}, c.lon, c.values));
    EXPECT_FALSE(load_cached_selected_field(root_, request(), c.asked)) << c.code;
    EXPECT_FALSE(fs::exists(path)) << c.code;
    EXPECT_TRUE(quarantined(path.parent_path(), path.filename().string(), c.code)) << c.code;
  }
}

TEST_F(SelectedFieldTest, SouthPoleFlagOtherThanZeroOrOneIsUndecodable) {
  auto f = example();
  f.set_projection(velmora_core::grid_projection::PolarStereographic{60.0, 255.0, false});
  ASSERT_TRUE(store_cached_selected_field(root_, request(), f));
  const auto grid_path = grid_cache_path(root_, request(), grid_key(f.grid()));
  rewrite_record(grid_path, kAttestedGridSchema, [](auto& g) { g.back() = 2; });
  EXPECT_FALSE(load_cached_selected_field(root_, request(), t2m()));
  EXPECT_TRUE(quarantined(grid_path.parent_path(), grid_path.filename().string(), "selected_field_grid_decode_error"));
}

}  // namespace

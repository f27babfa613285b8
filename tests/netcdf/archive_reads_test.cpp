// Forecast-archive reads: the grid, 2-D and member reads, ensemble statistics,
// field extraction by selector and volume decoding, against NumPy's values of the
// same files (make_archive_fixtures.py).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "archive_internal.hpp"
#include "fixtures.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_io/earth2_archive.hpp"

namespace ea = velmora_io::earth2_archive;
namespace ed = velmora_io::earth2_archive::detail;
using velmora_core::CanonicalField;
using velmora_core::FieldSelector;
using velmora_core::VerticalSelector;
using velmora_io::Earth2EnsembleSelector;
using velmora_io::Earth2EnsembleStat;

namespace {

// files() returns the "files" table of the archive-fixture manifest, and fixture() resolves a
// logical name such as "det.nc" through it to a real path, so tests name fixtures rather than
// locations.
const nlohmann::json& files() { return netcdf_test::archive_fixtures().manifest["files"]; }
std::filesystem::path fixture(const std::string& name) {
  return netcdf_test::archive_fixtures().resolve(files()[name].get<std::string>());
}
// Loads the NumPy reference array stored under manifest["expected"][key], for keys such as
// "plain_sp" or "ens_p10"; every expectation in the file is compared against these arrays.
std::vector<double> expected(const std::string& key) {
  const auto& fx = netcdf_test::archive_fixtures();
  return netcdf_test::load_expected(fx, fx.manifest["expected"][key].get<std::string>());
}

// The size check is an ASSERT, so a length mismatch ends this helper before any element is
// indexed. A NaN in want demands a NaN in got. Otherwise the tolerance is rel·max(1, |want|): with
// rel 1e-6, want 101325 allows 0.101325 while want 0.2 allows 1e-6. rel 0.0 demands exact
// equality.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double rel,
                  const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << what << " [" << i << "] = " << got[i];
    } else {
      EXPECT_NEAR(got[i], want[i], rel * std::max(1.0, std::fabs(want[i]))) << what << " [" << i << "]";
    }
  }
}

// Field values are float; this widens them to double so they can be compared with the double
// reference arrays.
std::vector<double> widen(const std::vector<float>& v) { return std::vector<double>(v.begin(), v.end()); }

// The three helpers open one fixture by the three routes the tests compare: the HDF5 memory
// mapping, the facade by path, and the facade by in-memory bytes with no path.
ed::Earth2DataFile mapped(const std::string& name) {
  auto h = ed::open_hdf5_mmap(fixture(name));
  EXPECT_TRUE(h) << (h ? "" : h.error().message);
  return ed::Earth2DataFile{*h};
}

ed::Earth2DataFile facade_path(const std::string& name) {
  auto f = ed::open_file({}, fixture(name));
  EXPECT_TRUE(f);
  return ed::Earth2DataFile{std::move(*f)};
}

ed::Earth2DataFile facade_bytes(const std::string& name) {
  auto bytes = netcdf_test::read_file_bytes(fixture(name));
  auto f = ed::open_file(bytes, std::nullopt);
  EXPECT_TRUE(f);
  return ed::Earth2DataFile{std::move(*f)};
}

// Renders an IoError as text; the assertions below show such text carrying the prefix "earth2
// archive error: ".
std::string io_text(const velmora_io::IoError& e) { return velmora_io::to_string(e); }

// Builds a FieldSelector from a field and a vertical selector, with its third member
// value-initialised.
FieldSelector sel(CanonicalField f, VerticalSelector v) { return FieldSelector{f, v, {}}; }

}  // namespace

TEST(ArchiveGrid, WrapsAndOrdersLongitudes) {
  // Each route, including a classic file read from bytes, must give the same 3×4 grid. lon_order
  // {3, 0, 1, 2} means grid column 0 takes file column 3, so that file longitude sorts first after
  // wrapping.
  for (const auto& file : {mapped("det.nc"), facade_path("det.nc"), facade_bytes("det_classic.nc")}) {
    auto grid = ed::grid_from_data_file(file);
    ASSERT_TRUE(grid) << grid.error().message;
    EXPECT_EQ(grid->nx, 4u);
    EXPECT_EQ(grid->ny, 3u);
    EXPECT_EQ(grid->lat, expected("grid_lat"));
    EXPECT_EQ(grid->lon, expected("grid_lon"));
    EXPECT_EQ(grid->lon_order, (std::vector<std::size_t>{3, 0, 1, 2}));
  }
  struct Case {
    double in, out;
  };
  // These cases fix the range (-180, 180]: 180 stays, -180 becomes 180, 180.25 becomes -179.75,
  // and whole turns are removed (-540 → 180, 720.5 → 0.5). EXPECT_EQ is exact, so the wrap may not
  // leave rounding error on these inputs.
  for (const Case& c : std::vector<Case>{{0.0, 0.0},
                                         {180.0, 180.0},
                                         {-180.0, 180.0},
                                         {180.25, -179.75},
                                         {360.0, 0.0},
                                         {-540.0, 180.0},
                                         {720.5, 0.5},
                                         {-0.5, -0.5}}) {
    EXPECT_EQ(velmora_core::wrap_longitude(c.in), c.out) << c.in;
  }
  // Huge longitudes take one step; non-finite ones are refused, never looped on.
  auto huge = ed::grid_from_data_file(mapped("hugelon.nc"));
  ASSERT_TRUE(huge);
  // Even the huge values of hugelon.nc must land inside (-180, 180].
  for (double lon : huge->lon) EXPECT_TRUE(lon > -180.0 && lon <= 180.0) << lon;
  // Both routes refuse the non-finite value with the same message, which names its index 1.
  for (const auto& file : {mapped("badlon.nc"), facade_bytes("badlon.nc")}) {
    auto bad = ed::grid_from_data_file(file);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "lon coordinate 1 is not finite");
  }
  // 0 and 360 both wrap to 0 and keep their file order; -0.0 sorts before them.
  auto zeros = ed::grid_from_data_file(mapped("zerolon.nc"));
  ASSERT_TRUE(zeros);
  EXPECT_EQ(zeros->lon_order, (std::vector<std::size_t>{2, 0, 1, 3}));
  EXPECT_TRUE(std::signbit(zeros->lon[0]));
  EXPECT_EQ(zeros->lon[1], 0.0);
  EXPECT_EQ(zeros->lon[2], 0.0);
}

// The mapped HDF5 route and the facade accept different shapes. The strings pin the outcome of
// each route: for "sq" the mapped route reports the variable as absent, while the facade counts 16
// values against ny·nx = 3·4 = 12.
TEST(ArchiveReads, ShapeRulesOfTheTwoRoutes) {
  auto m = mapped("shapes.nc");
  auto p = facade_path("shapes.nc");
  auto b = facade_bytes("shapes.nc");
  auto grid = *ed::grid_from_data_file(m);
  // Collapses a read to "ok" or to its error text, so each route's outcome is checked with a
  // single string comparison.
  auto msg = [&](const ed::Earth2DataFile& f, const std::string& name) {
    auto r = ed::read_2d(f, grid, name);
    return r ? std::string("ok") : r.error().message;
  };
  EXPECT_EQ(msg(m, "sq"), "variable sq not found in Earth2 HDF5 file");
  EXPECT_EQ(msg(b, "sq"), "variable sq had 16 values, expected 12");
  EXPECT_EQ(msg(m, "swapped"), "variable swapped not found in Earth2 HDF5 file");
  // Twelve values are present but in the order [4, 3]; the facade refuses the transposed shape
  // instead of reading it as [3, 4].
  EXPECT_EQ(msg(b, "swapped"), "variable swapped had unsupported shape [4, 3]; expected [3, 4]");
  EXPECT_EQ(msg(p, "r4"), "variable r4 had 24 values, expected 12");
  EXPECT_EQ(msg(m, "hollow"), "variable hollow has an empty member dimension");
  EXPECT_EQ(msg(m, "flat"), "ok");
  EXPECT_EQ(msg(m, "rec"), "ok");
  EXPECT_EQ(msg(m, "i2").rfind("unsupported Earth2 HDF5 dtype for i2: 16-bit signed integer", 0), 0u) << msg(m, "i2");
  EXPECT_EQ(msg(p, "i2").rfind("unsupported Earth2 HDF5 dtype for i2", 0), 0u);
  EXPECT_EQ(msg(b, "i2"), "ok");  // the facade reads integers
  // Member plane 2 of the [member, 3, 4] variable "cube" must match on both the mapped and byte
  // routes.
  auto plane = ed::read_member_2d_slice(m, grid, "cube", 2);
  ASSERT_TRUE(plane);
  EXPECT_EQ(*plane, expected("cube_plane2"));
  auto bytes_plane = ed::read_member_2d_slice(b, grid, "cube", 2);
  ASSERT_TRUE(bytes_plane) << bytes_plane.error().message;
  EXPECT_EQ(*bytes_plane, expected("cube_plane2"));
  // Member indices start at 0, so index 3 is out of range for three members.
  auto beyond = ed::read_member_2d_slice(m, grid, "cube", 3);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message, "member 3 requested for variable cube, but file has 3 members");
  // A one-dimensional variable has no member axis, so any member selector is refused, even member
  // 0.
  auto wrong = ed::read_member_2d_slice(m, grid, "flat", 0);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message,
            "member 0 selector requested for variable flat with unsupported shape [12]; expected [member, 3, 4]");
  // Reads straight from the HDF5 file held in the mapped variant; a missing dataset reports
  // "failed to open nope: " followed by the library's text.
  auto named = ed::read_hdf5_named_values_f64(std::get<ed::Hdf5Handle>(m)->file, "nope");
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message.rfind("failed to open nope: ", 0), 0u);
}

// A dataset whose extents' product overflows a machine word is an error of the read,
// never a short or empty result.
TEST(ArchiveReads, OverflowingExtentsAreRefused) {
  // Uses the general netCDF fixture set, not the archive set. The extents multiply to
  // 4611686018427387905 × 4 = 2^64 + 4, which wraps to 4 in 64 bits.
  const auto& fx = netcdf_test::fixtures();
  auto handle = ed::open_hdf5_mmap(fx.resolve(fx.manifest["huge_nc"].get<std::string>()));
  ASSERT_TRUE(handle) << handle.error().message;
  auto values = ed::read_hdf5_named_values_f64((*handle)->file, "wrap4");
  // The streamed size is evaluated only if the read unexpectedly succeeds; it then shows how many
  // values came back.
  ASSERT_FALSE(values) << values->size() << " values";
  EXPECT_EQ(values.error().message, "wrap4: dataset wrap4 of shape [4611686018427387905, 4] is too large to read");
}

TEST(ArchiveReads, OpeningFailures) {
  auto missing = ed::open_hdf5_mmap("/no/such/archive.nc");
  ASSERT_FALSE(missing);
  // The message carries the OS error text and code for the missing path.
  EXPECT_EQ(missing.error().message,
            "failed to open /no/such/archive.nc for HDF5 mmap: No such file or directory (os error 2)");
  auto dir = netcdf_test::make_temp_dir("velmora_archive_open");
  auto empty = dir / "empty.nc";
  { std::ofstream(empty).flush(); }
  auto e = ed::open_hdf5_mmap(empty);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message.rfind("failed to open Earth2 HDF5 path " + empty.string() + ": ", 0), 0u);
  // The mmap route reads HDF5 only, so the classic-format fixture is refused here.
  auto classic = ed::open_hdf5_mmap(fixture("det_classic.nc"));
  ASSERT_FALSE(classic);
  // Bytes with a path naming a folder open the bytes.
  auto bytes = netcdf_test::read_file_bytes(fixture("det.nc"));
  // When bytes are supplied, they are read even though a directory path is also given, and the
  // opened file reports no path.
  auto from_bytes = ed::open_file(bytes, dir);
  ASSERT_TRUE(from_bytes);
  EXPECT_FALSE(from_bytes->path());
  std::filesystem::remove_all(dir);
}

// Statistics over the finite members only.
TEST(ArchiveStats, CellStatistics) {
  using Stat = velmora_io::Earth2EnsembleStat;
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> members;
    Stat stat;
    double want;
  };
  const std::vector<Case> cases = {
      {{1.0, nan, 3.0}, Stat::Mean, 2.0},
      {{1.0, nan, 3.0}, Stat::Std, 1.0},
      {{1.0, nan, 3.0}, Stat::Min, 1.0},
      {{1.0, nan, 3.0}, Stat::Max, 3.0},
      {{1.0, nan, 3.0}, Stat::P50, 3.0},
      {{1.0, inf, 3.0}, Stat::Max, 3.0},
      {{nan, nan}, Stat::Min, nan},
      {{nan, nan}, Stat::Max, nan},
      {{nan, -inf}, Stat::P10, nan},
      {{nan, nan}, Stat::Mean, nan},
      {{2.0, 1.0}, Stat::P50, 2.0},
      {{2.0, 1.0}, Stat::P10, 1.0},
      {{6, 5, 4, 3, 2, 1}, Stat::P10, 2},
      {{6, 5, 4, 3, 2, 1}, Stat::P50, 4},
      {{6, 5, 4, 3, 2, 1}, Stat::P90, 6},
      {{0.0, -0.0}, Stat::P10, -0.0},
      {{7.0}, Stat::P90, 7.0},
      {{7.0}, Stat::Std, 0.0},
  };
  // One scratch buffer is reused across all calls as the statistic's working storage.
  std::vector<double> scratch;
  for (const Case& c : cases) {
    double got = ed::cell_statistic(c.stat, c.members, scratch);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << static_cast<int>(c.stat);
    } else {
      // 0.0 == -0.0 compares true, so the sign bit is checked separately; the {0.0, -0.0} P10 case
      // must return -0.0.
      EXPECT_EQ(got, c.want) << static_cast<int>(c.stat);
      EXPECT_EQ(std::signbit(got), std::signbit(c.want));
    }
  }
  // A hand-built grid lets the shape rules be tested without opening a file.
  ed::Earth2Grid grid;
  grid.nx = 4;
  grid.ny = 3;
  grid.lon_order = {0, 1, 2, 3};
  // Three members of 12 cells need 36 values, so 35 is refused rather than read short.
  auto short_values = ed::read_member_shaped_values("t2m", std::vector<double>(35), 3, 12, grid, {});
  ASSERT_FALSE(short_values);
  EXPECT_EQ(short_values.error().message, "variable t2m had 35 values, expected 36 for 3 members");
  auto none = ed::read_member_shaped_values("t2m", {}, 0, 12, grid, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "variable t2m has an empty member dimension");
  // Twenty-four values hold members 0 and 1 only, so member 2 lies past the buffer.
  auto out_of_bounds = ed::member_values("t2m", std::vector<double>(24), 2, 12, grid);
  ASSERT_FALSE(out_of_bounds);
  EXPECT_EQ(out_of_bounds.error().message, "member 2 slice for variable t2m is out of bounds");
}

// path_cache_size is read before and after the reads, since earlier tests on this thread may
// already have cached paths. Two reads by path of det.nc add exactly one entry, and a read from
// bytes adds none.
TEST(ArchiveCache, OneMappingPerThreadAndPath) {
  auto p = facade_path("det.nc");
  auto b = facade_bytes("det.nc");
  auto grid = *ed::grid_from_data_file(p);
  const std::size_t before = ed::path_cache_size();
  ASSERT_TRUE(ed::read_2d(p, grid, "t2m"));
  ASSERT_TRUE(ed::read_2d(p, grid, "sp"));
  EXPECT_EQ(ed::path_cache_size(), before + 1);
  ASSERT_TRUE(ed::read_2d(b, grid, "sp"));
  EXPECT_EQ(ed::path_cache_size(), before + 1);
  std::size_t other = 99;
  // A failing ASSERT inside the lambda only returns from the lambda; other then keeps 99 and the
  // check below fails. A result of 1 shows that the new thread's cache holds only its own entry.
  std::thread([&] {
    ASSERT_TRUE(ed::read_2d(p, grid, "t2m"));
    other = ed::path_cache_size();
  }).join();
  EXPECT_EQ(other, 1u);
  // A classic file by path: the HDF5 open fails, nothing is cached, the facade reads.
  auto c = facade_path("det_classic.nc");
  ASSERT_TRUE(ed::read_2d(c, grid, "t2m"));
  EXPECT_EQ(ed::path_cache_size(), before + 1);
}

// A cached mapping is checked before reuse: a replaced file is mapped afresh, and a
// file that shrank under its mapping is an error instead of a fault.
TEST(ArchiveCache, MappingsAreRevalidated) {
  auto dir = netcdf_test::make_temp_dir("velmora_archive_remap");
  auto path = dir / "run.nc";
  // The fixture is copied into a temporary directory so it can be replaced and truncated.
  std::filesystem::copy_file(fixture("det.nc"), path);
  auto file = ed::open_file({}, path);
  ASSERT_TRUE(file);
  ed::Earth2DataFile f{std::move(*file)};
  auto grid = *ed::grid_from_data_file(f);
  // This first read caches a mapping of run.nc.
  auto first = ed::read_2d(f, grid, "sp");
  ASSERT_TRUE(first);
  // Replaced by another file (new inode): read again from the new content.
  auto replacement = dir / "next.nc";
  std::filesystem::copy_file(fixture("det_classic.nc"), replacement);
  // Copying tp06.nc and renaming it over run.nc gives the path a new inode. The next read must
  // return tp06 values, so the cached mapping of det.nc cannot have been reused.
  std::filesystem::copy_file(fixture("tp06.nc"), dir / "tp06.nc");
  std::filesystem::rename(dir / "tp06.nc", path);
  auto after_replace = ed::read_2d(f, grid, "tp06");
  ASSERT_TRUE(after_replace) << after_replace.error().message;
  EXPECT_EQ(*after_replace, expected("tp06"));
  // Truncated in place.
  {
    // Truncating to half the size must produce an error mentioning "shrank" instead of a read past
    // the end of the file.
    auto size = std::filesystem::file_size(path);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size / 2)), 0);
  }
  auto shrunk = ed::read_2d(f, grid, "tp06");
  ASSERT_FALSE(shrunk);
  EXPECT_NE(shrunk.error().message.find("shrank"), std::string::npos) << shrunk.error().message;

  // A file mapped for one decode is checked before each of its reads as well.
  auto own = dir / "own.nc";
  std::filesystem::copy_file(fixture("det.nc"), own);
  // This handle is mapped directly rather than through the path cache. It is truncated to 100
  // bytes, and the error reports the old mapped size and the new one.
  auto handle = ed::open_hdf5_mmap(own);
  ASSERT_TRUE(handle);
  ed::Earth2DataFile m{*handle};
  auto own_grid = ed::grid_from_data_file(m);
  ASSERT_TRUE(own_grid);
  ASSERT_EQ(::truncate(own.c_str(), 100), 0);
  auto lost = ed::read_2d(m, *own_grid, "t2m");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message, "archive file " + own.string() + " shrank from " + std::to_string((*handle)->size) +
                                      " to 100 bytes while it was mapped");
  // Looking a variable up reads the mapping as well (the level search of the pressure
  // decoder, the selector table of extraction): checked first, never a fault.
  for (const char* name : {"t850", "w850", "nope"}) {
    auto exists = ed::has_variable(m, name);
    ASSERT_FALSE(exists) << name;
    EXPECT_EQ(exists.error().message, lost.error().message);
  }
  auto member = ed::read_member_2d_slice(m, *own_grid, "t2m", 0);
  ASSERT_FALSE(member);
  EXPECT_EQ(member.error().message, lost.error().message);
  std::filesystem::remove_all(dir);
}

// The mapping table on every route: memory-mapped path, facade by bytes, classic.
TEST(ArchiveExtract, MappingRowsAgainstNumpy) {
  using F = CanonicalField;
  // Each row pairs a selector with its NumPy reference key and the units the extracted field must
  // carry.
  const auto s2 = VerticalSelector::height_above_ground_m(2);
  const auto s10 = VerticalSelector::height_above_ground_m(10);
  const auto atm = VerticalSelector::entire_atmosphere();
  struct Row {
    FieldSelector selector;
    std::string key;
    std::string units;
  };
  const std::vector<Row> rows = {
      {sel(F::Pressure, VerticalSelector::surface()), "plain_sp", "Pa"},
      {sel(F::PressureReducedToMeanSeaLevel, VerticalSelector::mean_sea_level()), "plain_msl", "Pa"},
      {sel(F::Temperature, s2), "plain_t2m", "K"},
      {sel(F::Dewpoint, s2), "plain_d2m", "K"},
      {sel(F::RelativeHumidity, s2), "rh2m", "%"},
      {sel(F::UWind, s10), "plain_u10m", "m/s"},
      {sel(F::VWind, s10), "plain_v10m", "m/s"},
      {sel(F::TotalCloudCover, atm), "pct_tcc", "%"},
      {sel(F::LowCloudCover, atm), "pct_lcc", "%"},
      {sel(F::MiddleCloudCover, atm), "pct_mcc", "%"},
      {sel(F::HighCloudCover, atm), "pct_hcc", "%"},
      {sel(F::PrecipitableWater, atm), "plain_tcw", "kg/m^2"},
      {sel(F::TotalPrecipitation, VerticalSelector::surface()), "tp_mm", "kg/m^2"},
      {sel(F::GeopotentialHeight, VerticalSelector::isobaric_hpa(500)), "gpm_z500", "gpm"},
      {sel(F::Temperature, VerticalSelector::isobaric_hpa(850)), "plain_t850", "K"},
      {sel(F::UWind, VerticalSelector::isobaric_hpa(850)), "plain_u850", "m/s"},
      {sel(F::VWind, VerticalSelector::isobaric_hpa(850)), "plain_v850", "m/s"},
      {sel(F::Dewpoint, VerticalSelector::isobaric_hpa(850)), "td850", "K"},
      {sel(F::RelativeHumidity, VerticalSelector::isobaric_hpa(850)), "rh850", "%"},
  };
  std::vector<FieldSelector> selectors;
  for (const Row& r : rows) selectors.push_back(r.selector);
  // These selectors have no data in det.nc. They must come back in missing, in request order,
  // while the found rows come back in fields in their own order, so fields[i] matches rows[i].
  const std::vector<FieldSelector> absent = {sel(F::Temperature, s10),
                                             sel(F::Pressure, VerticalSelector::isobaric_hpa(500)),
                                             sel(F::GeopotentialHeight, VerticalSelector::surface()),
                                             sel(F::GeopotentialHeight, VerticalSelector::isobaric_hpa(700)),
                                             sel(F::WindGust, s10),
                                             sel(F::Temperature, VerticalSelector::isobaric_hpa(300))};
  selectors.insert(selectors.end(), absent.begin(), absent.end());

  struct Route {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::filesystem::path> path;
  };
  // Three routes: the mapped path, the facade by bytes, and a classic file by path, which is read
  // through the facade fallback.
  const std::vector<Route> routes = {
      {"mapped path", {}, fixture("det.nc")},
      {"bytes", netcdf_test::read_file_bytes(fixture("det.nc")), std::nullopt},
      {"classic path", {}, fixture("det_classic.nc")},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    auto result = ea::extract_fields_partial_from_bytes_with_selector(route.bytes, route.path, selectors,
                                                                      Earth2EnsembleSelector());
    ASSERT_TRUE(result) << io_text(result.error());
    ASSERT_EQ(result->fields.size(), rows.size());
    EXPECT_EQ(result->missing, absent);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& field = result->fields[i];
      EXPECT_EQ(field.selector(), rows[i].selector);
      EXPECT_EQ(field.units(), rows[i].units) << rows[i].key;
      EXPECT_EQ(field.grid().nx(), 4u);
      ASSERT_TRUE(field.projection());
      // Every extracted field must carry a latitude-longitude projection.
      EXPECT_TRUE(std::holds_alternative<velmora_core::grid_projection::LatitudeLongitude>(*field.projection()));
      std::vector<double> want = expected(rows[i].key);
      // The reference values are rounded through float because field values are stored as float;
      // only then is the 1e-6 tolerance applied.
      for (double& w : want) w = static_cast<double>(static_cast<float>(w));
      expect_close(widen(field.values()), want, 1e-6, rows[i].key);
    }
  }
}

// Missing inputs stay missing in derived humidity: never 100 %, 192.7 K or 0.1 kg/kg.
TEST(ArchiveExtract, MissingInputsStayMissing) {
  auto result = ea::extract_fields_partial_from_bytes_with_selector(
      {}, fixture("det.nc"),
      {sel(CanonicalField::RelativeHumidity, VerticalSelector::height_above_ground_m(2)),
       sel(CanonicalField::Dewpoint, VerticalSelector::isobaric_hpa(850)),
       sel(CanonicalField::RelativeHumidity, VerticalSelector::isobaric_hpa(850))},
      Earth2EnsembleSelector());
  ASSERT_TRUE(result);
  // Fields come back in request order: relative humidity at 2 m, dewpoint at 850 hPa, then
  // relative humidity at 850 hPa.
  const auto& rh = result->fields[0].values();
  const auto& td = result->fields[1].values();
  const auto& rhp = result->fields[2].values();
  // d2m is missing at file (0, 1) -> grid column 2 of row 0; t2m at (2, 3) -> grid (2, 0).
  EXPECT_TRUE(std::isnan(rh[0 * 4 + 2]));
  EXPECT_TRUE(std::isnan(rh[2 * 4 + 0]));
  // q850 is missing at file (0, 0) -> grid (0, 1).
  EXPECT_TRUE(std::isnan(td[1]));
  EXPECT_TRUE(std::isnan(rhp[1]));
  // The supersaturated point is capped.
  EXPECT_EQ(rh[1 * 4 + 3], 100.0f);
  // Surface decoding also leaves q2m NaN at flat index 2, the cell where d2m is missing.
  auto surface = ea::decode_surface_from_path(fixture("det.nc"));
  ASSERT_TRUE(surface);
  EXPECT_TRUE(std::isnan(surface->specific_humidity_2m[2]));
}

TEST(ArchiveExtract, EnsembleChoices) {
  const auto t2m = sel(CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2));
  // With by_bytes set, the file is read into memory and the path is cleared, so the facade byte
  // route is tested instead of the path route.
  auto extract = [&](const std::string& file, Earth2EnsembleSelector choice, bool by_bytes = false) {
    std::vector<std::uint8_t> bytes;
    std::optional<std::filesystem::path> path = fixture(file);
    if (by_bytes) {
      bytes = netcdf_test::read_file_bytes(*path);
      path.reset();
    }
    return ea::extract_fields_partial_from_bytes_with_selector(bytes, path, {t2m}, choice);
  };
  const std::vector<std::pair<Earth2EnsembleStat, std::string>> stats = {
      {Earth2EnsembleStat::Mean, "ens_mean"}, {Earth2EnsembleStat::Std, "ens_std"},
      {Earth2EnsembleStat::Min, "ens_min"},   {Earth2EnsembleStat::Max, "ens_max"},
      {Earth2EnsembleStat::P10, "ens_p10"},   {Earth2EnsembleStat::P50, "ens_p50"},
      {Earth2EnsembleStat::P90, "ens_p90"}};
  for (bool by_bytes : {false, true}) {
    for (const auto& [stat, key] : stats) {
      auto r = extract("ens.nc", Earth2EnsembleSelector::statistic(stat), by_bytes);
      ASSERT_TRUE(r) << io_text(r.error());
      std::vector<double> want = expected(key);
      for (double& w : want) w = static_cast<double>(static_cast<float>(w));
      expect_close(widen(r->fields.at(0).values()), want, 1e-6, key);
    }
    // Single members must match exactly (rel 0.0) for the first, a middle and the last of the ten
    // members.
    for (int m : {0, 3, 9}) {
      auto r = extract("ens.nc", Earth2EnsembleSelector::member(static_cast<std::uint16_t>(m)), by_bytes);
      ASSERT_TRUE(r);
      std::vector<double> want = expected("ens_member_" + std::to_string(m));
      for (double& w : want) w = static_cast<double>(static_cast<float>(w));
      expect_close(widen(r->fields.at(0).values()), want, 0.0, "member");
    }
    // The default selector on an ensemble file yields member 0, checked here at cell 3.
    auto det = extract("ens.nc", Earth2EnsembleSelector(), by_bytes);
    ASSERT_TRUE(det);
    EXPECT_EQ(widen(det->fields.at(0).values()).at(3), static_cast<float>(expected("ens_member_0").at(3)));
    auto beyond = extract("ens.nc", Earth2EnsembleSelector::member(12), by_bytes);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(io_text(beyond.error()),
              "earth2 archive error: member 12 requested for variable t2m, but file has 10 members");
  }
  // Asking a deterministic file for an ensemble mean is an error when no t2m_mean aggregate
  // exists.
  auto no_aggregate = extract("det.nc", Earth2EnsembleSelector::statistic(Earth2EnsembleStat::Mean));
  ASSERT_FALSE(no_aggregate);
  EXPECT_EQ(io_text(no_aggregate.error()),
            "earth2 archive error: ensemble mean selector requested for deterministic variable t2m; no "
            "aggregate variable t2m_mean was present");
  // When both t2m and t2m_mean are present, the mean selector returns the aggregate's values
  // exactly.
  auto aggregate = extract("agg_and_plain.nc", Earth2EnsembleSelector::statistic(Earth2EnsembleStat::Mean));
  ASSERT_TRUE(aggregate);
  std::vector<double> want = expected("agg_t2m_mean");
  for (double& w : want) w = static_cast<double>(static_cast<float>(w));
  expect_close(widen(aggregate->fields.at(0).values()), want, 0.0, "aggregate");
  // Here the mean selector gives no field and one missing entry, not an error.
  auto only_aggregate = extract("agg.nc", Earth2EnsembleSelector::statistic(Earth2EnsembleStat::Mean));
  ASSERT_TRUE(only_aggregate);
  EXPECT_TRUE(only_aggregate->fields.empty());
  EXPECT_EQ(only_aggregate->missing.size(), 1u);
  // Relative humidity needs t2m and d2m: with d2m absent it is missing, not an error.
  const auto rh2m = sel(CanonicalField::RelativeHumidity, VerticalSelector::height_above_ground_m(2));
  // The field that can be produced (t2m) is still returned, and only rh2m is listed as missing.
  auto no_d2m = ea::extract_fields_partial_from_bytes_with_selector({}, fixture("agg_and_plain.nc"), {rh2m, t2m},
                                                                    Earth2EnsembleSelector());
  ASSERT_TRUE(no_d2m);
  EXPECT_EQ(no_d2m->missing, std::vector<FieldSelector>{rh2m});
  EXPECT_EQ(no_d2m->fields.size(), 1u);
  // A member selector on a deterministic file still yields the field.
  auto single = extract("det.nc", Earth2EnsembleSelector::member(3));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->fields.size(), 1u);
  auto tp = ea::extract_fields_partial_from_bytes_with_selector(
      {}, fixture("tp06.nc"), {sel(CanonicalField::TotalPrecipitation, VerticalSelector::surface())},
      Earth2EnsembleSelector());
  ASSERT_TRUE(tp);
  std::vector<double> tp_want = expected("tp06");
  for (double& w : tp_want) w = static_cast<double>(static_cast<float>(w));
  expect_close(widen(tp->fields.at(0).values()), tp_want, 0.0, "tp06");
}

TEST(ArchiveExtract, EmptySelectorsAndFileErrors) {
  // With no selectors the file is still opened, and both lists come back empty.
  auto empty = ea::extract_fields_partial_from_bytes_with_selector({}, fixture("det.nc"), {}, Earth2EnsembleSelector());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->fields.empty());
  EXPECT_TRUE(empty->missing.empty());
  // Bytes starting with "GRIB" fail the netCDF magic check before any selector is considered.
  std::vector<std::uint8_t> junk = {'G', 'R', 'I', 'B', 0, 0, 0, 2};
  auto bad = ea::extract_fields_partial_from_bytes_with_selector(junk, std::nullopt, {}, Earth2EnsembleSelector());
  ASSERT_FALSE(bad);
  EXPECT_EQ(io_text(bad.error()), "earth2 archive error: NetCDF read error: invalid NetCDF magic bytes");
  // The general "cdf1" fixture has no lat variable, so the grid read fails even with no selectors
  // requested.
  auto no_lat = ea::extract_fields_partial_from_bytes_with_selector(
      netcdf_test::read_file_bytes(netcdf_test::fixtures().resolve(
          netcdf_test::fixtures().manifest["files"]["cdf1"]["path"].get<std::string>())),
      std::nullopt, {}, Earth2EnsembleSelector());
  ASSERT_FALSE(no_lat);
  EXPECT_EQ(io_text(no_lat.error()),
            "earth2 archive error: failed to read lat: NetCDF read error: variable not found: lat");
}

TEST(ArchiveVolumes, SurfaceAndPressureAgainstNumpy) {
  auto bytes = netcdf_test::read_file_bytes(fixture("det.nc"));
  auto from_path = ea::decode_surface_from_path(fixture("det.nc"));
  auto from_bytes = ea::decode_surface_from_bytes(bytes);
  auto from_classic = ea::decode_surface_from_bytes(netcdf_test::read_file_bytes(fixture("det_classic.nc")));
  // Surface decoding from a path, from bytes and from classic bytes must agree with NumPy.
  // Orography comes back as 12 zeros, one per cell.
  for (const auto* s : {&from_path, &from_bytes, &from_classic}) {
    ASSERT_TRUE(*s) << io_text(s->error());
    const auto& v = **s;
    EXPECT_EQ(v.nx, 4u);
    EXPECT_EQ(v.ny, 3u);
    EXPECT_EQ(v.lat, expected("grid_lat"));
    EXPECT_EQ(v.lon, expected("grid_lon"));
    expect_close(v.surface_pressure, expected("plain_sp"), 0.0, "sp");
    expect_close(v.temperature_2m, expected("plain_t2m"), 0.0, "t2m");
    expect_close(v.wind_u_10m, expected("plain_u10m"), 0.0, "u10m");
    expect_close(v.wind_v_10m, expected("plain_v10m"), 0.0, "v10m");
    expect_close(v.specific_humidity_2m, expected("surface_q2m"), 1e-12, "q2m");
    EXPECT_EQ(v.orography, std::vector<double>(12, 0.0));
  }
  // Unlike extraction, path-based surface decoding has no facade fallback, so the classic file
  // fails to open.
  auto classic_path = ea::decode_surface_from_path(fixture("det_classic.nc"));
  ASSERT_FALSE(classic_path);
  EXPECT_EQ(io_text(classic_path.error()).rfind("earth2 archive error: failed to open Earth2 HDF5 path ", 0), 0u);

  auto p_path = ea::decode_pressure_from_path(fixture("det.nc"));
  auto p_bytes = ea::decode_pressure_from_bytes(bytes);
  for (const auto* p : {&p_path, &p_bytes}) {
    ASSERT_TRUE(*p) << io_text(p->error());
    const auto& v = **p;
    // Levels are listed as 850 then 500. u holds 2 levels × 12 cells = 24 values, and vertical
    // velocity is absent because only one of its levels exists.
    EXPECT_EQ(v.levels_hpa, (std::vector<std::uint16_t>{850, 500}));
    expect_close(v.temperature_c, expected("pressure_t"), 1e-12, "t");
    expect_close(v.specific_humidity, expected("pressure_q"), 0.0, "q");
    expect_close(v.height_gpm, expected("pressure_z"), 1e-12, "z");
    EXPECT_EQ(v.u.size(), 24u);
    EXPECT_FALSE(v.vertical_velocity);  // w850 without w500
  }
  // tp06.nc has neither complete pressure levels nor sp, so both decoders fail.
  auto none = ea::decode_pressure_from_path(fixture("tp06.nc"));
  ASSERT_FALSE(none);
  EXPECT_EQ(io_text(none.error()), "earth2 archive error: no complete pressure levels found in Earth2 archive file");
  auto missing_surface = ea::decode_surface_from_path(fixture("tp06.nc"));
  ASSERT_FALSE(missing_surface);
  EXPECT_EQ(io_text(missing_surface.error()), "earth2 archive error: variable sp not found in Earth2 HDF5 file");
  auto ens = ea::decode_surface_from_path(fixture("ens.nc"));
  // For a file with a member dimension, decoding yields the values of its first member.
  ASSERT_TRUE(ens);  // a member-dimensioned file yields its first member
  expect_close(ens->temperature_2m, expected("ens_member_0"), 0.0, "first member");
}

TEST(ArchiveText, PathDisplayReplacesInvalidUtf8) {
  // r is U+FFFD in UTF-8. Each maximal invalid subpart becomes one replacement: a lone 0xFF or a
  // truncated E2 82 gives one, the overlong C0 AF gives two, and the encoded surrogate ED A0 80
  // gives three.
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(ed::display("plain/caf\xC3\xA9.nc"), "plain/caf\xC3\xA9.nc");
  EXPECT_EQ(ed::display("a\xFF"
                        "b"),
            "a" + r + "b");
  EXPECT_EQ(ed::display("x\xE2\x82"), "x" + r);                            // one maximal subpart
  EXPECT_EQ(ed::display("\xE2\x82\xAC\xC0\xAF"), "\xE2\x82\xAC" + r + r);  // overlong form
  EXPECT_EQ(ed::display("\xED\xA0\x80"), r + r + r);                       // a surrogate
}

TEST(ArchiveExtract, SameSelectorTwice) {
  const auto t2m = sel(CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2));
  // Duplicate selectors are not merged: each request yields its own field, with identical values
  // and grid.
  auto r =
      ea::extract_fields_partial_from_bytes_with_selector({}, fixture("det.nc"), {t2m, t2m}, Earth2EnsembleSelector());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->fields.size(), 2u);
  EXPECT_EQ(widen(r->fields[0].values()).size(), 12u);
  std::string why;
  EXPECT_TRUE(netcdf_test::same_values(widen(r->fields[0].values()), widen(r->fields[1].values()), &why)) << why;
  EXPECT_EQ(r->fields[0].grid(), r->fields[1].grid());
}

// Extraction and decoding from several threads at once give the single-thread
// results (every netCDF-C and HDF5 call is serialised by the library lock).
TEST(ArchiveThreads, ConcurrentExtractionsAgree) {
  const std::vector<FieldSelector> selectors = {
      sel(CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2)),
      sel(CanonicalField::RelativeHumidity, VerticalSelector::isobaric_hpa(850)),
      sel(CanonicalField::GeopotentialHeight, VerticalSelector::isobaric_hpa(500))};
  const auto bytes = netcdf_test::read_file_bytes(fixture("det.nc"));
  auto reference =
      ea::extract_fields_partial_from_bytes_with_selector({}, fixture("det.nc"), selectors, Earth2EnsembleSelector());
  ASSERT_TRUE(reference);
  // Six threads run ten rounds each; even threads extract by path and odd threads extract from
  // bytes, and every round also decodes pressure by path.
  std::vector<int> agree(6, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 0; k < 10; ++k) {
          auto r = (t % 2 == 0) ? ea::extract_fields_partial_from_bytes_with_selector({}, fixture("det.nc"), selectors,
                                                                                      Earth2EnsembleSelector())
                                : ea::extract_fields_partial_from_bytes_with_selector(bytes, std::nullopt, selectors,
                                                                                      Earth2EnsembleSelector());
          auto p = ea::decode_pressure_from_path(fixture("det.nc"));
          // A failed or mismatched round is skipped without counting, so it shows up as a count
          // below 10 for that thread.
          if (!r || !p || r->fields.size() != reference->fields.size()) continue;
          bool same = true;
          for (std::size_t i = 0; i < r->fields.size(); ++i) {
            std::string why;
            same = same &&
                   netcdf_test::same_values(widen(r->fields[i].values()), widen(reference->fields[i].values()), &why);
          }
          if (same) ++agree[static_cast<std::size_t>(t)];
        }
      });
    }
  }
  EXPECT_EQ(agree, std::vector<int>(6, 10));
}

// hollin: opening, lookups and reads of classic, netCDF-4 and plain HDF5 files,
// checked against netCDF4-python, h5py and NumPy reads of the same files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "hollin/file.hpp"
#include "hollin/lock.hpp"

using netcdf_test::fixtures;
using netcdf_test::load_expected;
using netcdf_test::same_values;

namespace {

// The standard open options used by every path-based and byte-based open in these tests.
hollin::OpenOptions opts() { return hollin::OpenOptions::standard(); }

std::filesystem::path fixture_path(const std::string& key) {
  // Relative manifest paths resolve against the fixture folder. An unknown key makes the JSON
  // lookup throw rather than return an empty path.
  return fixtures().resolve(fixtures().manifest["files"][key]["path"].get<std::string>());
}

std::vector<std::size_t> shape_of(const nlohmann::json& j) { return j["shape"].get<std::vector<std::size_t>>(); }

// Writes the string as is, embedded NULs included, because the std::string carries its own length.
void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

}  // namespace

// Leading bytes decide the kind; anything else is refused before netCDF-C sees it.
TEST(HollinOpen, MagicBytesRefusals) {
  auto dir = netcdf_test::make_temp_dir("hollin_magic");
  struct Case {
    std::string bytes;
    std::string message;
  };
  // The explicit length keeps the signature intact, since it is not read as a C string.
  const std::string hdf5_sig("\x89HDF\r\n\x1a\n", 8);
  // Each case must fail the same way through both entry points. The 7-byte prefix of the HDF5
  // signature, the empty file, and the two-byte "CD" are all refused as bad magic, not as
  // truncated files. The two "CDF" headers with versions 3 and 0 instead reach the version check.
  const std::vector<Case> cases = {
      {"", "NetCDF read error: invalid NetCDF magic bytes"},
      {"CD", "NetCDF read error: invalid NetCDF magic bytes"},
      {"hello, this is text", "NetCDF read error: invalid NetCDF magic bytes"},
      {hdf5_sig.substr(0, 7), "NetCDF read error: invalid NetCDF magic bytes"},
      {std::string("CDF\x03", 4) + std::string(40, '\0'), "NetCDF read error: unsupported NetCDF format version 3"},
      {std::string("CDF\x00", 4), "NetCDF read error: unsupported NetCDF format version 0"},
      {"GRIB\0\0\0\x02", "NetCDF read error: invalid NetCDF magic bytes"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new file per case, so a file left behind by an earlier case cannot leak into a later one.
    auto path = dir / ("case" + std::to_string(n++));
    write_bytes(path, c.bytes);
    auto by_path = hollin::File::open_with_options(path, opts());
    ASSERT_FALSE(by_path.has_value());
    EXPECT_EQ(by_path.error().to_string(), c.message);
    // from_bytes_with_options gets the same bytes, checking that byte-based opening applies the
    // same magic and version checks.
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    auto by_bytes = hollin::File::from_bytes_with_options(bytes, opts());
    ASSERT_FALSE(by_bytes.has_value());
    EXPECT_EQ(by_bytes.error().to_string(), c.message);
  }
  std::filesystem::remove_all(dir);
}

TEST(HollinOpen, IoErrors) {
  auto missing = hollin::File::open_with_options("/nonexistent/velmora/file.nc", opts());
  ASSERT_FALSE(missing);
  // The system error text and its number pass through unchanged under the NetCDF wrapper.
  EXPECT_EQ(missing.error().to_string(), "NetCDF read error: I/O error: No such file or directory (os error 2)");
  EXPECT_EQ(missing.error().kind(), hollin::Error::Kind::Netcdf);
  ASSERT_NE(missing.error().source(), nullptr);
  // The length 6 keeps the embedded NUL in the path string, so the open must refuse the name
  // instead of silently truncating it to "a".
  auto nul = hollin::File::open_with_options(std::string("a\0b.nc", 6), opts());
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().to_string(), "NetCDF read error: I/O error: file name contained an unexpected NUL byte");
  // What is no regular file is refused without waiting: a FIFO without a writer is never opened
  // for a read that would wait for one; a folder keeps the system's text.
  auto dir = netcdf_test::make_temp_dir("hollin_nofile");
  // A FIFO with no writer. An open that blocked on it would hang the test, so getting any result
  // at all proves it was refused beforehand.
  ASSERT_EQ(::mkfifo((dir / "pipe.nc").c_str(), 0600), 0);
  auto pipe = hollin::File::open_with_options(dir / "pipe.nc", opts());
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().to_string(),
            "NetCDF read error: I/O error: the path holds a FIFO, not a regular file: only regular files are read");
  std::filesystem::create_directory(dir / "folder.nc");
  auto folder = hollin::File::open_with_options(dir / "folder.nc", opts());
  ASSERT_FALSE(folder);
  // A folder is reported with the system's own text, unlike the FIFO's custom message.
  EXPECT_EQ(folder.error().to_string(), "NetCDF read error: I/O error: Is a directory (os error 21)");
  std::filesystem::remove_all(dir);
}

TEST(HollinError, DisplayForms) {
  EXPECT_EQ(hollin::Error::variable_not_found("t2m").to_string(), "variable not found: t2m");
  EXPECT_EQ(hollin::Error::hdf5("boom").to_string(), "HDF5 read error: boom");
  // DimensionTooLarge is a top-level kind with no wrapped ReaderError, so source() is null. Its
  // debug form lists named fields.
  auto big = hollin::Error::dimension_too_large("x", 5);
  EXPECT_EQ(big.to_string(), "dimension size for x exceeds usize: 5");
  EXPECT_EQ(big.debug(), "DimensionTooLarge { name: \"x\", size: 5 }");
  EXPECT_EQ(big.source(), nullptr);
}

// Every numeric variable of every fixture and real file, by path and from bytes,
// equals netCDF4-python's raw read; dimensions and global attributes agree too.
TEST(HollinRead, VariablesEqualPeerReads) {
  // The manifest's "files" map holds one entry per fixture or real file, with its path,
  // dimensions, attributes and variables.
  const auto& files = fixtures().manifest["files"];
  int checked = 0;
  for (auto it = files.begin(); it != files.end(); ++it) {
    // The "ladder" file is plain HDF5 and has its own tests that read it through the h5 view.
    if (it.key() == "ladder") continue;
    SCOPED_TRACE(it.key());
    const auto& entry = it.value();
    std::filesystem::path path = fixtures().resolve(entry["path"].get<std::string>());
    auto by_path = hollin::File::open_with_options(path, opts());
    ASSERT_TRUE(by_path) << by_path.error().to_string();
    auto bytes = netcdf_test::read_file_bytes(path);
    auto by_bytes = hollin::File::from_bytes_with_options(bytes, opts());
    ASSERT_TRUE(by_bytes) << by_bytes.error().to_string();
    // A separate shared copy, so use_count reflects only the references the opened File takes.
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    auto by_shared = hollin::File::from_shared_bytes_with_options(shared, opts());
    ASSERT_TRUE(by_shared) << by_shared.error().to_string();
    // A netCDF-4 file is read from the shared bytes in place, which it keeps alive; a classic
    // one from its own padded copy.
    EXPECT_EQ(shared.use_count() > 1, by_shared->kind() == hollin::FileKind::Netcdf4);
    EXPECT_EQ(by_shared->kind(), by_bytes->kind());
    EXPECT_FALSE(by_shared->path().has_value());
    EXPECT_EQ(by_path->path(), std::optional<std::filesystem::path>(path));
    EXPECT_FALSE(by_bytes->path().has_value());
    // Only netCDF-4 files expose an HDF5 view, whichever way they were opened.
    EXPECT_EQ(by_path->hdf5().has_value(), by_path->kind() == hollin::FileKind::Netcdf4);
    EXPECT_EQ(by_bytes->hdf5().has_value(), by_bytes->kind() == hollin::FileKind::Netcdf4);

    for (const auto& d : entry["dimensions"]) {
      // All three opening routes must agree on every dimension's size and unlimited flag.
      for (const hollin::File* f : {&*by_path, &*by_bytes, &*by_shared}) {
        auto dim = f->dimension(d["name"].get<std::string>());
        ASSERT_TRUE(dim) << d["name"];
        EXPECT_EQ(dim->size, d["size"].get<std::size_t>()) << d["name"];
        EXPECT_EQ(dim->is_unlimited, d["unlimited"].get<bool>()) << d["name"];
      }
    }
    for (auto a = entry["attributes"].begin(); a != entry["attributes"].end(); ++a) {
      auto att = by_path->attribute(a.key());
      ASSERT_TRUE(att) << a.key();
      // A manifest attribute holds exactly one of "text", "strings" or "numbers", and each form is
      // checked through a different accessor.
      if (a.value().contains("text")) {
        ASSERT_TRUE(att->as_string()) << a.key();
        EXPECT_EQ(*att->as_string(), a.value()["text"].get<std::string>());
      } else if (a.value().contains("strings")) {
        // A string-list attribute is checked against the variant's vector<string> alternative
        // directly.
        auto* list = std::get_if<std::vector<std::string>>(&att->value.value);
        ASSERT_NE(list, nullptr) << a.key();
        EXPECT_EQ(*list, a.value()["strings"].get<std::vector<std::string>>());
      } else {
        auto values = att->value.as_f64_vec();
        ASSERT_TRUE(values) << a.key();
        EXPECT_EQ(*values, a.value()["numbers"].get<std::vector<double>>()) << a.key();
      }
    }
    for (auto v = entry["variables"].begin(); v != entry["variables"].end(); ++v) {
      const std::string name = v.key();
      // Each variable is read two ways per File: the whole array, and the Variable handle's flat
      // values. Both must match the peer read, and the Variable's dimension sizes must equal the
      // manifest shape.
      for (const hollin::File* f : {&*by_path, &*by_bytes, &*by_shared}) {
        auto data = f->read_array_f64(name);
        ASSERT_TRUE(data) << name << ": " << data.error().to_string();
        EXPECT_EQ(data->shape, shape_of(v.value())) << name;
        std::string why;
        EXPECT_TRUE(netcdf_test::matches_entry(fixtures(), v.value(), data->values, &why)) << name << ": " << why;
        auto var = f->variable(name);
        ASSERT_TRUE(var) << name;
        auto flat = var->values_f64();
        ASSERT_TRUE(flat) << name;
        EXPECT_TRUE(netcdf_test::matches_entry(fixtures(), v.value(), *flat, &why)) << name << ": " << why;
        std::vector<std::size_t> dims;
        for (const auto& d : var->dimensions) dims.push_back(d.size);
        EXPECT_EQ(dims, shape_of(v.value())) << name;
        ++checked;
      }
    }
  }
  // A floor on the count keeps a manifest that has shrunk or comes back empty from passing
  // silently. Each variable counts three times, once per File.
  EXPECT_GT(checked, 500);
}

// A netCDF-4 variable whose extents' product overflows: refused by both readers.
TEST(HollinRead, OverflowingExtentsAreRefused) {
  // 4611686018427387905 × 4 exceeds 2^64, so a wrapping 64-bit product would come out as just 4.
  // Every read path must refuse it with the same message rather than read 4 values.
  auto path = fixtures().resolve(fixtures().manifest["huge_nc"].get<std::string>());
  auto f = hollin::File::open_with_options(path, opts());
  ASSERT_TRUE(f) << f.error().to_string();
  const std::string message =
      "NetCDF read error: invalid data: variable wrap4 of shape [4611686018427387905, 4] is too large to read";
  auto whole = f->read_array_f64("wrap4");
  ASSERT_FALSE(whole) << whole->values.size() << " values";
  EXPECT_EQ(whole.error().to_string(), message);
  // The first-record path must check the full shape before slicing.
  auto first = f->read_array_f64_first_record_or_all("wrap4");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().to_string(), message);
  auto var = f->variable("wrap4");
  ASSERT_TRUE(var);
  auto flat = var->values_f64();
  ASSERT_FALSE(flat);
  EXPECT_EQ(flat.error().to_string(), message);
  // Two open-ended ranges select the whole variable, so the selection path meets the same
  // overflow.
  auto sel = f->read_selection_f64("wrap4", {hollin::Selector::range(0), hollin::Selector::range(0)});
  ASSERT_FALSE(sel);
  EXPECT_EQ(sel.error().to_string(), message);
}

TEST(HollinRead, ClassicFormatsOpenAsClassic) {
  // All three classic variants (cdf1, cdf2 and cdf5) open as FileKind::Classic and have no HDF5
  // view.
  for (const char* key : {"cdf1", "cdf2", "cdf5"}) {
    auto f = hollin::File::open_with_options(fixture_path(key), opts());
    ASSERT_TRUE(f) << key;
    EXPECT_EQ(f->kind(), hollin::FileKind::Classic);
    EXPECT_FALSE(f->hdf5().has_value());
  }
}

TEST(HollinRead, FirstRecordOrAll) {
  auto f = hollin::File::open_with_options(fixture_path("nc4"), opts());
  ASSERT_TRUE(f);
  auto whole = f->read_array_f64("field");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->shape, (std::vector<std::size_t>{4, 181, 360}));
  // The first record drops the leading unlimited axis: 4×181×360 becomes 181×360.
  auto first = f->read_array_f64_first_record_or_all("field");
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->shape, (std::vector<std::size_t>{181, 360}));
  // The generator stores field = arange(4 * 181 * 360) * 0.25 (exact in float32).
  std::vector<double> expected(65160);
  // 65160 = 181 × 360, one record. Record 0 holds the first 65160 values of the arange times 0.25.
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<double>(i) * 0.25;
  EXPECT_EQ(first->values, expected);
  std::string why;
  EXPECT_TRUE(netcdf_test::matches_entry(fixtures(), fixtures().manifest["files"]["nc4"]["variables"]["field"],
                                         whole->values, &why))
      << why;
  // The test expects "two" to come back whole, with the same shape and values, from both calls.
  auto two_a = f->read_array_f64("two");
  auto two_b = f->read_array_f64_first_record_or_all("two");
  ASSERT_TRUE(two_a && two_b);
  EXPECT_EQ(two_a->shape, two_b->shape);
  EXPECT_EQ(two_a->values, two_b->values);
  // The test expects the 1-D variable "t" to keep its full shape {4} from the first-record call.
  auto t = f->read_array_f64_first_record_or_all("t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->shape, (std::vector<std::size_t>{4}));
  EXPECT_EQ(t->values, (std::vector<double>{0, 6, 12, 18}));

  auto classic = hollin::File::open_with_options(fixture_path("cdf1"), opts());
  ASSERT_TRUE(classic);
  // The test expects the classic "rec" variable to come back as the full 3×4 array, 0 through 11.
  auto rec = classic->read_array_f64_first_record_or_all("rec");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->shape, (std::vector<std::size_t>{3, 4}));
  EXPECT_EQ(rec->values.front(), 0.0);
  EXPECT_EQ(rec->values.back(), 11.0);
}

TEST(HollinRead, RefusalsAndMissingNames) {
  for (const char* key : {"cdf1", "cdf5", "nc4"}) {
    SCOPED_TRACE(key);
    auto f = hollin::File::open_with_options(fixture_path(key), opts());
    ASSERT_TRUE(f);
    auto missing = f->read_array_f64("nope");
    ASSERT_FALSE(missing);
    // The whole-array read reports a missing name wrapped as a NetCDF read error.
    EXPECT_EQ(missing.error().to_string(), "NetCDF read error: variable not found: nope");
    auto missing_first = f->read_array_f64_first_record_or_all("nope");
    ASSERT_FALSE(missing_first);
    // The first-record read reports it as the bare top-level kind, with no prefix.
    EXPECT_EQ(missing_first.error().to_string(), "variable not found: nope");
    EXPECT_FALSE(f->variable("nope"));
    EXPECT_FALSE(f->attribute("nope"));
    EXPECT_FALSE(f->dimension("nope"));
    // A Char variable still exists as a Variable, but both numeric read paths refuse it with a
    // type mismatch that names the stored type.
    auto chars = f->read_array_f64("label");
    ASSERT_FALSE(chars);
    EXPECT_EQ(chars.error().to_string(), "NetCDF read error: type mismatch: expected numeric type, got Char");
    auto var = f->variable("label");
    ASSERT_TRUE(var);
    EXPECT_EQ(var->data_type, hollin::DataType::Char);
    auto flat = var->values_f64();
    ASSERT_FALSE(flat);
    EXPECT_EQ(flat.error().to_string(), "NetCDF read error: type mismatch: expected numeric type, got Char");
  }
}

// An empty record dimension keeps size 0 (nothing to infer a size from), and the
// first record of a variable over it is out of bounds.
TEST(HollinRead, EmptyRecordDimension) {
  auto f = hollin::File::open_with_options(fixture_path("empty_records"), opts());
  ASSERT_TRUE(f);
  auto time = f->dimension("time");
  ASSERT_TRUE(time);
  // An empty unlimited dimension stays at size 0, and no override is recorded for it.
  EXPECT_EQ(time->size, 0u);
  EXPECT_TRUE(time->is_unlimited);
  EXPECT_TRUE(f->dimension_overrides().empty());
  auto whole = f->read_array_f64("v");
  ASSERT_TRUE(whole);
  // The whole read succeeds with zero values, because the shape holds a zero extent.
  EXPECT_EQ(whole->shape, (std::vector<std::size_t>{0, 3, 4}));
  EXPECT_TRUE(whole->values.empty());
  auto first = f->read_array_f64_first_record_or_all("v");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind(), hollin::Error::Kind::Netcdf);
  // Taking record 0 of a zero-length axis is an out-of-bounds error, not an empty result.
  EXPECT_EQ(first.error().to_string(),
            "NetCDF read error: invalid data: index 0 is out of bounds for axis 0 of length 0");
}

// A dimension without a variable is an HDF5 dataset that only the HDF5 view knows.
TEST(HollinRead, HdfOnlyDatasetThroughTheView) {
  const auto& entry = fixtures().manifest["files"]["nc4"]["hdf5_only"]["bare"];
  auto expected = load_expected(entry["data"].get<std::string>());
  ASSERT_EQ(expected.size(), 5u);
  auto path = fixture_path("nc4");
  auto bytes = netcdf_test::read_file_bytes(path);
  auto by_path = hollin::File::open_with_options(path, opts());
  auto by_bytes = hollin::File::from_bytes_with_options(bytes, opts());
  ASSERT_TRUE(by_path && by_bytes);
  for (const hollin::File* f : {&*by_path, &*by_bytes}) {
    // "bare" is not a netCDF variable, but read_array_f64 still reads it through the HDF5 view,
    // and the first-record call returns it whole.
    EXPECT_FALSE(f->variable("bare"));
    auto data = f->read_array_f64("bare");
    ASSERT_TRUE(data) << data.error().to_string();
    EXPECT_EQ(data->shape, shape_of(entry));
    EXPECT_EQ(data->values, expected);
    auto first = f->read_array_f64_first_record_or_all("bare");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->values, expected);
  }
}

TEST(HollinRead, GroupPathsAndVariableLifetime) {
  std::optional<hollin::Variable> kept;
  {
    auto f = hollin::File::open_with_options(fixture_path("nc4"), opts());
    ASSERT_TRUE(f);
    // Leading and trailing slashes are ignored, and path segments walk into nested groups.
    auto inner = f->read_array_f64("/grp/inner/");
    ASSERT_TRUE(inner) << inner.error().to_string();
    EXPECT_EQ(inner->values, (std::vector<double>{0, 3, 6, 9, 12}));
    kept = f->variable("grp/inner");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name, "inner");
    // Attributes and dimensions of groups by path too (outer slashes ignored).
    auto note = f->attribute("/grp/note/");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->name, "note");
    EXPECT_EQ(note->as_string(), "inner group");
    EXPECT_EQ(f->attribute("/title")->as_string(), "netcdf4 fixture");
    // A group path looks only in the named group. "title" lives at the root, so it is not found
    // under grp.
    EXPECT_FALSE(f->attribute("grp/title"));
    EXPECT_FALSE(f->attribute("nogroup/note"));
    auto gd = f->dimension("grp/gd");
    ASSERT_TRUE(gd);
    EXPECT_EQ(gd->name, "gd");
    EXPECT_EQ(gd->size, 2u);
    EXPECT_FALSE(gd->is_unlimited);
    auto gu = f->dimension("grp/gu");
    ASSERT_TRUE(gu);
    EXPECT_EQ(gu->size, 3u);
    EXPECT_TRUE(gu->is_unlimited);
    // A bare name looks in the root group only, so the group's dimension "gd" is not found there.
    EXPECT_FALSE(f->dimension("gd"));
    EXPECT_FALSE(f->dimension("nogroup/gd"));
    EXPECT_EQ(f->dimension("/lat/")->size, 181u);
    auto bad_group = f->read_array_f64("nogroup/x");
    ASSERT_FALSE(bad_group);
    // The error names the first missing path segment, not the full path.
    EXPECT_EQ(bad_group.error().to_string(), "NetCDF read error: group not found: nogroup");
    auto var = f->variable("n_i2");
    ASSERT_TRUE(var);
    // ASSERT_NE guards the dereference on the next line.
    ASSERT_NE(var->attribute("long_name"), nullptr);
    EXPECT_EQ(*var->attribute("long_name")->as_string(), "type i2");
    EXPECT_EQ(var->data_type, hollin::DataType::Short);
  }
  // The File is gone; the Variable still reads through its shared reader handle.
  auto values = kept->values_f64();
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<double>{0, 3, 6, 9, 12}));
}

TEST(HollinRead, ConcurrentReadsOfOneFile) {
  auto f = hollin::File::open_with_options(fixture_path("nc4"), opts());
  ASSERT_TRUE(f);
  auto reference = f->read_array_f64("two");
  ASSERT_TRUE(reference);
  // One counter per thread, so the threads write to separate ints and need no lock.
  std::vector<int> ok(4, 0);
  {
    // The jthreads join when this block ends, so ok is read only after every thread has finished.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i] {
        for (int k = 0; k < 5; ++k) {
          auto data = f->read_array_f64("two");
          if (data && data->values == reference->values) ++ok[i];
        }
      });
    }
  }
  EXPECT_EQ(ok, (std::vector<int>{5, 5, 5, 5}));
  // The library lock is recursive: hollin calls work while a caller holds it.
  auto held = hollin::lock_library();
  EXPECT_TRUE(f->read_array_f64("two"));
}

// The HDF5 type ladder against h5py's reads.
TEST(HollinHdf5, LadderReadsEveryType) {
  const auto& entry = fixtures().manifest["files"]["ladder"];
  // Opens the ladder file directly through the h5 layer, bypassing the netCDF reader.
  auto file = hollin::h5::File::open_path(fixtures().resolve(entry["path"].get<std::string>()), 67108864, 521);
  ASSERT_TRUE(file) << file.error();
  for (auto v = entry["variables"].begin(); v != entry["variables"].end(); ++v) {
    SCOPED_TRACE(v.key());
    auto ds = file->dataset(v.key());
    ASSERT_TRUE(ds);
    // std::nullopt as the selection reads the whole dataset.
    auto data = hollin::read_hdf5_dataset_as_f64(*ds, std::nullopt);
    ASSERT_TRUE(data) << data.error().to_string();
    EXPECT_EQ(data->shape, shape_of(v.value()));
    std::string why;
    EXPECT_TRUE(netcdf_test::matches_entry(fixtures(), v.value(), data->values, &why)) << why;
  }
  auto scalar = hollin::read_hdf5_dataset_as_f64(*file->dataset("scalar"), std::nullopt);
  ASSERT_TRUE(scalar);
  // A scalar dataset has an empty shape and exactly one value.
  EXPECT_TRUE(scalar->shape.empty());
  EXPECT_EQ(scalar->values, (std::vector<double>{42.5}));
  auto empty = hollin::read_hdf5_dataset_as_f64(*file->dataset("zero_axis"), std::nullopt);
  ASSERT_TRUE(empty);
  // A zero-length axis keeps its shape and yields no values.
  EXPECT_EQ(empty->shape, (std::vector<std::size_t>{0, 3}));
  EXPECT_TRUE(empty->values.empty());
}

TEST(HollinHdf5, LadderRefusals) {
  const auto& entry = fixtures().manifest["files"]["ladder"];
  auto file = hollin::h5::File::open_path(fixtures().resolve(entry["path"].get<std::string>()), 67108864, 521);
  ASSERT_TRUE(file);
  // Types off the conversion ladder: every rung fails, and the error reported comes from the
  // unsigned 8-bit rung.
  for (const char* name : {"i8", "u8", "f2", "text"}) {
    SCOPED_TRACE(name);
    auto ds = file->dataset(name);
    ASSERT_TRUE(ds);
    auto data = hollin::read_hdf5_dataset_as_f64(*ds, std::nullopt);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().kind(), hollin::Error::Kind::Hdf5);
    // The unsigned 8-bit rung's account is the one reported.
    EXPECT_NE(data.error().to_string().find("HDF5 read error: "), std::string::npos);
    EXPECT_NE(data.error().to_string().find("as 8-bit unsigned integer"), std::string::npos)
        << data.error().to_string();
  }
  // Extents whose element count overflows are refused by the matching rung, never read
  // into a short buffer; the ladder then reports the unsigned 8-bit rung as always.
  for (const char* name : {"wrap4", "huge"}) {
    auto ds = file->dataset(name);
    ASSERT_TRUE(ds);
    auto f64 = ds->read(hollin::h5::Native::F64, nullptr);
    auto f32 = ds->read(hollin::h5::Native::F32, nullptr);
    // The test expects wrap4 to match the F64 rung and huge the F32 rung. The overflow must be
    // refused by the rung matching each dataset's type.
    const auto& matching = std::string(name) == "wrap4" ? f64 : f32;
    ASSERT_FALSE(matching) << name << ": " << matching->values.size() << " values";
    // A position of 0 means the message starts with the dataset name and shape.
    EXPECT_EQ(matching.error().find("dataset " + std::string(name) + " of shape ["), 0u) << matching.error();
    EXPECT_NE(matching.error().find("] is too large to read"), std::string::npos) << matching.error();
    auto data = hollin::read_hdf5_dataset_as_f64(*ds, std::nullopt);
    ASSERT_FALSE(data) << name << ": " << data->values.size() << " values";
    EXPECT_NE(data.error().to_string().find("as 8-bit unsigned integer"), std::string::npos);
  }
  auto bad_sel =
      hollin::read_hdf5_dataset_as_f64(*file->dataset("f8"), std::vector<hollin::Selector>{hollin::Selector::at(3)});
  ASSERT_FALSE(bad_sel);
  EXPECT_NE(bad_sel.error().to_string().find("out of bounds"), std::string::npos);
}

TEST(HollinHdf5, HyperslabSelections) {
  const auto& entry = fixtures().manifest["files"]["ladder"];
  auto file = hollin::h5::File::open_path(fixtures().resolve(entry["path"].get<std::string>()), 67108864, 521);
  ASSERT_TRUE(file);
  auto cube = file->dataset("cube");
  ASSERT_TRUE(cube);
  // The cube is 4×181×360 (260640 values). The first-record selection for rank 3 keeps 181×360,
  // and its last value 65159 shows that plane 0 counts up from 0.
  auto first = hollin::read_hdf5_dataset_as_f64(*cube, hollin::first_record_selection(3));
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->shape, (std::vector<std::size_t>{181, 360}));
  ASSERT_EQ(first->values.size(), 65160u);
  EXPECT_EQ(first->values[65159], 65159.0);
  // Plane 2, all rows, and columns 10, 110, 210, 310: four columns below 400. Value [0] is 2·65160
  // + 10, and value [3] is column 310 of row 0.
  auto plane2 = hollin::read_hdf5_dataset_as_f64(
      *cube, std::vector<hollin::Selector>{hollin::Selector::at(2), hollin::Selector::range(0),
                                           hollin::Selector::range(10, 400, 100)});
  ASSERT_TRUE(plane2);
  EXPECT_EQ(plane2->shape, (std::vector<std::size_t>{181, 4}));
  EXPECT_EQ(plane2->values[0], 2 * 65160 + 10.0);
  EXPECT_EQ(plane2->values[3], 2 * 65160 + 310.0);
  auto whole = hollin::read_hdf5_dataset_as_f64(*cube, std::nullopt);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->values.size(), 260640u);
}

TEST(HollinAttribute, Conversions) {
  using AV = hollin::AttributeValue;
  // An empty numeric list has no single value, yet converts to an empty vector.
  EXPECT_FALSE(AV{std::vector<double>{}}.as_f64());
  ASSERT_TRUE(AV{std::vector<double>{}}.as_f64_vec());
  EXPECT_TRUE(AV{std::vector<double>{}}.as_f64_vec()->empty());
  EXPECT_FALSE(AV{std::string("x")}.as_f64());
  EXPECT_FALSE(AV{std::string("x")}.as_f64_vec());
  EXPECT_EQ(*AV{std::vector<std::int8_t>{-1}}.as_f64(), -1.0);
  EXPECT_EQ(*AV{std::vector<std::uint8_t>{255}}.as_f64(), 255.0);
  // The largest uint64 has no exact double, so it rounds to 2^64, which is 18446744073709551616.
  EXPECT_EQ(*AV{std::vector<std::uint64_t>{std::numeric_limits<std::uint64_t>::max()}}.as_f64(),
            18446744073709551616.0);
  EXPECT_EQ(AV{std::vector<std::uint32_t>{4294967295u}}.as_f64(), 4294967295.0);
  using A = hollin::Attribute;
  auto string_of = [](AV v) { return A{"a", std::move(v)}.as_string(); };
  EXPECT_EQ(string_of(AV{std::vector<std::string>{"one"}}), "one");
  // as_string yields a value only for a text attribute or a list with exactly one string.
  EXPECT_FALSE(string_of(AV{std::vector<std::string>{"one", "two"}}));
  EXPECT_FALSE(string_of(AV{std::vector<std::string>{}}));
  EXPECT_FALSE(string_of(AV{std::vector<float>{1.0f}}));
  EXPECT_EQ(string_of(AV{std::string("txt")}), "txt");
  EXPECT_EQ(AV{std::vector<std::string>{}}.kind(), AV::Kind::Strings);
  EXPECT_EQ(AV{std::vector<std::int16_t>{}}.kind(), AV::Kind::Shorts);
}

TEST(HollinArray, FromStridedWalksLogicalOrder) {
  std::vector<double> base = {0, 1, 2, 3, 4, 5};
  // A transposed 3x2 view of a 2x3 array.
  auto t = hollin::DataArray::from_strided({3, 2}, {1, 3}, base.data());
  EXPECT_EQ(t.values, (std::vector<double>{0, 3, 1, 4, 2, 5}));
  // A stride of -1 from base+2 walks backwards: 2, 1, 0.
  auto rev = hollin::DataArray::from_strided({3}, {-1}, base.data() + 2);
  EXPECT_EQ(rev.values, (std::vector<double>{2, 1, 0}));
}

// The HDF5 view's type ladder reads the real ABI and GLM datasets exactly as the
// netCDF reader (and netCDF4-python's raw reads) do.
TEST(HollinHdf5, LadderMatchesRealFiles) {
  const auto& files = fixtures().manifest["files"];
  int checked = 0;
  for (auto it = files.begin(); it != files.end(); ++it) {
    // Only manifest keys prefixed "real:" are real files. The generated fixtures are skipped.
    if (it.key().rfind("real:", 0) != 0) continue;
    SCOPED_TRACE(it.key());
    auto f = hollin::File::open_with_options(fixtures().resolve(it.value()["path"].get<std::string>()), opts());
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->hdf5());
    for (auto v = it.value()["variables"].begin(); v != it.value()["variables"].end(); ++v) {
      auto ds = f->hdf5()->dataset(v.key());
      ASSERT_TRUE(ds) << v.key();
      auto data = hollin::read_hdf5_dataset_as_f64(*ds, std::nullopt);
      // A refusal is accepted only when the dataset's type description mentions 64-bit. Any other
      // failure fails the test.
      if (!data) {
        // Only 64-bit integers (and other types off the ladder) are refused.
        EXPECT_NE(ds->type().description.find("64-bit"), std::string::npos)
            << v.key() << ": " << data.error().to_string();
        continue;
      }
      std::string why;
      EXPECT_TRUE(netcdf_test::matches_entry(fixtures(), v.value(), data->values, &why)) << v.key() << ": " << why;
      ++checked;
    }
  }
  // A floor that keeps an emptied or filtered-out real-file set from passing silently.
  EXPECT_GT(checked, 200);
}

// Forecast-archive sources and paths: roots from the environment, the six file
// layouts and the flat-file scan, probe and fetch, lead files, default forecast
// hours and recognising archive bytes. Trees are made in a temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "fixtures.hpp"
#include "velmora_io/earth2_archive.hpp"

namespace ea = velmora_io::earth2_archive;
using velmora_core::ModelId;
using velmora_core::SourceId;
using velmora_io::Earth2EnsembleSelector;
using velmora_io::FetchRequest;

namespace {

// Sets or clears the two archive variables for one test and restores them after.
class ArchiveEnv {
 public:
  // Both variables are saved and then cleared, so each test starts with neither set, whatever the
  // surrounding environment holds.
  ArchiveEnv() {
    save("VELMORA_EARTH2_ARCHIVE", earth2_);
    save("VELMORA_AIFS_INFERENCE_ARCHIVE", aifs_);
    ::unsetenv("VELMORA_EARTH2_ARCHIVE");
    ::unsetenv("VELMORA_AIFS_INFERENCE_ARCHIVE");
  }
  // The destructor restores the saved values even when an ASSERT leaves the test early.
  ~ArchiveEnv() {
    restore("VELMORA_EARTH2_ARCHIVE", earth2_);
    restore("VELMORA_AIFS_INFERENCE_ARCHIVE", aifs_);
  }
  // The third argument, 1, overwrites any existing value.
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  // Only a set variable is recorded. An unset one stays nullopt, so restore unsets it again.
  static void save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot)
      ::setenv(name, slot->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::optional<std::string> earth2_, aifs_;
};

// A temporary folder that is removed, without throwing, when the object goes out of scope.
class Tree {
 public:
  Tree() : root_(netcdf_test::make_temp_dir("velmora_archive_tree")) {}
  ~Tree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  // Creates any missing parent folders and writes a one-byte file, returning the full path.
  std::filesystem::path touch(const std::string& rel) {
    auto p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  }
  void mkdir(const std::string& rel) { std::filesystem::create_directories(root_ / rel); }

 private:
  std::filesystem::path root_;
};

// The request has model AIFS, the 2024-06-01 06Z cycle and the given forecast hour. The defaults
// are product "oper" and source earth2-archive.
FetchRequest request(std::uint16_t hour, std::optional<Earth2EnsembleSelector> ens = std::nullopt,
                     std::string product = "oper", std::optional<SourceId> source = SourceId::Earth2Archive,
                     ModelId model = ModelId::Aifs) {
  FetchRequest r{
      velmora_core::ModelRunRequest{model, *velmora_core::CycleSpec::make("20240601", 6), hour, std::move(product)},
      source,
      {},
      ens};
  return r;
}

std::string error_text(const velmora_io::IoError& e) { return velmora_io::to_string(e); }

}  // namespace

// Each layout is tried alone and then in pairs that test the order. Member numbers are two digits
// (m03), leads are three digits in folder layouts (lead006) and five digits in flat names
// (lead00006). When nothing matches, the member-folder path is returned even though no file exists
// there, as the last case shows.
TEST(ArchivePaths, EachLayoutIsFoundAndTheOrderHolds) {
  struct Case {
    std::vector<std::string> present;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"aifs/20240601T06Z/m03/lead006.nc"}, "aifs/20240601T06Z/m03/lead006.nc"},
      {{"aifs/20240601T06Z/m03_lead006.nc"}, "aifs/20240601T06Z/m03_lead006.nc"},
      {{"aifs_long_20240601T060000Z_m03_lead00006.nc"}, "aifs_long_20240601T060000Z_m03_lead00006.nc"},
      {{"aifs/20240601T06Z/aifs_long_20240601T060000Z_m03_lead00006.nc"},
       "aifs/20240601T06Z/aifs_long_20240601T060000Z_m03_lead00006.nc"},
      {{"aifs/20240601T06Z/lead006.nc"}, "aifs/20240601T06Z/lead006.nc"},
      {{"20240601T060000Z_m03_lead00006.nc"}, "20240601T060000Z_m03_lead00006.nc"},
      // The long-run file wins over the canonical path.
      {{"aifs_long_20240601T060000Z_m03_lead00006.nc", "aifs/20240601T06Z/lead006.nc"},
       "aifs_long_20240601T060000Z_m03_lead00006.nc"},
      // The scan sorts names bytewise.
      {{"run_20240601T060000Z_m03_lead00006.nc", "20240601T060000Z_m03_lead00006.nc"},
       "20240601T060000Z_m03_lead00006.nc"},
      // Names with other widths are not flat member files of this request.
      {{"x_20240601T060000Z_m3_lead00006.nc", "x_20240601T060000Z_m03_lead6.nc"}, "aifs/20240601T06Z/m03/lead006.nc"},
  };
  for (const Case& c : cases) {
    // The environment and tree are new for each case, so files from one case cannot win in the
    // next.
    ArchiveEnv env;
    Tree tree;
    env.set("VELMORA_EARTH2_ARCHIVE", tree.root().string());
    for (const auto& p : c.present) tree.touch(p);
    auto path = ea::archive_path_for_fetch(request(6, Earth2EnsembleSelector::member(3)));
    ASSERT_TRUE(path) << error_text(path.error());
    EXPECT_EQ(*path, tree.root() / c.expected) << c.expected;
    // A member named by the product token resolves the same way.
    auto by_product = ea::archive_path_for_fetch(request(6, std::nullopt, "m03"));
    ASSERT_TRUE(by_product);
    EXPECT_EQ(*by_product, *path);
  }
}

TEST(ArchivePaths, LinksAndDeterministicRequests) {
  ArchiveEnv env;
  Tree tree;
  env.set("VELMORA_EARTH2_ARCHIVE", tree.root().string());
  auto target = tree.touch("elsewhere/data.nc");
  // A link named like a flat member file is not found by the scan ...
  std::filesystem::create_symlink(target, tree.root() / "20240601T060000Z_m03_lead00006.nc");
  auto scanned = ea::archive_path_for_fetch(request(6, Earth2EnsembleSelector::member(3)));
  ASSERT_TRUE(scanned);
  EXPECT_EQ(*scanned, tree.root() / "aifs/20240601T06Z/m03/lead006.nc");
  // ... but a candidate path that links to a regular file is used.
  std::filesystem::create_directories(tree.root() / "aifs/20240601T06Z");
  // A link at a candidate path is accepted when its target is a regular file.
  std::filesystem::create_symlink(target, tree.root() / "aifs/20240601T06Z/m03_lead006.nc");
  auto linked = ea::archive_path_for_fetch(request(6, Earth2EnsembleSelector::member(3)));
  ASSERT_TRUE(linked);
  EXPECT_EQ(*linked, tree.root() / "aifs/20240601T06Z/m03_lead006.nc");

  // No member: only the canonical path, missing here.
  auto det = request(6, Earth2EnsembleSelector::statistic(velmora_io::Earth2EnsembleStat::Mean));
  auto probe = ea::probe_archive(det);
  ASSERT_TRUE(probe);
  EXPECT_FALSE(probe->available);
  EXPECT_EQ(probe->source, SourceId::Earth2Archive);
  EXPECT_EQ(probe->grib_url, "file://" + (tree.root() / "aifs/20240601T06Z/lead006.nc").string());
  EXPECT_FALSE(probe->idx_url);
  auto fetched = ea::fetch_archive_bytes(det);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(error_text(fetched.error()), "earth2 archive error: archive file is missing: " +
                                             (tree.root() / "aifs/20240601T06Z/lead006.nc").string());
  // Once the file exists, the fetch succeeds and its resolved URL is the one the probe gave.
  tree.touch("aifs/20240601T06Z/lead006.nc");
  auto ok = ea::fetch_archive_bytes(det);
  ASSERT_TRUE(ok) << error_text(ok.error());
  EXPECT_TRUE(ok->bytes.empty());
  EXPECT_EQ(ok->resolved_url, probe->grib_url);
  EXPECT_EQ(ok->resolved_source, SourceId::Earth2Archive);
  EXPECT_TRUE(ea::probe_archive(det)->available);
}

TEST(ArchivePaths, PiecesAndWidths) {
  ArchiveEnv env;
  Tree tree;
  env.set("VELMORA_EARTH2_ARCHIVE", tree.root().string());
  // The widths are minimums: member 100 and hour 1000 keep all their digits.
  auto big = ea::archive_path_for_fetch(request(1000, Earth2EnsembleSelector::member(100)));
  ASSERT_TRUE(big);
  EXPECT_EQ(*big, tree.root() / "aifs/20240601T06Z/m100/lead1000.nc");
  tree.touch("aifs_long_20240601T060000Z_m07_lead00000.nc");
  auto zero = ea::archive_path_for_fetch(request(0, Earth2EnsembleSelector::member(7)));
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, tree.root() / "aifs_long_20240601T060000Z_m07_lead00000.nc");
  // Hour 0 pads to lead000, and the root is joined as given, so a relative root gives a relative
  // path.
  EXPECT_EQ(ea::canonical_archive_path("R", request(0).request),
            std::filesystem::path("R/aifs/20240601T06Z/lead000.nc"));
}

TEST(ArchivePaths, SourcesAndRoots) {
  {
    ArchiveEnv env;
    // With no source, the request is refused, because the local read needs one of the two archive
    // sources.
    auto none = ea::archive_path_for_fetch(request(6, std::nullopt, "oper", std::nullopt));
    ASSERT_FALSE(none);
    EXPECT_EQ(error_text(none.error()),
              "earth2 archive error: aifs local AIFS NetCDF reads require --source aifs-inference or "
              "--source earth2-archive");
    // HRRR is local-archive only, so asking for it from AWS is refused.
    auto other = ea::fetch_archive_bytes(request(6, std::nullopt, "sfc", SourceId::Aws, ModelId::Hrrr));
    ASSERT_FALSE(other);
    EXPECT_EQ(error_text(other.error()), "earth2 archive error: hrrr is local-archive only; requested source aws");
    auto unset = ea::probe_archive(request(6));
    ASSERT_FALSE(unset);
    EXPECT_EQ(error_text(unset.error()), "earth2 archive error: VELMORA_EARTH2_ARCHIVE is not set");
    // With neither variable set, the error names the aifs-inference variable.
    auto unset_aifs = ea::archive_path_for_fetch(request(6, std::nullopt, "oper", SourceId::AifsInference));
    ASSERT_FALSE(unset_aifs);
    EXPECT_EQ(error_text(unset_aifs.error()),
              "earth2 archive error: VELMORA_AIFS_INFERENCE_ARCHIVE is not set for aifs-inference source");
  }
  {
    ArchiveEnv env;
    env.set("VELMORA_EARTH2_ARCHIVE", "/e2");
    // With its own variable unset, aifs-inference falls back to the earth2 root.
    auto fallback = ea::archive_path_for_fetch(request(6, std::nullopt, "oper", SourceId::AifsInference));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(*fallback, std::filesystem::path("/e2/aifs/20240601T06Z/lead006.nc"));
    // An empty value counts as set: it is used as the root and gives a relative path, with no
    // fallback.
    env.set("VELMORA_AIFS_INFERENCE_ARCHIVE", "");
    auto empty = ea::archive_path_for_fetch(request(6, std::nullopt, "oper", SourceId::AifsInference));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, std::filesystem::path("aifs/20240601T06Z/lead006.nc"));
  }
}

// An empty root makes relative paths, but it names no folder to scan: flat member
// files in the working folder are not found.
TEST(ArchivePaths, EmptyRootIsNotScanned) {
  ArchiveEnv env;
  Tree tree;
  // The working folder is restored before any ASSERT, so a failed check cannot leave the process
  // in a folder that is about to be deleted.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(tree.root());
  env.set("VELMORA_EARTH2_ARCHIVE", "");
  tree.touch("20240601T060000Z_m03_lead00006.nc");
  tree.touch("20240601T180000Z_m03_lead00009.nc");
  auto path = ea::archive_path_for_fetch(request(6, Earth2EnsembleSelector::member(3)));
  // The flat member files in the working folder are not scanned, so no default hour is found.
  auto none = ea::default_forecast_hour_for_archive(ModelId::Aifs, "20240601", std::nullopt);
  tree.touch("aifs/20240601T00Z/lead012.nc");
  // Canonical folders under the empty root are found relative to the working folder, so hour 12 is
  // found here.
  auto relative = ea::default_forecast_hour_for_archive(ModelId::Aifs, "20240601", std::nullopt);
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, std::filesystem::path("aifs/20240601T06Z/m03/lead006.nc"));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  ASSERT_TRUE(relative);
  EXPECT_EQ(*relative, std::optional<std::uint16_t>(12));
  // An empty folder argument yields no leads.
  EXPECT_TRUE(ea::available_leads_in_dir("").empty());
}

TEST(ArchivePaths, LeadFilesInAFolder) {
  Tree tree;
  for (const char* name :
       {"lead006.nc", "m03_lead006.nc", "aifs_long_20240601T060000Z_m03_lead00012.nc", "lead6.nc", "lead006.grib2",
        "lead99999.nc", "x_lead70000.nc", "notes.txt", "lead000.nc", "lead0a1.nc"}) {
    tree.touch(name);
  }
  tree.mkdir("lead018.nc");  // a folder, not a file
  // The leads come back sorted and without repeats. Non-.nc files, the folder, a non-digit lead,
  // and 99999 and 70000 (both past 65535) yield nothing.
  EXPECT_EQ(ea::available_leads_in_dir(tree.root()), (std::vector<std::uint16_t>{0, 6, 12}));
  EXPECT_TRUE(ea::available_leads_in_dir(tree.root() / "missing").empty());
}

// The latest cycle of the date that holds lead files wins (12Z), and its smallest lead is returned
// (12). Empty cycle folders and malformed hour folders (T6Z, T24Z) are skipped.
TEST(ArchivePaths, DefaultForecastHour) {
  ArchiveEnv env;
  {
    auto unset = ea::default_forecast_hour_for_archive(ModelId::Aifs, "20240601", std::nullopt);
    ASSERT_FALSE(unset);
    EXPECT_EQ(error_text(unset.error()), "earth2 archive error: VELMORA_EARTH2_ARCHIVE is not set");
  }
  Tree tree;
  env.set("VELMORA_EARTH2_ARCHIVE", tree.root().string());
  tree.touch("aifs/20240601T00Z/lead000.nc");
  tree.touch("aifs/20240601T00Z/lead006.nc");
  tree.touch("aifs/20240601T12Z/lead012.nc");
  tree.touch("aifs/20240601T12Z/lead018.nc");
  tree.mkdir("aifs/20240601T18Z");             // no lead files
  tree.touch("aifs/20240601T6Z/lead001.nc");   // 11 bytes
  tree.touch("aifs/20240601T24Z/lead001.nc");  // hour 24
  EXPECT_EQ(ea::default_forecast_hour_for_archive(ModelId::Aifs, "20240601", std::nullopt).value(),
            std::optional<std::uint16_t>(12));
  // A given hour is returned as it is here.
  EXPECT_EQ(ea::default_forecast_hour_for_archive(ModelId::Aifs, "20240601", 0).value(),
            std::optional<std::uint16_t>(0));
  // A date with no runs falls back to the day before.
  EXPECT_EQ(ea::default_forecast_hour_for_archive(ModelId::Aifs, "20240602", std::nullopt).value(),
            std::optional<std::uint16_t>(12));
  // Two days back is not searched, so 20240603 finds nothing even though 20240601 has runs.
  EXPECT_EQ(ea::default_forecast_hour_for_archive(ModelId::Aifs, "20240603", std::nullopt).value(), std::nullopt);
  // Other models find nothing in this tree.
  EXPECT_EQ(ea::default_forecast_hour_for_archive(ModelId::Gfs, "20240601", std::nullopt).value(), std::nullopt);
  // A later run from a flat member file in the root (aifs only).
  tree.touch("20240601T120000Z_m05_lead00003.nc");
  tree.touch("aifs/20240601T06Z/lead000.nc");
  // The flat file adds lead 3 to the 12Z cycle, and 3 is now its smallest lead.
  EXPECT_EQ(ea::default_forecast_hour_for_archive(ModelId::Aifs, "20240601", std::nullopt).value(),
            std::optional<std::uint16_t>(3));

  // Leap day and year boundary.
  tree.touch("aifs/20240229T00Z/lead024.nc");
  tree.touch("aifs/20240228T00Z/lead048.nc");
  // The day before 2024-03-01 is the leap day, so its lead 24 is chosen, not 20240228's lead 48.
  EXPECT_EQ(ea::default_forecast_hour_for_archive(ModelId::Aifs, "20240301", std::nullopt).value(),
            std::optional<std::uint16_t>(24));
  tree.touch("aifs/20241231T06Z/lead030.nc");
  EXPECT_EQ(ea::default_forecast_hour_for_archive(ModelId::Aifs, "20250101", std::nullopt).value(),
            std::optional<std::uint16_t>(30));
  // A malformed date yields no hour rather than an error.
  EXPECT_EQ(ea::default_forecast_hour_for_archive(ModelId::Aifs, "2025011", std::nullopt).value(), std::nullopt);
}

// Classic headers need "CDF" followed by a version byte; byte 3 is refused and bare "CDF" is too
// short. An HDF5 signature alone is not enough: the cases with lat and lon plus "member" pass,
// while lat alone or lat and lon with unrelated text fail.
TEST(ArchivePaths, LooksLikeArchive) {
  auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  const std::string hdf5("\x89HDF\r\n\x1a\n", 8);
  struct Case {
    std::string data;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"GRIB....lat lon t2m", false},
      {"CDF", false},
      {std::string("CDF\x03", 4) + "lat lon t2m", false},
      {std::string("CDF\x01", 4) + "lat lon t2m", true},
      {std::string("CDF\x05", 4) + "latlont1000", true},
      {hdf5 + "lat...lon...member", true},
      {hdf5 + "lat...t2m", false},
      {hdf5 + "lat...lon...nothing", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ea::looks_like_earth2_archive(bytes(c.data)), c.expected) << c.data;
  }
  const auto& fx = netcdf_test::archive_fixtures();
  auto real = netcdf_test::read_file_bytes(fx.resolve(fx.manifest["files"]["det.nc"].get<std::string>()));
  // The real deterministic fixture must also pass.
  EXPECT_TRUE(ea::looks_like_earth2_archive(real));
}

TEST(ArchiveEnsemble, ProductTokensAndFlatNames) {
  // Accepted tokens are m, M, mem or member followed by one to three digits, after path slashes
  // and white space are stripped. Four digits, trailing letters and empty tokens are refused.
  const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> tokens = {
      {"m03", 3},
      {"M7", 7},
      {"member012", 12},
      {"mem5", 5},
      {"ens/m12/", 12},
      {"  m4 ", 4},
      {"oper", std::nullopt},
      {"m", std::nullopt},
      {"m1234", std::nullopt},
      {"m3a", std::nullopt},
      {"", std::nullopt},
      {"///", std::nullopt},
      // Unicode white space is trimmed too: no-break space, ideographic space, NEL.
      {"\u00A0m03\u3000", 3},
      {"ens/ m08\u2003/", 8},
      {"\u0085mem2", 2}};
  for (const auto& [token, member] : tokens) {
    EXPECT_EQ(ea::parse_member_product(token), member) << token;
  }
  // Text may come before the stamp, and the member and lead widths are parsed from the name.
  auto a = ea::parse_flat_member_file_name("run_20240601T060000Z_m03_lead00006.nc");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->cycle.date_yyyymmdd(), "20240601");
  EXPECT_EQ(a->cycle.hour_utc(), 6);
  EXPECT_EQ(a->member, 3);
  EXPECT_EQ(a->forecast_hour, 6);
  // A '+' before the member and a three-digit lead are accepted by the parser itself.
  auto b = ea::parse_flat_member_file_name("aifs_long_20240601T180000Z_m+12_lead240.nc");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->member, 12);
  EXPECT_EQ(b->forecast_hour, 240);
  // These are refused: a short stamp, nonzero minutes, June 31, lead 70000, a non-.nc extension,
  // hour 24 and a non-digit member.
  for (const char* bad :
       {"20240601T06Z_m03_lead006.nc", "20240601T063000Z_m03_lead00006.nc", "20240631T060000Z_m03_lead00006.nc",
        "20240601T060000Z_m03_lead70000.nc", "20240601T060000Z_m03_lead00006.grib2",
        "20240601T240000Z_m03_lead00006.nc", "20240601T060000Z_mx_lead00006.nc"}) {
    EXPECT_FALSE(ea::parse_flat_member_file_name(bad)) << bad;
  }
}

TEST(ArchiveEnsemble, MemberCountsAndValidation) {
  const auto& files = netcdf_test::archive_fixtures().manifest["files"];
  auto path = [&](const char* key) { return netcdf_test::archive_fixtures().resolve(files[key].get<std::string>()); };
  EXPECT_EQ(ea::ensemble_member_count_for_path(path("ens.nc")).value(), std::optional<std::size_t>(10));
  EXPECT_EQ(ea::ensemble_member_count_for_path(path("det.nc")).value(), std::nullopt);
  EXPECT_EQ(ea::ensemble_member_count_for_path(path("ens_attr_classic.nc")).value(), std::optional<std::size_t>(51));
  EXPECT_EQ(ea::ensemble_member_count_for_path(path("det_classic.nc")).value(), std::nullopt);
  const std::vector<std::pair<const char*, std::optional<std::size_t>>> counts = {
      {"count_member0.nc", 5},  // an empty "member" dataset: the 3-D t2m counts
      {"count_attr25.nc", 3},   // 2-D fields: the attribute, halves away from zero
      {"count_attr03.nc", 0},
      {"count_attr0.nc", std::nullopt},
      {"count_attrnan.nc", std::nullopt},
      {"count_attrtext.nc", std::nullopt},
      {"count_dim_classic.nc", 4},  // the dimension before the attribute
  };
  for (const auto& [key, want] : counts) {
    auto got = ea::ensemble_member_count_for_path(path(key));
    ASSERT_TRUE(got) << key << ": " << error_text(got.error());
    EXPECT_EQ(*got, want) << key;
  }
  Tree tree;
  auto grib = tree.touch("file.grib2");
  // The file starts with GRIB bytes, so the NetCDF reader refuses it on its magic bytes.
  std::ofstream(grib) << "GRIB\0\0\0\x02 not a netcdf file";
  auto refused = ea::ensemble_member_count_for_path(grib);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "earth2 archive error: NetCDF read error: invalid NetCDF magic bytes");

  // Members count from zero, so a file with 10 members accepts 9 and refuses 10.
  EXPECT_TRUE(ea::validate_ensemble_selector_for_path(path("ens.nc"), Earth2EnsembleSelector::member(9)));
  auto beyond = ea::validate_ensemble_selector_for_path(path("ens.nc"), Earth2EnsembleSelector::member(10));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(error_text(beyond.error()),
            "earth2 archive error: member 10 requested for " + path("ens.nc").string() + ", but file has 10 members");
  // A missing file passes when the selector names no member, since there is nothing to check.
  EXPECT_TRUE(ea::validate_ensemble_selector_for_path("/no/such/file.nc", Earth2EnsembleSelector()));
  EXPECT_TRUE(ea::validate_ensemble_selector_for_path(
      "/no/such/file.nc", Earth2EnsembleSelector::statistic(velmora_io::Earth2EnsembleStat::P90)));

  // Without a member count the file name (or its folder) must name the member.
  const std::vector<std::pair<std::string, bool>> names = {
      {"a/m03/lead006.nc", true},  {"a/run_m03_lead006.nc", true}, {"a/20240601T060000Z_m03_lead00006.nc", true},
      {"a/m03_lead006.nc", true},  {"a/m04_lead006.nc", false},    {"a/lead006.grib2", false},
      {"a/m04/lead006.nc", false}, {"a/m03/other.nc", true}};
  for (const auto& [rel, passes] : names) {
    auto p = tree.root() / rel;
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::copy_file(path("det.nc"), p, std::filesystem::copy_options::overwrite_existing);
    auto result = ea::validate_ensemble_selector_for_path(p, Earth2EnsembleSelector::member(3));
    EXPECT_EQ(result.has_value(), passes) << rel;
    // The error text is checked only for names that are expected to fail.
    if (!passes && !result) {
      EXPECT_EQ(error_text(result.error()),
                "earth2 archive error: member 3 requested for " + p.string() +
                    ", but no member dimension, ensemble_size attribute, or member-specific file name "
                    "was found");
    }
  }
}

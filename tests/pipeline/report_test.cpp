// Report records: members sorted by key (checked with Python's object_pairs_hook), the pretty text
// equal to Python's json.dumps(indent=2, ensure_ascii=False), omit versus null, 2^64 ms failing
// with "number out of range", non-UTF-8 paths failing, NaN written as null; the enum strings;
// the domain records of the multi-domain hour report.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "publication_support.hpp"
#include "velmora_core/json.hpp"
#include "velmora_pipeline/batch_report.hpp"
#include "velmora_pipeline/domain_report.hpp"
#include "velmora_pipeline/report_json.hpp"

namespace {

using namespace velmora_pipeline;
using namespace publication_test;
namespace json = velmora_core::json;
using velmora_core::ModelId;
using velmora_core::SourceId;

// 2^64, one past the largest 64-bit count. The duration members accept it, so every writer must
// reject it; minus one it is 18446744073709551615, which is still written.
constexpr unsigned __int128 kBeyond64 = static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max()) + 1;

std::string compact(const json::Value& v) { return json::to_compact(v); }

// A conversion error becomes text starting with "error: ", so a failure shows in the EXPECT_EQ
// message instead of ending the test with an unchecked access.
template <class T>
std::string compact_of(const T& record) {
  auto v = json::to_value(record);
  return v ? json::to_compact(*v) : "error: " + v.error().to_string();
}

// The keys of an object, in written order.
std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> out;
  if (const auto* o = v.as_object())
    for (const auto& [k, _] : *o) out.push_back(k);
  return out;
}

PublishedFetchIdentity identity(std::string key) {
  PublishedFetchIdentity id;
  id.fetch_key = std::move(key);
  id.planned_family = "surface";
  id.request.model = ModelId::Hrrr;
  // CycleSpec::make returns an optional-like result, and the date and hour given here are
  // dereferenced without a check.
  id.request.cycle = *velmora_core::CycleSpec::make("20240101", 6);
  id.request.forecast_hour = 1;
  id.request.product = "wrfsfc";
  id.resolved_url = "https://example.invalid/a";
  id.resolved_family = "wrfsfc";
  id.bytes_len = 3;
  id.bytes_sha256 = "ba78";
  return id;
}

DerivedRenderedRecipe recipe(std::string slug) {
  DerivedRenderedRecipe r;
  r.recipe_slug = slug;
  // The degree sign puts non-ASCII text in the report, so the Python comparison checks that it is
  // written raw, as ensure_ascii=False does.
  r.title = "Title ° of " + slug;
  r.source_route = DerivedSourceRoute::NativeProxy;
  r.output_path = "/out/hrrr_" + slug + ".png";
  r.content_identity = {1234, "abcd"};
  r.input_fetch_keys = {"hrrr:20240101:06z:f001:surface->wrfsfc"};
  r.timing.render_ms = 12;
  r.timing.state_timing.validate_ms = 1;
  r.timing.image_timing.map_w = 800;
  r.timing.image_timing.map_h = 600;
  r.timing.image_timing.domain_clip_rect = std::array<std::uint32_t, 4>{1, 798, 2, 597};
  return r;
}

// A derived batch with every member filled.
DerivedBatchReport full_batch() {
  // Every optional member is filled, so each field writer runs. The failure tests start from this
  // record and change one member at a time.
  DerivedBatchReport b;
  b.model = ModelId::HrrrAk;
  b.date_yyyymmdd = "20240101";
  b.cycle_utc = 6;
  b.forecast_hour = 1;
  b.source = SourceId::Nomads;
  b.domain = {"conus", {-125.0, -66.5, 24.0, 50.25}};
  b.input_fetches = {identity("k1")};
  velmora_volumes::SharedTiming st;
  st.fetch_surface_ms = 5;
  st.surface_fetch.planned_bundle = velmora_core::CanonicalBundleDescriptor::SurfaceAnalysis;
  st.pressure_fetch.planned_bundle = velmora_core::CanonicalBundleDescriptor::PressureAnalysis;
  st.pressure_fetch.planned_family = velmora_volumes::BundleFamilyKind::Pressure;
  b.shared_timing.fetch_decode = st;
  b.shared_timing.compute_ms = 7;
  b.shared_timing.memory_profile = DerivedMemoryProfile{};
  b.shared_timing.heavy_timing = HeavyTiming{};
  b.shared_timing.heavy_timing->crop_kind = HeavyCropKind::Empty;
  b.recipes = {recipe("sbcape"), recipe("ecape")};
  b.source_mode = SourceMode::Fastest;
  b.blockers = {{"stp", DerivedSourceRoute::BlockedNoFastRoute, "no native route"}};
  b.native_thermo_artifacts = {{"sbcape", DerivedSourceRoute::NativeExact, NativeThermoSemantics::ProxyEquivalent, true,
                                "CAPE", "surface CAPE", "wrfsfc"}};
  b.total_ms = 99;
  return b;
}

TEST(BatchReport, SortedKeysAndPythonsPrettyForm) {
  TempFolder tmp("report-python");
  const auto value = derived_batch_report_json(full_batch());
  ASSERT_TRUE(value) << value.error().to_string();
  const fs::path file = tmp.path() / "report.json";
  // The pretty text is written to a file so Python can reload it. Re-dumping with indent=2 must
  // reproduce it byte for byte, covering spacing, escapes and number forms.
  const std::string text = json::to_pretty(*value);
  write_file(file, text);
  EXPECT_EQ(python_key_order(file), std::optional<std::string>("sorted"));
  EXPECT_EQ(python_pretty(file), std::optional<std::string>(text));
  // Spot checks of the declared member order.
  const json::Value& recipe0 = (*value->find("recipes")->as_array())[0];
  // The pair {1234, "abcd"} comes out as bytes_len then sha256, which is both declared and sorted
  // order.
  EXPECT_EQ(keys_of(*recipe0.find("content_identity")), (std::vector<std::string>{"bytes_len", "sha256"}));
  const auto shared = keys_of(*value->find("shared_timing"));
  // compute_ms precedes fetch_decode because keys are sorted.
  EXPECT_LT(std::find(shared.begin(), shared.end(), "compute_ms"),
            std::find(shared.begin(), shared.end(), "fetch_decode"));
  // The model and source are written as enumerator names, while source_mode uses lower-case words;
  // both styles appear in one report.
  EXPECT_EQ(compact(*value->find("model")), "\"HrrrAk\"");
  EXPECT_EQ(compact(*value->find("source")), "\"Nomads\"");
  EXPECT_EQ(compact(*value->find("source_mode")), "\"fastest\"");
  // Whole doubles keep ".0", as in -125.0 and 24.0, matching Python's float form.
  EXPECT_EQ(compact(*value->find("domain")), R"({"bounds":[-125.0,-66.5,24.0,50.25],"slug":"conus"})");
  EXPECT_EQ(compact(*value->find("shared_timing")->find("heavy_timing")->find("crop_kind")), "\"empty\"");
  EXPECT_EQ(
      compact(*value->find("native_thermo_artifacts")),
      R"([{"auto_eligible":true,"native_detail":"surface CAPE","native_fetch_product":"wrfsfc","native_label":"CAPE",)"
      R"("recipe_slug":"sbcape","semantics":"proxy_equivalent","source_route":"native_exact"}])");
  const json::Value* fetch_decode = value->find("shared_timing")->find("fetch_decode");
  // The pressure fetch was given only its bundle and family; the other members show their
  // defaults, empty strings and the default source.
  EXPECT_EQ(compact(*fetch_decode->find("pressure_fetch")),
            R"({"fetched_product":"","planned_bundle":"pressure_analysis","planned_family":"pressure",)"
            R"("planned_product":"","requested_source":"Aws","resolved_native_product":"","resolved_source":"Aws",)"
            R"("resolved_url":""})");
}

TEST(BatchReport, OmitVersusNull) {
  DerivedBatchReport b = full_batch();
  b.blockers.clear();
  b.native_thermo_artifacts.clear();
  b.recipes.clear();
  // Resetting the shared timing drops its optional parts, fetch_decode, memory_profile and
  // heavy_timing, which are then omitted rather than written as null.
  b.shared_timing = DerivedSharedTiming{};
  const auto value = derived_batch_report_json(b);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->find("blockers"), nullptr);
  EXPECT_EQ(value->find("native_thermo_artifacts"), nullptr);
  // Unlike blockers and native artifacts, an empty recipe list is still written, as [].
  EXPECT_EQ(compact(*value->find("recipes")), "[]");
  EXPECT_EQ(compact(*value->find("shared_timing")),
            R"({"compute_ms":0,"native_compare_ms":0,"native_extract_ms":0,"project_ms":0})");
  // The field writers: empty lists and an absent clip rectangle insert nothing.
  ReportObject o;
  ASSERT_TRUE(write_recipe_blockers_json_field(o, {}));
  ASSERT_TRUE(write_native_thermo_artifacts_json_field(o, {}));
  ASSERT_TRUE(write_domain_clip_rect_json_field(o, std::nullopt));
  EXPECT_TRUE(o.empty());
  ASSERT_TRUE(write_rendered_recipes_json_field(o, {}));
  ASSERT_TRUE(write_domain_clip_rect_json_field(o, std::array<std::uint32_t, 4>{4, 3, 2, 1}));
  // Recipes was written before the clip rectangle, yet domain_clip_rect comes first, so the object
  // keeps its keys sorted whatever the insertion order.
  EXPECT_EQ(compact(json::Value(o)), R"({"domain_clip_rect":[4,3,2,1],"recipes":[]})");
}

TEST(BatchReport, ImageTimingClipRectangle) {
  velmora_render::RenderImageTiming t;
  ReportObject o;
  ASSERT_TRUE(write_image_timing_json_field(o, t));
  EXPECT_EQ(o.at("image_timing").find("domain_clip_rect"), nullptr);
  // The default image timing writes 20 members and leaves out the absent clip rectangle.
  EXPECT_EQ(keys_of(o.at("image_timing")).size(), 20u);
  t.domain_clip_rect = std::array<std::uint32_t, 4>{0, 4294967295u, 7, 8};
  // Writing the same field again replaces the earlier image_timing entry, so the rectangle now
  // shows up.
  ASSERT_TRUE(write_image_timing_json_field(o, t));
  // The largest 32-bit value, 4294967295, is written exactly, and the corner order given is kept.
  EXPECT_EQ(compact(*o.at("image_timing").find("domain_clip_rect")), "[0,4294967295,7,8]");
  ASSERT_TRUE(write_state_timing_json_field(o, velmora_render::RenderStateTiming{}));
  EXPECT_EQ(keys_of(o.at("state_timing")),
            (std::vector<std::string>{"barb_prep_ms", "contour_prep_ms", "data_buffer_ms", "projected_grid_ms",
                                      "projected_lines_ms", "projected_polygons_ms", "state_prep_ms", "validate_ms"}));
}

TEST(BatchReport, EnumStrings) {
  const std::pair<DerivedSourceRoute, const char*> routes[] = {
      {DerivedSourceRoute::CanonicalDerived, "\"canonical_derived\""},
      {DerivedSourceRoute::DirectNativeExact, "\"direct_native_exact\""},
      {DerivedSourceRoute::DirectNativeCompositeExact, "\"direct_native_composite_exact\""},
      {DerivedSourceRoute::NativeExact, "\"native_exact\""},
      {DerivedSourceRoute::NativeProxy, "\"native_proxy\""},
      {DerivedSourceRoute::CheapDerived, "\"cheap_derived\""},
      {DerivedSourceRoute::BlockedNoFastRoute, "\"blocked_no_fast_route\""},
  };
  for (const auto& [route, text] : routes) {
    ReportObject o;
    ASSERT_TRUE(write_source_route_json_field(o, route));
    EXPECT_EQ(compact(o.at("source_route")), text);
  }
  // The value 6 is the seventh route, so the string follows enumerator order; the cast of 2 below
  // does the same for crop kinds.
  EXPECT_EQ(compact_of(static_cast<DerivedSourceRoute>(6)), "\"blocked_no_fast_route\"");
  EXPECT_EQ(compact_of(HeavyCropKind::Full), "\"full\"");
  EXPECT_EQ(compact_of(HeavyCropKind::Crop), "\"crop\"");
  EXPECT_EQ(compact_of(static_cast<HeavyCropKind>(2)), "\"empty\"");
  EXPECT_EQ(compact_of(SourceMode::Canonical), "\"canonical\"");
  EXPECT_EQ(compact_of(NativeThermoSemantics::ExactEquivalent), "\"exact_equivalent\"");
  // The fetch modes are written as their CamelCase enumerator names, unlike the lower-case words
  // of the other enums.
  EXPECT_EQ(compact_of(DirectFetchMode::IndexedSubset), "\"IndexedSubset\"");
  EXPECT_EQ(compact_of(DirectFetchMode::WholeFileStructuredExtract), "\"WholeFileStructuredExtract\"");
  velmora_volumes::FetchRuntimeInfo native;
  native.planned_bundle = velmora_core::CanonicalBundleDescriptor::NativeAnalysis;
  native.planned_family = velmora_volumes::BundleFamilyKind::Native;
  ReportObject o;
  ASSERT_TRUE(write_fetch_runtime_info_json_field(o, "surface_fetch", native));
  EXPECT_EQ(compact(*o.at("surface_fetch").find("planned_bundle")), "\"native_analysis\"");
  EXPECT_EQ(compact(*o.at("surface_fetch").find("planned_family")), "\"native\"");
}

TEST(BatchReport, NaNIsNull) {
  DerivedBatchReport b = full_batch();
  b.domain.bounds = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -0.5, 1.0};
  const auto value = derived_batch_report_json(b);
  ASSERT_TRUE(value);
  // NaN and infinity have no JSON form and both become null; finite values keep their sign and
  // digits.
  EXPECT_EQ(compact(*value->find("domain")->find("bounds")), "[null,null,-0.5,1.0]");
}

TEST(BatchReport, DurationsBeyondSixtyFourBitsFailTheWholeReport) {
  struct Case {
    const char* name;
    std::function<void(DerivedBatchReport&)> change;
  };
  // Each case pushes a different nested record past 64 bits, from the top level down to per-recipe
  // image timing. The whole report fails with the same message, and no partial value is returned.
  const Case cases[] = {
      {"total", [](DerivedBatchReport& b) { b.total_ms = kBeyond64; }},
      {"shared timing", [](DerivedBatchReport& b) { b.shared_timing.native_compare_ms = kBeyond64; }},
      {"fetch and decode", [](DerivedBatchReport& b) { b.shared_timing.fetch_decode->decode_pressure_ms = kBeyond64; }},
      {"heavy timing", [](DerivedBatchReport& b) { b.shared_timing.heavy_timing->crop_ms = kBeyond64; }},
      {"recipe timing", [](DerivedBatchReport& b) { b.recipes[1].timing.total_ms = kBeyond64; }},
      {"state timing", [](DerivedBatchReport& b) { b.recipes[0].timing.state_timing.barb_prep_ms = kBeyond64; }},
      {"image timing", [](DerivedBatchReport& b) { b.recipes[0].timing.image_timing.postprocess_ms = kBeyond64; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DerivedBatchReport b = full_batch();
    c.change(b);
    const auto value = derived_batch_report_json(b);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().to_string(), "number out of range");
  }
  // The largest 64-bit count is still written.
  DerivedBatchReport b = full_batch();
  b.total_ms = kBeyond64 - 1;
  // One below the limit, the full count 18446744073709551615 is written as an exact integer.
  EXPECT_EQ(compact(*derived_batch_report_json(b)->find("total_ms")), "18446744073709551615");
  // A failing writer leaves the object being built as it was.
  ReportObject o;
  o["before"] = 1;
  HeavyTiming heavy;
  heavy.render_ms = kBeyond64;
  const auto res = write_heavy_timing_json_field(o, heavy);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().to_string(), "number out of range");
  // The failing heavy-timing writer adds nothing to o, so a caller's partly built object is not
  // left half-filled.
  EXPECT_EQ(compact(json::Value(o)), R"({"before":1})");
}

TEST(BatchReport, PathsMustBeUtf8) {
  DerivedBatchReport b = full_batch();
  // The byte 0xff never occurs in UTF-8, so this path fails the whole report.
  b.recipes[1].output_path = "/out/\xff.png";
  const auto value = derived_batch_report_json(b);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().to_string(), "path contains invalid UTF-8 characters");
}

// ---- Domain records ------------------------------------------------------------------------

DirectBatchReport direct_batch() {
  DirectBatchReport d;
  d.date_yyyymmdd = "20240101";
  d.cycle_utc = 6;
  d.forecast_hour = 1;
  d.domain = {"conus", {-125.0, -66.5, 24.0, 50.25}};
  DirectFetchTiming f;
  f.product = "wrfsfc";
  f.fetch_mode = DirectFetchMode::WholeFileStructuredExtract;
  // The published identity reuses the runtime fetch key, so both records name the same fetch.
  f.runtime_fetch.fetch_key = "hrrr:20240101:06z:f001:sfc->wrfsfc";
  f.input_fetch = identity(f.runtime_fetch.fetch_key);
  d.fetches = {f};
  DirectRenderedRecipe r;
  r.recipe_slug = "t2m";
  r.output_path = "/out/t2m.png";
  d.recipes = {r};
  return d;
}

HrrrWindowedBatchReport windowed_batch() {
  HrrrWindowedBatchReport w;
  w.date_yyyymmdd = "20240101";
  w.domain = {"conus", {-125.0, -66.5, 24.0, 50.25}};
  HrrrWindowedRenderedProduct p;
  p.product = "qpf_6h";
  p.output_path = "/out/qpf6h.png";
  p.metadata.strategy = "sum";
  // A sum over forecast hours 1 and 2, with only hour 2's fetch recorded, is enough to fill every
  // windowed list.
  p.metadata.contributing_forecast_hours = {1, 2};
  w.products = {p};
  HrrrWindowedHourFetchInfo h;
  h.hour = 2;
  w.shared_timing.surface_hour_fetches = {h};
  w.shared_timing.surface_hours_loaded = {1, 2};
  return w;
}

NonEcapeDomainReport domain_record() {
  // Only the required members are set; the three lanes and the attempt path stay absent.
  NonEcapeDomainReport d;
  d.domain = {"conus", {-125.0, -66.5, 24.0, 50.25}};
  d.publication_manifest_path = "/out/conus_run_manifest.json";
  d.summary.output_paths = {"/out/t2m.png"};
  d.summary.output_count = 1;
  d.total_ms = 42;
  return d;
}

TEST(DomainReport, NullLanesAndOmittedMembers) {
  NonEcapeDomainReport bare = domain_record();
  const auto value = write_domain_reports_json({bare});
  ASSERT_TRUE(value) << value.error().to_string();
  const json::Value& d = (*value->as_array())[0];
  // The absent attempt path is left out of the keys, while the three absent lanes are present as
  // null, so a reader can tell an unrun lane from a missing member.
  EXPECT_EQ(keys_of(d), (std::vector<std::string>{"derived", "direct", "domain", "publication_manifest_path", "summary",
                                                  "total_ms", "windowed"}));
  EXPECT_TRUE(d.find("derived")->is_null());
  EXPECT_TRUE(d.find("direct")->is_null());
  EXPECT_TRUE(d.find("windowed")->is_null());
  EXPECT_EQ(compact(*d.find("summary")),
            R"({"derived_rendered_count":0,"direct_rendered_count":0,"output_count":1,"output_paths":["/out/t2m.png"],)"
            R"("runner_count":0,"windowed_blocker_count":0,"windowed_rendered_count":0})");

  NonEcapeDomainReport full = domain_record();
  full.attempt_manifest_path = "/out/conus_run_manifest.0123456789abcdef.json";
  full.direct = direct_batch();
  full.derived = full_batch();
  full.windowed = windowed_batch();
  // The output keeps the input order, full record first, then bare.
  const auto both = write_domain_reports_json({full, bare});
  ASSERT_TRUE(both) << both.error().to_string();
  ASSERT_EQ(both->as_array()->size(), 2u);
  const json::Value& f = (*both->as_array())[0];
  EXPECT_EQ(compact(*f.find("attempt_manifest_path")), "\"/out/conus_run_manifest.0123456789abcdef.json\"");
  // The derived batch inside a domain record has no model member; the lanes of their own keep it.
  EXPECT_EQ(f.find("derived")->find("model"), nullptr);
  EXPECT_EQ(compact(*f.find("direct")->find("model")), "\"Hrrr\"");
  EXPECT_EQ(compact(*f.find("windowed")->find("model")), "\"Hrrr\"");
  // Direct without blockers: no member; windowed without blockers: [].
  EXPECT_EQ(f.find("direct")->find("blockers"), nullptr);
  EXPECT_EQ(compact(*f.find("windowed")->find("blockers")), "[]");
  // The whole array in Python's eyes: sorted keys everywhere, same pretty text.
  TempFolder tmp("domain-report-python");
  const fs::path file = tmp.path() / "domains.json";
  const std::string text = json::to_pretty(*both);
  write_file(file, text);
  EXPECT_EQ(python_key_order(file), std::optional<std::string>("sorted"));
  EXPECT_EQ(python_pretty(file), std::optional<std::string>(text));
}

TEST(DomainReport, DirectFetchMembers) {
  DirectFetchRuntimeInfo info;
  info.fetch_key = "k";
  const std::string plain = compact_of(info);
  // Without aliases or an ensemble selector, both members are left out entirely.
  EXPECT_EQ(plain.find("planned_family_aliases"), std::string::npos);
  EXPECT_EQ(plain.find("earth2_ensemble"), std::string::npos);
  struct Case {
    velmora_io::Earth2EnsembleSelector selector;
    const char* text;
  };
  // The three selector forms write differently: a member as {"member":n}, a statistic as
  // {"statistic":name}, and deterministic as a bare string.
  const Case cases[] = {
      {velmora_io::Earth2EnsembleSelector::member(3), R"({"member":3})"},
      {velmora_io::Earth2EnsembleSelector::statistic(velmora_io::Earth2EnsembleStat::P90), R"({"statistic":"p90"})"},
      {velmora_io::Earth2EnsembleSelector::deterministic(), R"("deterministic")"},
  };
  for (const Case& c : cases) {
    info.earth2_ensemble = c.selector;
    const auto value = json::to_value(info);
    ASSERT_TRUE(value);
    EXPECT_EQ(compact(*value->find("earth2_ensemble")), c.text);
  }
  info.planned_family_aliases = {"sfc"};
  EXPECT_EQ(compact(*json::to_value(info)->find("planned_family_aliases")), R"(["sfc"])");
}

TEST(DomainReport, WindowedMembers) {
  HrrrWindowedProductMetadata m;
  m.strategy = "max";
  // An absent window is written as null and an empty hour list as []; neither is omitted.
  EXPECT_EQ(compact_of(m), R"({"contributing_forecast_hours":[],"strategy":"max","window_hours":null})");
  m.window_hours = 6;
  EXPECT_EQ(compact_of(m), R"({"contributing_forecast_hours":[],"strategy":"max","window_hours":6})");
  HrrrWindowedHourFetchInfo h;
  h.hour = 7;
  ReportObject o;
  ASSERT_TRUE(write_hour_fetches_json_field(o, "uh_hour_fetches", {h}));
  // Hour-fetch defaults are written in full, and fetch_cache_hit false is present. The input_fetch
  // member appears only once an identity is set, as the next check shows.
  EXPECT_EQ(compact(json::Value(o)),
            R"({"uh_hour_fetches":[{"fetch_cache_hit":false,"fetched_product":"","hour":7,"planned_product":"",)"
            R"("requested_source":"Aws","resolved_source":"Aws","resolved_url":""}]})");
  h.input_fetch = identity("k7");
  ASSERT_TRUE(write_hour_fetches_json_field(o, "uh_hour_fetches", {h}));
  EXPECT_NE(o.at("uh_hour_fetches").as_array()->at(0).find("input_fetch"), nullptr);
  // The geometry fetch is null when absent; its published identity is left out.
  HrrrWindowedSharedTiming t;
  const auto value = json::to_value(t);
  ASSERT_TRUE(value);
  // The absent geometry fetch is null, while its absent published identity is omitted; the two
  // members follow different rules.
  EXPECT_TRUE(value->find("geometry_fetch")->is_null());
  EXPECT_EQ(value->find("geometry_input_fetch"), nullptr);
  // Different requested and resolved sources, Aws then Google, show both are written separately.
  t.geometry_fetch = WindowedGeometryFetchInfo{"wrfsfc", "wrfsfc", SourceId::Aws, SourceId::Google, "u"};
  EXPECT_EQ(compact(*json::to_value(t)->find("geometry_fetch")),
            R"({"fetched_product":"wrfsfc","planned_product":"wrfsfc","requested_source":"Aws",)"
            R"("resolved_source":"Google","resolved_url":"u"})");
}

TEST(DomainReport, TheFirstFailureEndsTheWholeArray) {
  struct Case {
    const char* name;
    std::function<void(NonEcapeDomainReport&)> change;
    const char* text;
  };
  const Case cases[] = {
      {"manifest path", [](NonEcapeDomainReport& d) { d.publication_manifest_path = "/out/\xc3"; },
       "path contains invalid UTF-8 characters"},
      {"attempt path", [](NonEcapeDomainReport& d) { d.attempt_manifest_path = "/out/\xff"; },
       "path contains invalid UTF-8 characters"},
      {"summary output path", [](NonEcapeDomainReport& d) { d.summary.output_paths.push_back("\xfe"); },
       "path contains invalid UTF-8 characters"},
      {"windowed product path",
       [](NonEcapeDomainReport& d) {
         d.windowed = windowed_batch();
         d.windowed->products[0].output_path = "\xff";
       },
       "path contains invalid UTF-8 characters"},
      {"domain total", [](NonEcapeDomainReport& d) { d.total_ms = kBeyond64; }, "number out of range"},
      {"direct fetch",
       [](NonEcapeDomainReport& d) {
         d.direct = direct_batch();
         d.direct->fetches[0].extract_ms = kBeyond64;
       },
       "number out of range"},
      {"derived inside the domain",
       [](NonEcapeDomainReport& d) {
         d.derived = full_batch();
         d.derived->total_ms = kBeyond64;
       },
       "number out of range"},
      {"windowed product timing",
       [](NonEcapeDomainReport& d) {
         d.windowed = windowed_batch();
         d.windowed->products[0].timing.compute_ms = kBeyond64;
       },
       "number out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NonEcapeDomainReport bad = domain_record();
    c.change(bad);
    // The bad record sits between two valid ones, and the whole array fails with that record's
    // error text; no partial array is returned.
    const auto value = write_domain_reports_json({domain_record(), bad, domain_record()});
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().to_string(), c.text);
  }
}

}  // namespace

// The satellite batch and lightning map requests: reading (keys, aliases, duplicates, value
// forms, the array form), the domain choice and the defaults as tables, and the report text of
// a run, with the runs faked so that each case shows exactly what the run would be given.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "domains.hpp"
#include "lightning_request.hpp"
#include "render_maps.hpp"
#include "satellite_request.hpp"
#include "velmora_satellite/products.hpp"

namespace {

using namespace velmora_python;
namespace vs = velmora_satellite;
namespace vl = velmora_lightning;

using BatchCheck = std::function<void(const vs::GoesSatelliteBatchRequest&)>;

struct SatelliteCase {
  const char* text;
  BatchCheck check;             // for a request that reaches the run
  const char* error = nullptr;  // else the ModuleError's text (a reading failure included)
  bool value_error = true;
};

// Reads and fills as the module does; the run is faked to hand back what it was given.
void run_satellite_case(const SatelliteCase& c) {
  // SCOPED_TRACE puts the request text on every failure inside this call, so a failing row of a
  // table can be told apart from the others.
  SCOPED_TRACE(c.text);
  // A reading failure ends the case here. The row must carry an error text, and it is compared
  // with the reading error's to_string(). value_error is not looked at on this path, because
  // reading failures carry no exception class here.
  auto request = read_render_goes_satellite_request_json(c.text);
  if (!request) {
    ASSERT_NE(c.error, nullptr) << request.error().to_string();
    EXPECT_EQ(request.error().to_string(), c.error);
    return;
  }
  // seen holds the batch the fake run was handed. It stays empty when
  // render_goes_satellite_json_impl refuses the request before calling the run.
  std::optional<vs::GoesSatelliteBatchRequest> seen;
  // The lambda stands in for the run. It copies the filled batch and returns an empty report, so
  // the call succeeds and each check sees exactly what a real run would get.
  auto text = render_goes_satellite_json_impl(*request, [&](const vs::GoesSatelliteBatchRequest& batch) {
    seen = batch;
    return tl::expected<vs::GoesSatelliteBatchReport, std::string>(vs::GoesSatelliteBatchReport{});
  });
  // An expected error after a good reading must come from the impl's own checks.
  // EXPECT_FALSE(seen) then proves that those checks come before the run is called.
  if (c.error != nullptr) {
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, c.error);
    EXPECT_EQ(text.error().exception, c.value_error ? ExceptionClass::ValueError : ExceptionClass::RuntimeError);
    EXPECT_FALSE(seen);
    return;
  }
  // On an unexpected refusal, the impl's message is streamed into the failure so the cause shows
  // without a debugger.
  ASSERT_TRUE(text) << text.error().message;
  ASSERT_TRUE(seen);
  // The row's check runs against the batch as the run saw it, after defaults, domain choice and
  // aliases have all been applied.
  c.check(*seen);
}

using B = vs::GoesSatelliteBatchRequest;
// The box echoed, with the rule it broke.
constexpr const char* kSouthAbove =
    "bounds -10,10,50,40 have south 50 not below north 40: bounds must be [west,east,south,north] with south < "
    "north";
// The latitude range is -90 to 90 for south and north; -91 falls outside it even though south is
// still below north.
constexpr const char* kSouthPastPole =
    "bounds -10,10,-91,40 have south -91 outside -90..90: bounds must be [west,east,south,north] with south and "
    "north from -90 to 90";
// South equal to north is refused, so the rule is strictly south < north and a zero-height box
// never reaches the run.
constexpr const char* kSouthAtNorth =
    "bounds -125,-114,32,32 have south 32 not below north 32: bounds must be [west,east,south,north] with south < "
    "north";

// Compares the domain slug, all four bounds and the auto_bounds flag at once. The std::array
// comparison is exact on doubles, so the expected values must be the very numbers the code stores.
void expect_box(const B& b, const char* slug, std::array<double, 4> bounds, bool auto_bounds) {
  EXPECT_EQ(b.domain, slug);
  EXPECT_EQ(b.bounds, bounds);
  EXPECT_EQ(b.auto_bounds, auto_bounds);
}

// An empty object must come out with every default, so this list pins each member a default change
// would touch.
TEST(SatelliteRequest, EmptyObjectDefaults) {
  run_satellite_case({"{}", [](const B& b) {
                        EXPECT_EQ(b.satellite, "goes18");
                        EXPECT_EQ(b.abi_product, "ABI-L2-CMIPC");
                        // With no sector, domain or bounds, the domain is pacific_southwest with
                        // its box and automatic bounds off.
                        expect_box(b, "pacific_southwest", {-127, -111, 30, 44.5}, false);
                        EXPECT_EQ(b.domain_label, domain_label_for_slug("pacific_southwest"));
                        EXPECT_EQ(b.products, vs::default_satellite_products());
                        // The size is pinned on top of the equality, so a change to
                        // default_satellite_products() that alters its length fails here as well.
                        EXPECT_EQ(b.products.size(), 23u);
                        EXPECT_EQ(b.out_dir, "velmora_outputs");
                        EXPECT_EQ(b.cache_dir, default_render_maps_cache_dir());
                        EXPECT_EQ(b.width, 1400u);
                        EXPECT_EQ(b.height, 1100u);
                        EXPECT_EQ(b.scan_lookback_hours, 6u);
                        EXPECT_EQ(b.discovery_retries, 2u);
                        EXPECT_EQ(b.retry_sleep_ms, 20000u);
                        EXPECT_TRUE(b.use_cache);
                        EXPECT_TRUE(b.download_glm);
                        EXPECT_EQ(b.glm_fetch_count, 90u);
                        EXPECT_EQ(b.glm_lookback_hours, 3u);
                        EXPECT_EQ(b.glm_max_age_min, 30.0);
                        // png_compression is stored as the enum's underlying uint8_t, so the
                        // expected value is cast the same way.
                        EXPECT_EQ(b.png_compression, static_cast<std::uint8_t>(velmora_render::PngCompression::Fast));
                        // sequence_count defaults to 1 (a single frame), and the GIF stays off
                        // with a 180 ms frame delay ready for when it is turned on.
                        EXPECT_EQ(b.sequence_count, 1u);
                        EXPECT_FALSE(b.sequence_gif);
                        EXPECT_EQ(b.sequence_gif_delay_ms, 180u);
                        EXPECT_FALSE(b.abi_sector);
                        EXPECT_FALSE(b.skip_scan_id);
                        EXPECT_FALSE(b.allow_high_resolution_full_disk);
                      }});
}

TEST(SatelliteRequest, DomainChoiceTable) {
  // sector is the box a full-disk or mesoscale sector with automatic bounds carries in place of a
  // drawn domain; psw is the default domain's box.
  const std::array<double, 4> sector{-180, 180, -75, 75};
  const std::array<double, 4> psw{-127, -111, 30, 44.5};
  // The conus box is read from resolve_named_domain rather than written out, so these rows follow
  // the domain table if its numbers change.
  auto conus = resolve_named_domain("conus");
  ASSERT_TRUE(conus);
  const std::array<double, 4> conus_box{conus->west, conus->east, conus->south, conus->north};
  // Rows show the choice order. An auto-bounds sector takes the domain and label unless
  // auto_bounds is false, while any domain or box given beside it is still checked and can fail
  // the request. A conus sector is not an auto-bounds sector, so the default domain stands. A box
  // alone is "custom"; a free name beside a box names it; a built-in name names only its own box.
  const std::vector<SatelliteCase> cases = {
      {R"({"sector": "full_disk"})", [&](const B& b) { expect_box(b, "goes_full_disk", sector, true); }},
      {R"({"sector": "FULL-DISK"})", [&](const B& b) { expect_box(b, "goes_full_disk", sector, true); }},
      {R"({"abi_sector": "fd"})",
       [&](const B& b) {
         // The abi_sector spelling is kept as given ("fd") on top of choosing the full-disk
         // domain.
         expect_box(b, "goes_full_disk", sector, true);
         EXPECT_EQ(b.abi_sector, "fd");
       }},
      {R"({"sector": "meso2"})", [&](const B& b) { expect_box(b, "goes_mesoscale_2", sector, true); }},
      {R"({"sector": "meso"})", [&](const B& b) { expect_box(b, "goes_mesoscale_1", sector, true); }},
      {R"({"sector": "m1"})", [&](const B& b) { expect_box(b, "goes_mesoscale_1", sector, true); }},
      {R"({"sector": "mesoscale"})", [&](const B& b) { expect_box(b, "goes_mesoscale_1", sector, true); }},
      {R"({"sector": "conus"})", [&](const B& b) { expect_box(b, "pacific_southwest", psw, false); }},
      {R"({"sector": "full_disk", "auto_bounds": false})",
       [&](const B& b) { expect_box(b, "goes_full_disk", sector, false); }},
      // With automatic bounds a full-disk or mesoscale sector draws its own scene: the domain (folder
      // and title) is the sector's, a named domain or box given beside it only checked.
      {R"({"domain": "conus", "sector": "meso1"})",
       [&](const B& b) {
         // The conus domain given beside meso1 loses to the sector for both folder slug and label.
         expect_box(b, "goes_mesoscale_1", sector, true);
         EXPECT_EQ(b.domain_label, domain_label_for_slug("goes_mesoscale_1"));
       }},
      {R"({"domain": "california", "sector": "full_disk", "label": "West"})",
       [&](const B& b) {
         // An explicit label still wins over the sector's own label when the sector picks the
         // domain.
         expect_box(b, "goes_full_disk", sector, true);
         EXPECT_EQ(b.domain_label, "West");
       }},
      {R"({"domain": "conus", "sector": "meso1", "auto_bounds": false})",
       [&](const B& b) { expect_box(b, "conus", conus_box, false); }},
      {R"({"domain": "conus", "sector": "conus", "auto_bounds": true})",
       [&](const B& b) { expect_box(b, "conus", conus_box, true); }},
      {R"({"domain": "Atlantis Deep", "sector": "meso2"})", nullptr,
       "unknown bounded domain 'Atlantis Deep'; use velmora list-domains or pass bounds=[west,east,south,north]"},
      {R"({"bounds": [-10, 10, 50, 40], "sector": "meso2"})", nullptr, kSouthAbove},
      {R"({"bounds": [-125, -114, 32, 42]})",
       [&](const B& b) {
         // A box with no name is slug "custom" with label "Custom".
         expect_box(b, "custom", {-125, -114, 32, 42}, false);
         EXPECT_EQ(b.domain_label, "Custom");
       }},
      {R"({"bounds": [-125, -114, 32, 42], "domain": "Two Words", "sector": "meso1"})",
       [&](const B& b) {
         // Even a box with its own name loses to meso1 with automatic bounds; the box and name are
         // only checked.
         expect_box(b, "goes_mesoscale_1", sector, true);
         EXPECT_EQ(b.domain_label, domain_label_for_slug("goes_mesoscale_1"));
       }},
      {R"({"bounds": [-125, -114, 32, 42], "domain": "Two Words"})",
       [&](const B& b) {
         // The free name "Two Words" becomes the slug "two_words" (lower case, space to
         // underscore), while the label keeps the name as written.
         expect_box(b, "two_words", {-125, -114, 32, 42}, false);
         EXPECT_EQ(b.domain_label, "Two Words");
       }},
      {R"({"bounds": [170, -170, -40, 50]})",
       [&](const B& b) {
         // West 170 and east -170 are accepted as given: a box crossing 180 degrees is not
         // reordered or refused.
         expect_box(b, "custom", {170, -170, -40, 50}, false);
       }},
      // A built-in domain's name labels only its own box; beside another the box is "custom".
      {R"({"bounds": [-100, -94, 33, 37.5], "domain": "conus"})",
       [&](const B& b) {
         // The box differs from the conus box, so the built-in name is not used for it and the box
         // is "custom".
         expect_box(b, "custom", {-100, -94, 33, 37.5}, false);
         EXPECT_EQ(b.domain_label, "Custom");
       }},
      {R"({"bounds": [-127, -66, 23, 51.5], "domain": "conus"})",
       [&](const B& b) { expect_box(b, "conus", conus_box, false); }},
      {R"({"bounds": null, "sector": "meso2"})", [&](const B& b) { expect_box(b, "goes_mesoscale_2", sector, true); }},
      {R"({"domain": "Pacific Southwest"})",
       [&](const B& b) {
         // A built-in name in another spelling still finds the pacific_southwest box, but the slug
         // and label keep the spelling the caller gave.
         expect_box(b, "Pacific Southwest", psw, false);
         EXPECT_EQ(b.domain_label, "Pacific Southwest");
       }},
      {R"({"domain": "pacific-southwest", "label": "PSW"})",
       [&](const B& b) {
         // The hyphenated spelling also resolves to the same box, and label replaces the label the
         // name would give.
         expect_box(b, "pacific-southwest", psw, false);
         EXPECT_EQ(b.domain_label, "PSW");
       }},
      {R"({"bounds": [-125, -114, 32]})", nullptr,
       "bounds -125,-114,32 have 3 values: bounds must be [west,east,south,north]"},
      {R"({"bounds": [-10, 10, 50, 40]})", nullptr, kSouthAbove},
      {R"({"bounds": [-10, 10, -91, 40]})", nullptr, kSouthPastPole},
      {R"({"domain": "Atlantis Deep"})", nullptr,
       "unknown bounded domain 'Atlantis Deep'; use velmora list-domains or pass bounds=[west,east,south,north]"},
  };
  // Each row is a full read-fill-run cycle through run_satellite_case.
  for (const SatelliteCase& c : cases) run_satellite_case(c);
}

TEST(SatelliteRequest, SwitchesAndNumbersTable) {
  using PC = velmora_render::PngCompression;
  // png converts an enum value to the stored byte, matching how the batch holds png_compression.
  const auto png = [](PC c) { return static_cast<std::uint8_t>(c); };
  // Rows pin the switches. A sequence_count of 0 is raised to 1. no_cache and no_glm win over
  // use_cache and download_glm. An empty products list stays empty rather than taking the default.
  // glm_max_age_min accepts 0 and refuses negatives. Unknown members such as max_age_min and
  // domain_label are ignored. sector/abi_sector and out/out_dir are aliases, so giving both is a
  // duplicate field with the JSON position.
  const std::vector<SatelliteCase> cases = {
      {R"({"sequence_count": 0})", [](const B& b) { EXPECT_EQ(b.sequence_count, 1u); }},
      {R"({"sequence_count": 8, "sequence_gif": true, "sequence_gif_delay_ms": 5})",
       [](const B& b) {
         EXPECT_EQ(b.sequence_count, 8u);
         EXPECT_TRUE(b.sequence_gif);
         EXPECT_EQ(b.sequence_gif_delay_ms, 5u);
       }},
      {R"({"high_speed_png": true, "png_compression": "fastest"})",
       [&](const B& b) { EXPECT_EQ(b.png_compression, png(PC::Fast)); }},
      {R"({"png_compression": "default"})", [&](const B& b) { EXPECT_EQ(b.png_compression, png(PC::Default)); }},
      {R"({"png_compression": {"fastest": null}})",
       [&](const B& b) { EXPECT_EQ(b.png_compression, png(PC::Fastest)); }},
      {R"({"use_cache": true, "no_cache": true})", [](const B& b) { EXPECT_FALSE(b.use_cache); }},
      {R"({"use_cache": false})", [](const B& b) { EXPECT_FALSE(b.use_cache); }},
      {R"({"download_glm": true, "no_glm": true})", [](const B& b) { EXPECT_FALSE(b.download_glm); }},
      {R"({"products": []})", [](const B& b) { EXPECT_TRUE(b.products.empty()); }},
      {R"({"glm_max_age_min": 45})", [](const B& b) { EXPECT_EQ(b.glm_max_age_min, 45.0); }},
      {R"({"glm_max_age_min": 0})", [](const B& b) { EXPECT_EQ(b.glm_max_age_min, 0.0); }},
      {R"({"glm_max_age_min": -5})", nullptr, "glm_max_age_min must be a number of minutes from 0, got -5"},
      {R"({"max_age_min": "anything", "domain_label": [1]})", [](const B& b) { EXPECT_EQ(b.glm_max_age_min, 30.0); }},
      {R"(["goes16", "ABI-L2-CMIPF"])",
       [](const B& b) {
         // The array form fills members by position, satellite then abi_product; everything not
         // given takes its default, including the domain.
         EXPECT_EQ(b.satellite, "goes16");
         EXPECT_EQ(b.abi_product, "ABI-L2-CMIPF");
         EXPECT_EQ(b.domain, "pacific_southwest");
         EXPECT_FALSE(b.abi_sector);
       }},
      {R"({"skip_scan_id": " G18_x ", "out": "o", "cache_dir": "c", "allow_high_resolution_full_disk": true})",
       [](const B& b) {
         // skip_scan_id is kept with its surrounding spaces; it is not trimmed on reading.
         EXPECT_EQ(b.skip_scan_id, " G18_x ");
         EXPECT_EQ(b.out_dir, "o");
         EXPECT_EQ(b.cache_dir, "c");
         EXPECT_TRUE(b.allow_high_resolution_full_disk);
       }},
      {R"({"sector": "meso1", "abi_sector": "meso2"})", nullptr, "duplicate field `sector` at line 1 column 32"},
      {R"({"out": "a", "out_dir": "b"})", nullptr, "duplicate field `out_dir` at line 1 column 22"},
      {R"({"width": -1})", nullptr, "width must be a whole number of pixels from 1, got -1"},
      {R"({"width": 1.5})", nullptr, "width must be a whole number of pixels from 1, got 1.5"},
      {R"({"scan_lookback_hours": "6h"})", nullptr,
       "scan_lookback_hours must be a whole number of hours from 0, got \"6h\""},
      {R"({"png_compression": "slow"})", nullptr,
       "unknown variant `slow`, expected one of `default`, `fast`, `fastest` at line 1 column 26"},
      {R"({"use_cache": "yes"})", nullptr, "invalid type: string \"yes\", expected a boolean at line 1 column 19"},
      {R"("x")", nullptr,
       "invalid type: string \"x\", expected struct RenderGoesSatelliteRequestJson at line 1 column 3"},
      {R"({} x)", nullptr, "trailing characters at line 1 column 4"},
  };
  // The reader's own messages (type, variant, trailing text) arrive through the reading-failure
  // branch, with their line and column.
  for (const SatelliteCase& c : cases) run_satellite_case(c);
}

// The run's own checks of the request are the caller's input at fault: ValueError with the run's
// text, and the run is never called.
TEST(SatelliteRequest, RunChecksAreValueErrors) {
  // Each refusal here comes from the run's checks of the filled batch, and the rows rely on
  // value_error's default of true. The last two rows show the same checks letting a request
  // through. An explicit allow_high_resolution_full_disk passes C02. A plain full_disk request
  // passes with its default product list, as the earlier comment says, narrowed to band 13.
  const std::vector<SatelliteCase> cases = {
      {R"({"sector": "meso9"})", nullptr,
       "unsupported GOES ABI sector 'meso9', expected conus, full_disk, meso1, or meso2"},
      {R"({"sector": "full_disk", "products": ["c02", "c13"]})", nullptr,
       "full-disk GOES channels C02 are high-resolution and can require very large memory; request "
       "lower-resolution IR/RGB products or set allow_high_resolution_full_disk=true"},
      {R"({"abi_product": "ABI-L2-CMIPF", "products": ["goes_geocolor"]})", nullptr,
       "full-disk GOES channels C01,C02,C03 are high-resolution and can require very large memory; request "
       "lower-resolution IR/RGB products or set allow_high_resolution_full_disk=true"},
      {R"({"products": ["c13", "xyz"]})", nullptr, "unknown GOES satellite product: xyz"},
      {R"({"satellite": "goes99"})", nullptr, "unsupported GOES satellite: goes99"},
      // An empty or blank satellite names none: refused naming the member, not with an empty reason.
      {R"({"satellite": ""})", nullptr, "satellite must not be empty"},
      {R"({"satellite": " \t"})", nullptr, "satellite must not be empty"},
      // Allowed, or a full-disk default list narrowed to band 13: the run is called.
      {R"({"sector": "full_disk", "products": ["c02"], "allow_high_resolution_full_disk": true})",
       [](const B& b) { EXPECT_EQ(b.products, std::vector<std::string>{"c02"}); }},
      {R"({"sector": "full_disk"})", [](const B& b) { EXPECT_EQ(b.domain, "goes_full_disk"); }},
  };
  // Rows with a check must reach the fake run; rows with an error must not.
  for (const SatelliteCase& c : cases) run_satellite_case(c);
}

TEST(SatelliteRequest, RunFailureAndReportText) {
  // The default request is used only to reach the report and failure paths, not to check its
  // fields.
  auto request = read_render_goes_satellite_request_json("{}");
  ASSERT_TRUE(request);
  // A run failing with a string becomes a RuntimeError whose message is that string unchanged.
  auto failed = render_goes_satellite_json_impl(*request, [](const B&) {
    return tl::expected<vs::GoesSatelliteBatchReport, std::string>(tl::unexpected(std::string("GOES ABI x")));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().exception, ExceptionClass::RuntimeError);
  EXPECT_EQ(failed.error().message, "GOES ABI x");
  auto text = render_goes_satellite_json_impl(*request, [](const B& b) {
    vs::GoesSatelliteBatchReport r;
    r.skipped = true;
    r.domain = b.domain;
    // Band 13 is stored before band 2, so the order in the text cannot come from insertion order.
    r.channel_files[13] = {};
    r.channel_files[2] = {};
    return tl::expected<vs::GoesSatelliteBatchReport, std::string>(r);
  });
  ASSERT_TRUE(text);
  // rfind with position 0 tests for a prefix. The report is indented by two spaces and starts with
  // "ok" and then "skipped".
  EXPECT_EQ(text->rfind("{\n  \"ok\": true,\n  \"skipped\": true,\n", 0), 0u);
  // "2" comes before "13", so channels are written in numeric order; a plain string order would
  // put "13" first.
  EXPECT_LT(text->find("\"2\": {"), text->find("\"13\": {"));
  // An absent sequence_gif_path is left out of the text entirely, while an absent report_path
  // (next line) is written as null.
  EXPECT_EQ(text->find("sequence_gif_path"), std::string::npos);
  EXPECT_NE(text->find("\"report_path\": null,"), std::string::npos);
  // The text ends at the closing brace, with no trailing newline.
  EXPECT_EQ(text->back(), '}');
}

TEST(SatelliteRequest, SectorTest) {
  // Accepted spellings ignore case and surrounding spaces and treat hyphen, underscore and a
  // single space alike, as in " Full-Disk " and "MESOSCALE 2".
  for (const char* yes :
       {"f", "fd", "m1", "m2", "full", "meso", "meso1", "meso2", "fulldisk", "fulldisc", "full_disk", "full_disc",
        "mesoscale", "mesoscale1", "mesoscale2", "mesoscale_1", "mesoscale_2", " Full-Disk ", "MESOSCALE 2"})
    EXPECT_TRUE(is_auto_bounds_satellite_sector(yes)) << yes;
  // The rejected names include "m", which is refused although "f" is accepted, "meso3", the conus
  // sector, and an empty name.
  for (const char* no : {"conus", "c", "", "meso3", "m", "full disk x"})
    EXPECT_FALSE(is_auto_bounds_satellite_sector(no)) << no;
}

// The notes on a request: a box or domain that automatic bounds leave unread, with the way to
// have it read, and a box across 180 degrees wider than 180; none for a refused box.
TEST(SatelliteRequest, NotesTable) {
  // Builds the note for a box or domain that automatic bounds leave unread. It names the member
  // and the sector as written, and points to the fixed-sector product to use in place of 'sector'.
  const auto sector_note = [](const char* member, const char* sector, const char* what, const char* product) {
    return std::string("velmora: request member '") + member + "' is not read when 'sector' is '" + sector +
           "' and 'auto_bounds' is true (its default for a full-disk or mesoscale sector): each image shows its "
           "scene's own bounds; to draw the " +
           what + " give 'auto_bounds': false, or 'abi_product': '" + product + "' in place of 'sector'";
  };
  // The note when auto_bounds is set outright with no auto-bounds sector: the only way out is to
  // drop automatic bounds.
  const std::string auto_note =
      "velmora: request member 'bounds' is not read when 'auto_bounds' is true: each image shows its scene's own "
      "bounds; to draw the box give 'auto_bounds': false";
  // West -80 with east -100 is read as running east through 180: 260° up to 180 plus 80° on to
  // -100 makes 340°. Swapping the two ends gives the 20° box.
  const std::string across =
      "velmora: bounds -80,-100 are read as a box across 180° (340° of longitude); for the 20° box give -100,-80";
  // The expected notes are in order: the sector note comes before the box-across-180 note. A
  // crossing box only 20° wide, [170,-170], gets no across note. Boxes, domains and sectors the
  // run would refuse get no notes at all.
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {R"({"sector": "meso1"})", {}},
      {R"({"sector": "meso1", "bounds": [-100, -80, 30, 40]})",
       {sector_note("bounds", "meso1", "box", "ABI-L2-CMIPM1")}},
      {R"({"sector": "Mesoscale 2", "bounds": [-100, -80, 30, 40], "auto_bounds": true})",
       {sector_note("bounds", "Mesoscale 2", "box", "ABI-L2-CMIPM2")}},
      {R"({"sector": "meso", "domain": "california"})", {sector_note("domain", "meso", "domain", "ABI-L2-CMIPM")}},
      {R"({"sector": "fd", "bounds": [-80, -100, 30, 40]})",
       {sector_note("bounds", "fd", "box", "ABI-L2-CMIPF"), across}},
      // A name beside the box is the box's name: the box's note says it.
      {R"({"sector": "full_disk", "domain": "West", "bounds": [-100, -80, 30, 40]})",
       {sector_note("bounds", "full_disk", "box", "ABI-L2-CMIPF")}},
      {R"({"sector": "meso1", "bounds": [170, -170, 30, 40]})",
       {sector_note("bounds", "meso1", "box", "ABI-L2-CMIPM1")}},
      {R"({"sector": "meso1", "bounds": [-80, -100, 30, 40], "auto_bounds": false})", {across}},
      {R"({"sector": "meso1", "domain": "california", "auto_bounds": false})", {}},
      {R"({"sector": "conus", "bounds": [-80, -100, 30, 40]})", {across}},
      {R"({"bounds": [-100, -80, 30, 40], "auto_bounds": true})", {auto_note}},
      {R"({"sector": "conus", "domain": "california", "auto_bounds": true})",
       {"velmora: request member 'domain' is not read when 'auto_bounds' is true: each image shows its scene's own "
        "bounds; to draw the domain give 'auto_bounds': false"}},
      {R"({"domain": "california", "auto_bounds": false})", {}},
      {R"({"sector": "conus", "auto_bounds": true})", {}},
      // Refused boxes and domains: their refusal alone.
      {R"({"sector": "meso1", "bounds": [-100, -100, 30, 40]})", {}},
      {R"({"sector": "meso1", "bounds": [-80, -100, 40, 30]})", {}},
      {R"({"sector": "meso1", "domain": "nowhere_at_all"})", {}},
      // A sector the run refuses ("meso-2" reads as meso_2): its refusal alone.
      {R"({"sector": "Meso-2", "bounds": [-100, -80, 30, 40], "auto_bounds": true})", {}},
  };
  // Every row must read, even the ones whose box or sector is refused later, because the notes are
  // made from the read request alone.
  for (const auto& [text, notes] : cases) {
    SCOPED_TRACE(text);
    auto request = read_render_goes_satellite_request_json(text);
    ASSERT_TRUE(request) << request.error().to_string();
    // The default wording names request members such as 'auto_bounds' and 'abi_product'.
    EXPECT_EQ(satellite_request_notes(*request), notes);
  }
  // Given by the command's options, which can set automatic bounds but never clear them, the way
  // to the box is said in options.
  const std::vector<std::pair<const char*, std::string>> options = {
      {R"({"sector": "meso1", "bounds": [-100, -80, 30, 40]})",
       "velmora: request member 'bounds' is not read when 'sector' is 'meso1' and 'auto_bounds' is true (its "
       "default for a full-disk or mesoscale sector): each image shows its scene's own bounds; to draw the box give "
       "--abi-product ABI-L2-CMIPM1 in place of --sector"},
      {R"({"sector": "full_disk", "domain": "california"})",
       "velmora: request member 'domain' is not read when 'sector' is 'full_disk' and 'auto_bounds' is true (its "
       "default for a full-disk or mesoscale sector): each image shows its scene's own bounds; to draw the domain "
       "give --abi-product ABI-L2-CMIPF in place of --sector"},
      {R"({"bounds": [-100, -80, 30, 40], "auto_bounds": true})",
       "velmora: request member 'bounds' is not read when 'auto_bounds' is true: each image shows its scene's own "
       "bounds; to draw the box leave out --auto-bounds"},
  };
  // The command-options wording gives the same notes phrased as flags. Because options can only
  // set automatic bounds, the advice is --abi-product in place of --sector, or to leave out
  // --auto-bounds.
  for (const auto& [text, note] : options) {
    SCOPED_TRACE(text);
    auto request = read_render_goes_satellite_request_json(text);
    ASSERT_TRUE(request) << request.error().to_string();
    EXPECT_EQ(satellite_request_notes(*request, SatelliteNoteWords::CommandOptions), std::vector<std::string>{note});
  }
}

// ---- The lightning map request -------------------------------------------------------------

using L = vl::GlmLightningRenderRequest;

// The same row shape as SatelliteCase, for the lightning map request: a check when the run is
// reached, otherwise the expected error text.
struct LightningCase {
  const char* text;
  std::function<void(const L&)> check;
  const char* error = nullptr;
  bool value_error = true;
};

// The same flow as run_satellite_case: reading errors are compared by to_string(), and impl
// refusals by message and exception class.
void run_lightning_case(const LightningCase& c) {
  SCOPED_TRACE(c.text);
  auto request = read_render_glm_lightning_request_json(c.text);
  if (!request) {
    ASSERT_NE(c.error, nullptr) << request.error().to_string();
    EXPECT_EQ(request.error().to_string(), c.error);
    return;
  }
  std::optional<L> seen;
  // The fake lightning run copies the request it is handed and returns an empty report.
  auto text = render_glm_lightning_json_impl(*request, [&](const L& map) {
    seen = map;
    return tl::expected<vl::GlmLightningRenderReport, std::string>(vl::GlmLightningRenderReport{});
  });
  if (c.error != nullptr) {
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, c.error);
    EXPECT_EQ(text.error().exception, c.value_error ? ExceptionClass::ValueError : ExceptionClass::RuntimeError);
    return;
  }
  ASSERT_TRUE(text) << text.error().message;
  ASSERT_TRUE(seen);
  c.check(*seen);
}

TEST(LightningRequest, Table) {
  // For lightning the default domain is california, and its box is read from the domain table.
  auto california = resolve_named_domain("california");
  ASSERT_TRUE(california);
  const std::array<double, 4> ca{california->west, california->east, california->south, california->north};
  // Rows pin the lightning-specific rules. " My Box-One " beside a box is trimmed to slug
  // my_box_one and label "My Box One". label wins over domain_label, which is ignored rather than
  // treated as a duplicate. In the array form the third position is the label. A width of
  // 4294967296 (2^32) is refused. A string max_age_min is refused without the "from 0" wording.
  const std::vector<LightningCase> cases = {
      {"{}",
       [&](const L& r) {
         EXPECT_EQ(r.domain, "california");
         EXPECT_EQ(r.bounds, ca);
         EXPECT_EQ(r.domain_label, domain_label_for_slug("california"));
         EXPECT_EQ(r.width, 1500u);
         EXPECT_EQ(r.height, 1300u);
         // max_age_min defaults to 30 minutes, as glm_max_age_min does in the satellite request.
         EXPECT_EQ(r.max_age_min, 30.0);
         EXPECT_EQ(r.data_dir, vl::default_glm_data_dir());
         EXPECT_EQ(r.out_dir, "velmora_outputs");
         EXPECT_FALSE(r.high_speed_png);
       }},
      {R"({"bounds": [-125, -114, 32, 42]})",
       [](const L& r) {
         EXPECT_EQ(r.domain, "custom");
         EXPECT_EQ(r.domain_label, "Custom");
         EXPECT_EQ(r.bounds, (std::array<double, 4>{-125, -114, 32, 42}));
       }},
      {R"({"bounds": [-125, -114, 32, 42], "domain": " My Box-One "})",
       [](const L& r) {
         EXPECT_EQ(r.domain, "my_box_one");
         EXPECT_EQ(r.domain_label, "My Box One");
       }},
      {R"({"bounds": [170, -170, -40, 50], "domain": "nowhere known"})",
       [](const L& r) { EXPECT_EQ(r.domain, "nowhere_known"); }},
      // A built-in domain's name labels only its own box; beside another the box is "custom".
      {R"({"bounds": [-100, -94, 33, 37.5], "domain": "conus"})",
       [](const L& r) {
         EXPECT_EQ(r.domain, "custom");
         EXPECT_EQ(r.domain_label, "Custom");
       }},
      {R"({"bounds": [-127, -66, 23, 51.5], "domain": "conus"})", [](const L& r) { EXPECT_EQ(r.domain, "conus"); }},
      {R"({"domain": "california", "label": "Golden State", "domain_label": "ignored"})",
       [](const L& r) { EXPECT_EQ(r.domain_label, "Golden State"); }},
      {R"({"high_speed_png": false, "width": 10, "height": 20, "max_age_min": 7})",
       [](const L& r) {
         EXPECT_FALSE(r.high_speed_png);
         EXPECT_EQ(r.width, 10u);
         EXPECT_EQ(r.height, 20u);
         EXPECT_EQ(r.max_age_min, 7.0);
       }},
      {R"({"high_speed_png": true, "out": "o", "data_dir": "g"})",
       [](const L& r) {
         EXPECT_TRUE(r.high_speed_png);
         EXPECT_EQ(r.out_dir, "o");
         EXPECT_EQ(r.data_dir, "g");
       }},
      {R"(["california", null, "CA"])", [](const L& r) { EXPECT_EQ(r.domain_label, "CA"); }},
      {R"({"max_age_min": 0})", [](const L& r) { EXPECT_EQ(r.max_age_min, 0.0); }},
      {R"({"max_age_min": -5})", nullptr, "max_age_min must be a number of minutes from 0, got -5"},
      {R"({"max_age_min": -0.5, "domain": "Nowhere Known"})", nullptr,
       "max_age_min must be a number of minutes from 0, got -0.5"},
      {R"({"bounds": [-125, -114, 32]})", nullptr,
       "bounds -125,-114,32 have 3 values: bounds must be [west,east,south,north]"},
      {R"({"bounds": [-125, -114, 32, 32]})", nullptr, kSouthAtNorth},
      {R"({"domain": "Nowhere Known"})", nullptr,
       "unknown bounded domain 'Nowhere Known'; use velmora list-domains or pass bounds=[west,east,south,north]"},
      {R"({"out": "a", "out_dir": "b"})", nullptr, "duplicate field `out_dir` at line 1 column 22"},
      {R"({"width": 4294967296})", nullptr, "width must be a whole number of pixels from 1, got 4294967296"},
      {R"({"max_age_min": "5"})", nullptr, "max_age_min must be a number of minutes, got \"5\""},
      {R"(5)", nullptr, "invalid type: integer `5`, expected struct RenderGlmLightningRequestJson at line 1 column 1"},
  };
  // The rows run in order, each through the fake lightning run.
  for (const LightningCase& c : cases) run_lightning_case(c);
}

// The command line reads any number, "nan" and "inf" among them.
TEST(LightningRequest, AgeLimitsThatAreNoNumberOfMinutes) {
  // A missing limit (nullopt) and a limit of zero both pass.
  EXPECT_TRUE(check_max_age_min("max_age_min", std::nullopt));
  EXPECT_TRUE(check_max_age_min("max_age_min", 0.0));
  // NaN, both infinities and a tiny negative are refused. Each value is printed in plain form,
  // -1e-9 as -0.000000001, so the message shows the number without an exponent.
  for (const auto& [minutes, text] : {std::pair{std::nan(""), "NaN"}, std::pair{HUGE_VAL, "inf"},
                                      std::pair{-HUGE_VAL, "-inf"}, std::pair{-1e-9, "-0.000000001"}}) {
    const auto refused = check_max_age_min("max_age_min", minutes);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().exception, ExceptionClass::ValueError);
    EXPECT_EQ(refused.error().message, std::string("max_age_min must be a number of minutes from 0, got ") + text);
  }
}

TEST(LightningRequest, MissingDataDirIsARuntimeError) {
  // The request reads successfully; the missing data directory is found only when the run starts.
  auto request = read_render_glm_lightning_request_json(R"({"data_dir": "/nonexistent/glm", "out_dir": "/tmp/x"})");
  ASSERT_TRUE(request);
  // No fake run is passed here, so the real run is used, and its failure to find the data
  // directory becomes a RuntimeError naming the path.
  auto text = render_glm_lightning_json_impl(*request);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().exception, ExceptionClass::RuntimeError);
  EXPECT_EQ(text.error().message, "GLM data dir not found: /nonexistent/glm");
}

}  // namespace

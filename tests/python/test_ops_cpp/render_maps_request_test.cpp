// Reading the render-maps and prepare-data requests: one table of texts to records or exact
// reader messages for each.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "prepare_data.hpp"
#include "render_maps_request.hpp"

namespace {

using namespace velmora_python;

// check is called only for rows with an empty error, so error rows may leave it null.
struct RenderReadCase {
  const char* text;
  std::function<bool(const RenderMapsRequestJson&)> check;  // for a record
  // Compared against the reader's full message, which includes the line and column.
  const char* error;                                        // empty: read
};

// The table shows the reader's rules. "date" is another name for date_yyyymmdd, and giving both is
// a duplicate even with equal values. forecast_hour takes 6.0 as 6 but refuses 6.5 and -1. Only a
// value over the top, such as 70000, gets the "to 65535" bound in its message. cycle must be 0-23,
// and a string such as "18z" is quoted in the refusal. A null where a map is expected is refused,
// not treated as absent. Unknown keys such as "forecast_hours" are skipped, and "out" and "width"
// fill out_dir and output_width. A top-level array is refused.
TEST(ReadRenderMapsRequestJson, TextsToRecordsOrMessages) {
  const std::vector<RenderReadCase> cases = {
      {R"({"date": "20260615"})",
       [](const RenderMapsRequestJson& r) {
         // Absent members stay as empty optionals or empty maps rather than taking defaults at
         // read time.
         return r.date_yyyymmdd == "20260615" && !r.model && !r.forecast_hour && r.direct_product_overrides.empty();
       },
       ""},
      {R"({"date": "20260615", "date_yyyymmdd": "20260615"})", nullptr,
       "duplicate field `date_yyyymmdd` at line 1 column 36"},
      {R"({"model": null, "model": "hrrr"})", nullptr, "duplicate field `model` at line 1 column 23"},
      {R"({"forecast_hour": 6.0})", [](const RenderMapsRequestJson& r) { return r.forecast_hour == 6; }, ""},
      {R"({"forecast_hour": 6.5})", nullptr, "forecast_hour must be a whole number of hours from 0, got 6.5"},
      {R"({"forecast_hour": -1})", nullptr, "forecast_hour must be a whole number of hours from 0, got -1"},
      {R"({"forecast_hour": 70000})", nullptr,
       "forecast_hour must be a whole number of hours from 0 to 65535, got 70000"},
      {R"({"cycle": 30})", nullptr, "cycle must be an hour 0-23, got 30"},
      {R"({"cycle": 23})", [](const RenderMapsRequestJson& r) { return r.cycle_utc == 23; }, ""},
      {R"({"cycle": 300})", nullptr, "cycle must be an hour 0-23, got 300"},
      {R"({"cycle": "18z"})", nullptr, "cycle must be an hour 0-23, got \"18z\""},
      {R"({"width": -5})", nullptr, "width must be a whole number of pixels from 1, got -5"},
      {R"({"direct_product_overrides": null})", nullptr, "invalid type: null, expected a map at line 1 column 33"},
      {R"({"direct_product_overrides": {}})",
       [](const RenderMapsRequestJson& r) { return r.direct_product_overrides.empty(); }, ""},
      {R"({"forecast_hours": [1, 2], "out": "x", "width": 3})",
       [](const RenderMapsRequestJson& r) { return r.out_dir == "x" && r.output_width == 3u; }, ""},
      {R"({"ensemble": {"member_index": 3, "other": 1}})",
       [](const RenderMapsRequestJson& r) {
         // Unknown members inside ensemble are skipped, and giving only member_index leaves
         // selector unset.
         return r.ensemble && r.ensemble->member_index == 3 && !r.ensemble->selector;
       },
       ""},
      {R"({"composites": [{}], "domains": []})",
       [](const RenderMapsRequestJson& r) { return r.composites->size() == 1 && r.domains->empty(); }, ""},
      {R"({} x)", nullptr, "trailing characters at line 1 column 4"},
      {R"({)", nullptr, "EOF while parsing an object at line 1 column 1"},
      {R"(["20260615"])", nullptr, "invalid type: sequence, expected struct RenderMapsRequestJson at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto read = read_render_maps_request_json(c.text);
    if (std::string(c.error).empty()) {
      // On an unexpected failure the reader's message is shown, so the refusal can be read
      // directly.
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
      EXPECT_TRUE(c.check(*read)) << c.text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
}

// Same shape as RenderReadCase: check is null on error rows.
struct PrepareReadCase {
  const char* text;
  std::function<bool(const PrepareModelDataRequestJson&)> check;
  const char* error;
};

// Prepare requests accept "forecastHour" and "cycle" beside the snake_case names. Mixing two names
// for one field is a duplicate reported under the canonical name, whichever comes first. Errors
// inside forecast_hours give the element index, e.g. [1] for -7. A nested unknown domain object is
// skipped. Unlike render-maps requests, a positional array is accepted.
TEST(ReadPrepareModelDataRequestJson, TextsToRecordsOrMessages) {
  const std::vector<PrepareReadCase> cases = {
      {R"({"date": "20260615", "cycle": 18, "forecastHour": 6})",
       [](const PrepareModelDataRequestJson& r) {
         return r.date_yyyymmdd == "20260615" && r.cycle_utc == 18 && r.forecast_hour == 6;
       },
       ""},
      {R"({"date_yyyymmdd": "20260615", "cycle_utc": 1, "forecast_hour": 2})",
       [](const PrepareModelDataRequestJson& r) { return r.cycle_utc == 1 && r.forecast_hour == 2; }, ""},
      {R"({"date": "20260615", "date_yyyymmdd": "20260615"})", nullptr,
       "duplicate field `date_yyyymmdd` at line 1 column 36"},
      {R"({"cycle_utc": 1, "cycle": 2})", nullptr, "duplicate field `cycle_utc` at line 1 column 24"},
      {R"({"cycle": 300})", nullptr, "cycle must be an hour 0-23, got 300"},
      {R"({"forecast_hours": [6, -7]})", nullptr, "forecast_hours[1] must be a whole number of hours from 0, got -7"},
      {R"({"domain": {"nested": [1, 2]}, "model": "gfs"})",
       [](const PrepareModelDataRequestJson& r) { return r.model == "gfs"; }, ""},
      {R"(["hrrr", "20260615", 18, 6, [6, 7], "nomads", ["prs"], "c", true, false, 3])",
       [](const PrepareModelDataRequestJson& r) {
         // Positional order: model, date, cycle, forecast_hour, forecast_hours, source, products,
         // cache_dir, use_cache, no_cache, download_workers.
         return r.model == "hrrr" && r.date_yyyymmdd == "20260615" && r.cycle_utc == 18 && r.forecast_hour == 6 &&
                r.forecast_hours == std::vector<std::uint16_t>{6, 7} && r.source == "nomads" &&
                r.products == std::vector<std::string>{"prs"} && r.cache_dir == "c" && r.use_cache == true &&
                r.no_cache == false && r.download_workers == 3u;
       },
       ""},
      {R"([null, null, null, null, null, null, null, null, null, null, null])",
       [](const PrepareModelDataRequestJson& r) { return !r.model && !r.download_workers; }, ""},
      {R"(["hrrr", "20260615", 18, 6, [6, 7], "nomads", ["prs"], "c", true, false])", nullptr,
       "invalid length 10, expected struct PrepareModelDataRequestJson with 11 elements at line 1 column 72"},
      {R"([null, null, null, null, null, null, null, null, null, null, null, null])", nullptr,
       "trailing characters at line 1 column 68"},
      {R"({"products": "prs"})", nullptr, "invalid type: string \"prs\", expected a sequence at line 1 column 18"},
  };
  for (const auto& c : cases) {
    auto read = read_prepare_model_data_request_json(c.text);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error();
      EXPECT_TRUE(c.check(*read)) << c.text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
}

// The render-maps options: only the reading (defaults and checks come later).
TEST(RenderMapsRequestFromCli, OptionsToRequestOrMessage) {
  using W = std::vector<std::string>;
  // Takes the words by value so each call can pass a braced list.
  auto read = [](W words) { return render_maps_request_from_cli(words); };

  // With no words every optional stays unset.
  auto empty = read({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->date_yyyymmdd || empty->domain || empty->domains || empty->products || empty->ensemble);

  // One --domain fills domain only. A second value from --domain or --region, or a comma list,
  // moves all values into domains and leaves domain unset.
  auto one = read({"--domain", "conus"});
  EXPECT_EQ(one->domain, "conus");
  EXPECT_FALSE(one->domains);
  auto two = read({"--domain", "conus", "--region", "california"});
  EXPECT_EQ(two->domains, (W{"conus", "california"}));
  EXPECT_FALSE(two->domain);
  EXPECT_EQ(read({"--domain", "conus,california"})->domains, (W{"conus", "california"}));
  // A domain list naming nothing is refused, never read as the default domain.
  EXPECT_EQ(read({"--domain", " , ,"}).error(), "--domain must not be empty");

  // Out-of-range hours are quoted as typed; 256 is refused rather than wrapped.
  EXPECT_EQ(read({"--cycle", "23"})->cycle_utc, 23);
  EXPECT_EQ(read({"--cycle", "24"}).error(), "--cycle takes an hour 0-23, got '24'");
  EXPECT_EQ(read({"--cycle", "256"}).error(), "--cycle takes an hour 0-23, got '256'");
  EXPECT_EQ(read({"--hour", "-1"}).error(), "--hour takes a whole number of hours from 0, got '-1'");
  EXPECT_EQ(read({"--width", "-5"}).error(), "--width takes a whole number of pixels from 1, got '-5'");
  // --domain-jobs accepts 0, unlike --width, which starts at 1.
  EXPECT_EQ(read({"--domain-jobs", "x"}).error(), "--domain-jobs takes a whole number from 0, got 'x'");
  // "--name=value" for every option that takes a value; a flag takes none.
  EXPECT_EQ(read({"--date=20260615"})->date_yyyymmdd, "20260615");
  // Inline values go through the same parsing as separated ones, including the comma split of
  // --bounds.
  EXPECT_EQ(read({"--bounds=-100,-94,33,37.5"})->bounds, (std::vector<double>{-100, -94, 33, 37.5}));
  EXPECT_EQ(read({"--forecast-hour=6"})->forecast_hour, 6);
  EXPECT_EQ(read({"--domain=conus", "--region=california"})->domains, (W{"conus", "california"}));
  EXPECT_EQ(read({"--member=3"})->ensemble->member_index, 3);
  EXPECT_EQ(read({"--out-dir=--date=1"})->out_dir, "--date=1");  // a value given inline is never split
  // A following word that is a known option, whether flag or valued, counts as a missing value.
  // The message then names it plainly, with no joined-form hint.
  EXPECT_EQ(read({"--out-dir", "--date=1"}).error(), "--out-dir requires a value, got the option '--date=1'");
  EXPECT_EQ(read({"--out-dir", "--no-cache"}).error(), "--out-dir requires a value, got the option '--no-cache'");
  EXPECT_EQ(read({"--domain", "--forecast-hour", "6"}).error(),
            "--domain requires a value, got the option '--forecast-hour'");
  // A word that reads as an option is refused naming the option and the joined form, which takes it.
  const std::string joined = "', which reads as an option; give a value that begins with '-' joined to its option: ";
  // A dash-led word that is not a known option gets the hint to join it. "--no-cach" gets the
  // hint, while the known "--no-cache" above does not. Single-dash words and a bare "--" are
  // treated the same way.
  EXPECT_EQ(read({"--domain", "--conus"}).error(),
            "--domain requires a value, got '--conus" + joined + "--domain=--conus");
  EXPECT_EQ(read({"--out-dir", "--no-cach"}).error(),
            "--out-dir requires a value, got '--no-cach" + joined + "--out-dir=--no-cach");
  EXPECT_EQ(read({"--out-dir", "--"}).error(), "--out-dir requires a value, got '--" + joined + "--out-dir=--");
  EXPECT_EQ(read({"--out", "-o", "--date", "20260615"}).error(),
            "--out requires a value, got '-o" + joined + "--out=-o");
  EXPECT_EQ(read({"--stat", "-mean"}).error(), "--stat requires a value, got '-mean" + joined + "--stat=-mean");
  EXPECT_EQ(read({"--out-dir=-o"})->out_dir, "-o");
  EXPECT_EQ(read({"--out-dir=--"})->out_dir, "--");
  EXPECT_EQ(read({"--domain=--conus"})->domain, "--conus");
  EXPECT_EQ(read({"--out-dir", "-5"})->out_dir, "-5");  // a number is a value
  // Five numbers are kept here, so the count of bounds is not checked while reading.
  EXPECT_EQ(read({"--bounds", "-100,-80,30,40,50"})->bounds, (std::vector<double>{-100, -80, 30, 40, 50}));
  // Empty --domain, --region and --derived-recipe are refused while reading. Empty --out-dir and
  // --product pass through to the request's own checks.
  EXPECT_EQ(read({"--domain="}).error(), "--domain must not be empty");
  EXPECT_EQ(read({"--region", " , "}).error(), "--region must not be empty");
  EXPECT_EQ(read({"--derived-recipe="}).error(), "--derived-recipe must not be empty");
  EXPECT_EQ(read({"--out-dir="})->out_dir, "");  // refused by the request's own check: "out_dir must not be empty"
  EXPECT_EQ(read({"--product="})->products, std::vector<std::string>{});  // likewise: "products must not be empty"
  // Beside another --product the empty value is refused with that text, never dropped.
  EXPECT_EQ(read({"--product=", "--product", "2m_temperature"}).error(), "products must not be empty");
  // Whether an empty --product is refused does not depend on which of --product or --products came
  // first.
  EXPECT_EQ(read({"--products", "a", "--product", " , "}).error(), "products must not be empty");
  // Repeated --product options append rather than replace.
  EXPECT_EQ(read({"--product", "a", "--product", "b"})->products, (W{"a", "b"}));
  // A flag with an inline value is refused, with the message showing the bare form.
  EXPECT_EQ(read({"--no-cache=yes"}).error(), "--no-cache takes no value, got '--no-cache=yes'; give --no-cache alone");
  // Option names are matched whole: "--dates" is not taken as --date.
  EXPECT_EQ(read({"--dates=20260615"}).error(), "unknown render-maps option '--dates=20260615'");
  // A whole number with a zero fraction, as a request's "forecast_hour": 6.0.
  EXPECT_EQ(read({"--forecast-hour", "6.0"})->forecast_hour, 6);
  // "18.00" is read as 18, following the same whole-number rule as the JSON reader.
  EXPECT_EQ(read({"--cycle=18.00"})->cycle_utc, 18);
  EXPECT_EQ(read({"--hour", "6.5"}).error(), "--hour takes a whole number of hours from 0, got '6.5'");
  // There are no positional arguments, so a bare word such as a model name is refused.
  EXPECT_EQ(read({"hrrr"}).error(), "unknown render-maps option 'hrrr'");
  // An option at the end of the words gets the shorter message, since there is no next word to
  // quote.
  EXPECT_EQ(read({"--model"}).error(), "--model requires a value");
  EXPECT_EQ(read({"--bounds", "-125.5,-100,30,45"})->bounds, (std::vector<double>{-125.5, -100, 30, 45}));
  // The empty piece between the commas is quoted as ''.
  EXPECT_EQ(read({"--bounds", "1,,2"}).error(),
            "--bounds takes numbers west,east,south,north separated by commas, got ''");
  // When numbers follow as separate words, the refusal joins them with spaces and suggests the
  // comma form.
  EXPECT_EQ(read({"--bounds", "-100", "-94", "33", "37.5"}).error(),
            "--bounds takes numbers west,east,south,north separated by commas, got '-100 -94 33 37.5' (give "
            "--bounds -100,-94,33,37.5)");
  // When an option follows, --bounds keeps its single number without error; the count is left to
  // later checks.
  EXPECT_EQ(read({"--bounds", "-100", "--date", "1"})->bounds, (std::vector<double>{-100}));

  // The selector records whichever of --member and --stat came last, while both values are still
  // stored.
  auto member_then_stat = read({"--member", "3", "--stat", "mean"});
  EXPECT_EQ(member_then_stat->ensemble->selector, "stat");
  EXPECT_EQ(member_then_stat->ensemble->stat, "mean");
  EXPECT_EQ(member_then_stat->ensemble->member_index, 3);
  auto stat_then_member = read({"--stat", "mean", "--member", "3"});
  EXPECT_EQ(stat_then_member->ensemble->selector, "member");
  EXPECT_EQ(stat_then_member->ensemble->stat, "mean");

  // Single-valued options take the last value given, while --product and --products add to one
  // list. --no-cache also leaves use_cache unset.
  auto last_wins = read({"--date", "1", "--date", "2", "--product", "a", "--products", "b,c", "--no-cache"});
  EXPECT_EQ(last_wins->date_yyyymmdd, "2");
  EXPECT_EQ(last_wins->products, (W{"a", "b", "c"}));
  EXPECT_EQ(last_wins->no_cache, true);
  EXPECT_FALSE(last_wins->use_cache);
  // A --product that names nothing is an empty list (refused by the run), not the default product.
  EXPECT_EQ(read({"--product", ""})->products, W{});
  EXPECT_EQ(read({"--product", " , "})->products, W{});
  // Beside another it is refused as it is alone, never dropped.
  EXPECT_EQ(read({"--product", "", "--products", "a"}).error(), "products must not be empty");

  // The JSON text is read by the request reader, so members it does not give stay unset, as in the
  // JSON table.
  auto json = read({"--request-json", R"({"date": "20260615"})"});
  EXPECT_FALSE(json->model);
  EXPECT_EQ(json->date_yyyymmdd, "20260615");
  // The whole request is all the arguments: any beside it is refused by name, never dropped.
  EXPECT_EQ(read({"--model", "gfs", "--request-json", R"({"date": "20260615"})", "--bogus", "--no-cache"}).error(),
            "--request-json gives the whole request, so the arguments beside it would not be read: '--model', "
            "'--bogus', '--no-cache'; give them as members of the request instead");
  // The JSON reader's message is passed on after the prefix "invalid request JSON: ".
  EXPECT_EQ(read({"--request-json", "{"}).error(),
            "invalid request JSON: EOF while parsing an object at line 1 column 1");
  // Given alone with nothing after it, --request-json gets the plain missing-value message.
  EXPECT_EQ(read({"--request-json"}).error(), "--request-json requires a value");
}

}  // namespace

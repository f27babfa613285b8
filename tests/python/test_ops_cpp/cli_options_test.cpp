// The command line's option loop: exact matching, last-wins fields, the accumulated text list,
// flags, and the whole-request options with their messages.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_options.hpp"
#include "velmora_core/json.hpp"

namespace velmora_python::cli {
namespace {

// A request record with one field of every kind the loop fills.
struct TestRequest {
  std::optional<std::string> model;
  // Each field has its own width, so the loop's range check for each integer kind can be tested
  // separately.
  std::optional<std::uint8_t> cycle_utc;
  std::optional<std::uint16_t> forecast_hour;
  std::optional<std::uint32_t> width;
  std::optional<std::uint64_t> sequence_count;
  std::optional<double> lat;
  std::optional<std::vector<double>> bounds;
  // Filled by an HourList option, which expands ranges; point_hours below uses U16List, which
  // keeps order and repeats and takes no ranges.
  std::optional<std::vector<std::uint16_t>> forecast_hours;
  std::optional<std::vector<std::uint16_t>> point_hours;
  // Filled from the accumulated --product/--products list named in kCommand, not through an option
  // entry of its own.
  std::optional<std::vector<std::string>> products;
  std::optional<bool> no_cache;
};

// A small JSON request reader: {"model": text} only, everything else a failure.
tl::expected<TestRequest, std::string> read_test_request(std::string_view text,
                                                         velmora_core::json::UnreadMembers* /*unread*/) {
  // A parse failure becomes its message text; the loop adds its own prefix, as the case at 645
  // shows.
  auto value = velmora_core::json::parse(text);
  if (!value) return tl::unexpected(value.error().to_string());
  TestRequest request;
  // Only a string "model" is read; any other member is ignored rather than refused.
  if (const auto* model = value->find("model"); model && model->as_string()) request.model = *model->as_string();
  return request;
}

// Each entry pairs an exact option name with its kind and target field; the text-list and request
// options use {} because they fill no field directly. --cycle and --cycle-utc share cycle_utc, so
// whichever comes last wins (test at 591).
const std::array<CliOption<TestRequest>, 15> kOptions = {{
    {"--model", OptionKind::Text, &TestRequest::model},
    {"--cycle", OptionKind::U8, &TestRequest::cycle_utc},
    {"--cycle-utc", OptionKind::U8, &TestRequest::cycle_utc},
    {"--forecast-hour", OptionKind::U16, &TestRequest::forecast_hour},
    {"--width", OptionKind::U32, &TestRequest::width},
    {"--sequence-count", OptionKind::U64, &TestRequest::sequence_count},
    {"--lat", OptionKind::F64, &TestRequest::lat},
    {"--bounds", OptionKind::FloatList, &TestRequest::bounds},
    {"--hours", OptionKind::HourList, &TestRequest::forecast_hours},
    {"--fhours", OptionKind::U16List, &TestRequest::point_hours},
    {"--product", OptionKind::TextList, {}},
    {"--products", OptionKind::TextList, {}},
    {"--no-cache", OptionKind::Flag, &TestRequest::no_cache},
    {"--request", OptionKind::RequestFile, {}},
    {"--request-json", OptionKind::RequestJson, {}},
}};

// "test-command" is the name quoted in unknown-option messages; products receives the accumulated
// text list; read_test_request reads the text of --request and --request-json.
const CommandOptions<TestRequest> kCommand{"test-command", kOptions, &TestRequest::products, &read_test_request};

tl::expected<TestRequest, std::string> read(std::vector<std::string> args) { return read_cli_options(kCommand, args); }

TEST(CliOptions, NoArgumentsLeaveEveryFieldAbsent) {
  auto request = read({});
  ASSERT_TRUE(request);
  EXPECT_FALSE(request->model || request->cycle_utc || request->products || request->no_cache || request->bounds);
}

// A leading '+' is accepted, 0 is a valid width, "0-2,6" expands to 0,1,2,6, and --fhours keeps
// "3,1,3" as given.
TEST(CliOptions, EveryKindFillsItsField) {
  auto request =
      read({"--model", "gfs", "--cycle", "+6", "--forecast-hour", "12", "--width", "0", "--sequence-count", "8",
            "--lat", "-1e1", "--bounds", "1,2,3", "--hours", "0-2,6", "--fhours", "3,1,3", "--no-cache"});
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->model, "gfs");
  EXPECT_EQ(request->cycle_utc, 6);
  EXPECT_EQ(request->forecast_hour, 12);
  EXPECT_EQ(request->width, 0u);
  EXPECT_EQ(request->sequence_count, 8u);
  EXPECT_EQ(request->lat, -10.0);
  EXPECT_EQ(request->bounds, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(request->forecast_hours, (std::vector<std::uint16_t>{0, 1, 2, 6}));
  EXPECT_EQ(request->point_hours, (std::vector<std::uint16_t>{3, 1, 3}));
  EXPECT_EQ(request->no_cache, true);
  EXPECT_FALSE(request->products);  // an empty accumulated list leaves the field absent
}

// "--name=value" reads as "--name" "value" for every option that takes a value; the value is all
// after the first '=' and may begin with '-'; an option's value is never split.
TEST(CliOptions, EveryKindTakesItsValueAfterAnEqualsSign) {
  auto request =
      read({"--model=gfs", "--cycle=+6", "--forecast-hour=12", "--width=0", "--sequence-count=8", "--lat=-1e1",
            "--bounds=-100,-94,33,37.5", "--hours=0-2,6", "--fhours=3,1,3", "--product=a,b", "--products=c"});
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->model, "gfs");
  EXPECT_EQ(request->cycle_utc, 6);
  EXPECT_EQ(request->forecast_hour, 12);
  EXPECT_EQ(request->width, 0u);
  EXPECT_EQ(request->sequence_count, 8u);
  EXPECT_EQ(request->lat, -10.0);
  EXPECT_EQ(request->bounds, (std::vector<double>{-100, -94, 33, 37.5}));
  EXPECT_EQ(request->forecast_hours, (std::vector<std::uint16_t>{0, 1, 2, 6}));
  EXPECT_EQ(request->point_hours, (std::vector<std::uint16_t>{3, 1, 3}));
  EXPECT_EQ(request->products, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(read({"--model=a=b"})->model, "a=b");                      // split at the first '='
  EXPECT_EQ(read({"--model="}).error(), "--model must not be empty");  // an empty value
  EXPECT_EQ(read({"--model=--cycle=3"})->model, "--cycle=3");          // a value given inline stays whole
  EXPECT_FALSE(read({"--model=--cycle=3"})->cycle_utc);
  // An option where the value belongs leaves the option before it without one.
  EXPECT_EQ(read({"--model", "--cycle=3"}).error(), "--model requires a value, got the option '--cycle=3'");
  EXPECT_EQ(read({"--model", "--no-cache"}).error(), "--model requires a value, got the option '--no-cache'");
  EXPECT_EQ(read({"--bounds", "--hours", "1"}).error(), "--bounds requires a value, got the option '--hours'");
  // So does any other word that reads as an option; joined to its option it is the value.
  const auto looks_like_option = [](std::string_view option, std::string_view word) {
    return std::string(option) + " requires a value, got '" + std::string(word) +
           "', which reads as an option; give a value that begins with '-' joined to its option: " +
           std::string(option) + "=" + std::string(word);
  };
  EXPECT_EQ(read({"--model", "--x=3"}).error(), looks_like_option("--model", "--x=3"));
  // A bare "--" counts as an option word too, not as a value.
  EXPECT_EQ(read({"--model", "--"}).error(), looks_like_option("--model", "--"));
  EXPECT_EQ(read({"--model", "-o", "--cycle", "3"}).error(), looks_like_option("--model", "-o"));
  EXPECT_EQ(read({"--cycle", "3", "--product", "-x"}).error(), looks_like_option("--product", "-x"));
  // Here the first piece "-x" is not a number, so the whole word reads as an option; compare the
  // next case, whose first piece is -100.
  EXPECT_EQ(read({"--bounds", "-x,-94,33,37.5"}).error(), looks_like_option("--bounds", "-x,-94,33,37.5"));
  // A list that begins with a number is the list's, whose reader names its bad piece.
  EXPECT_EQ(read({"--bounds", "-100,west,30,40"}).error(),
            "--bounds takes numbers west,east,south,north separated by commas, got 'west'");
  EXPECT_EQ(read({"--model=-o"})->model, "-o");
  EXPECT_EQ(read({"--product=--x"})->products, std::vector<std::string>{"--x"});
  // Negative numbers and lists of numbers are values, read (or refused) by their option.
  EXPECT_EQ(read({"--lat", "-35.5"})->lat, -35.5);
  EXPECT_EQ(read({"--bounds", "-100,-94,33,37.5"})->bounds, (std::vector<double>{-100, -94, 33, 37.5}));
  // "-5" reads as a number, so a text option takes it as its value.
  EXPECT_EQ(read({"--model", "-5"})->model, "-5");
  // The number is accepted as a value but refused by --cycle's own range check.
  EXPECT_EQ(read({"--cycle", "-3"}).error(), "--cycle takes an hour 0-23, got '-3'");
  // The empty inline value is refused; the following "1" is never taken as --hours' value.
  EXPECT_EQ(read({"--hours=", "1"}).error(), "--hours must not be empty");
  // The '=' inside the JSON is part of the value, since only the first '=' splits the option word.
  EXPECT_EQ(read({"--request-json={\"model\": \"x=y\"}"})->model, "x=y");
}

// A whole-number option takes a whole number written with a zero fraction, as a request's
// whole-number member does; any other fraction is refused as before.
TEST(CliOptions, WholeNumbersWithAZeroFraction) {
  // Whole numbers may carry a leading '+' and a zero fraction, and list pieces may have spaces
  // around them, as in "3.0, 1".
  auto request = read({"--cycle", "18.0", "--forecast-hour", "6.00", "--width=800.0", "--sequence-count", "+8.0",
                       "--hours", "0.0-2.0,6.0", "--fhours", "3.0, 1"});
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->cycle_utc, 18);
  EXPECT_EQ(request->forecast_hour, 6);
  EXPECT_EQ(request->width, 800u);
  EXPECT_EQ(request->sequence_count, 8u);
  EXPECT_EQ(request->forecast_hours, (std::vector<std::uint16_t>{0, 1, 2, 6}));
  EXPECT_EQ(request->point_hours, (std::vector<std::uint16_t>{3, 1}));
  // A fraction needs digits on both sides of the point and no exponent; 65536.0 is whole but above
  // the u16 limit, so that message also names the upper bound.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--forecast-hour", "6.5"}, "--forecast-hour takes a whole number of hours from 0, got '6.5'"},
      {{"--forecast-hour", "6."}, "--forecast-hour takes a whole number of hours from 0, got '6.'"},
      {{"--forecast-hour", ".0"}, "--forecast-hour takes a whole number of hours from 0, got '.0'"},
      {{"--forecast-hour", "6.0e0"}, "--forecast-hour takes a whole number of hours from 0, got '6.0e0'"},
      {{"--forecast-hour", "65536.0"}, "--forecast-hour takes a whole number of hours from 0 to 65535, got '65536.0'"},
      {{"--cycle", "24.0"}, "--cycle takes an hour 0-23, got '24.0'"},
      {{"--hours", "1.5"},
       "--hours takes whole numbers of hours from 0 and ranges such as 0-6, separated by commas, got '1.5'"},
  };
  for (const auto& [args, error] : refused) {
    auto failed = read(args);
    ASSERT_FALSE(failed) << args.back();
    EXPECT_EQ(failed.error(), error);
  }
}

// A negative zero is 0 for a whole-number option, as for a request's whole-number member.
TEST(CliOptions, ANegativeZeroIsZero) {
  // "-0", "-0.0" and "-0.00" all read as 0, in scalar options and inside both kinds of hour list.
  auto request = read({"--cycle", "-0", "--forecast-hour=-0.0", "--width", "800", "--sequence-count", "-0.00",
                       "--hours", "-0, 2", "--fhours", "-0.0,1"});
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->cycle_utc, 0);
  EXPECT_EQ(request->forecast_hour, 0);
  EXPECT_EQ(request->sequence_count, 0u);
  EXPECT_EQ(request->forecast_hours, (std::vector<std::uint16_t>{0, 2}));
  EXPECT_EQ(request->point_hours, (std::vector<std::uint16_t>{0, 1}));
  // Only a zero may carry '-': -0.5, -1.0 and the exponent form -0e0 are refused, and so are -6
  // and -1-2 in an hour list.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--forecast-hour", "-0.5"}, "--forecast-hour takes a whole number of hours from 0, got '-0.5'"},
      {{"--forecast-hour", "-1.0"}, "--forecast-hour takes a whole number of hours from 0, got '-1.0'"},
      {{"--forecast-hour", "-0e0"}, "--forecast-hour takes a whole number of hours from 0, got '-0e0'"},
      {{"--hours", "-6"},
       "--hours takes whole numbers of hours from 0 and ranges such as 0-6, separated by commas, got '-6'"},
      {{"--hours", "-1-2"},
       "--hours takes whole numbers of hours from 0 and ranges such as 0-6, separated by commas, got '-1-2'"},
  };
  for (const auto& [args, error] : refused) {
    auto failed = read(args);
    ASSERT_FALSE(failed) << args.back();
    EXPECT_EQ(failed.error(), error);
  }
}

TEST(CliOptions, LastFieldWinsAndListsAccumulate) {
  // Scalars keep their last value, text lists collect across --product and --products and split on
  // commas, and an hour list given twice keeps only the last.
  auto request = read({"--cycle", "1", "--cycle-utc", "2", "--product", "a", "--products", "b,c", "--hours", "1",
                       "--hours", "2-3", "--model", "gfs", "--model=-cycle"});
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->cycle_utc, 2);
  EXPECT_EQ(request->products, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(request->forecast_hours, (std::vector<std::uint16_t>{2, 3}));  // the second list replaces the first
  EXPECT_EQ(request->model, "-cycle");  // a value given joined is taken whatever it looks like
}

// A command that keeps an empty list: a list option given only empty values is an empty list
// (the command refuses it); not given, the field stays absent.
TEST(CliOptions, AnEmptyListIsKeptWhenTheCommandAsks) {
  // A copy of kCommand, so setting keep_empty_list here does not change the other tests.
  CommandOptions<TestRequest> keeping = kCommand;
  keeping.keep_empty_list = true;
  const auto read_keeping = [&](std::vector<std::string> args) { return read_cli_options(keeping, args); };
  // Pieces are trimmed and empty ones dropped, so "" and " , " both leave an empty list instead of
  // a refusal.
  EXPECT_EQ(read_keeping({"--product", ""})->products, std::vector<std::string>{});
  EXPECT_EQ(read_keeping({"--products", " , "})->products, std::vector<std::string>{});
  // An empty value beside others empties the list: refused as the empty value alone, never dropped.
  EXPECT_EQ(read_keeping({"--product", "", "--product", "a"})->products, std::vector<std::string>{});
  EXPECT_EQ(read_keeping({"--product=a", "--product="})->products, std::vector<std::string>{});
  EXPECT_EQ(read_keeping({"--product", "a", "--products", "b"})->products, (std::vector<std::string>{"a", "b"}));
  // A list option never given stays absent even when empty lists are kept.
  EXPECT_FALSE(read_keeping({"--model", "x"})->products);
  // Without it, a list option that names nothing is refused naming the option.
  EXPECT_EQ(read({"--product", ""}).error(), "--product must not be empty");
  EXPECT_EQ(read({"--products", " , "}).error(), "--products must not be empty");
  EXPECT_EQ(read({"--hours", ","}).error(), "--hours must not be empty");
  // U16List reports the empty piece itself rather than "must not be empty" as the other list kinds
  // do.
  EXPECT_EQ(read({"--fhours="}).error(), "--fhours takes whole numbers of hours from 0 separated by commas, got ''");
  EXPECT_EQ(read({"--product", "a", "--product", ""}).error(), "--product must not be empty");
}

// Each case must fail with exactly this message; the first argument names the case in the failure
// output.
TEST(CliOptions, FailuresTable) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--mdoel", "x"}, "unknown test-command option '--mdoel'"},
      {{"--mdoel=gfs"}, "unknown test-command option '--mdoel=gfs'"},
      {{"--no-cache=true"}, "--no-cache takes no value, got '--no-cache=true'; give --no-cache alone"},
      {{"--no-cache="}, "--no-cache takes no value, got '--no-cache='; give --no-cache alone"},
      {{"-model=gfs"}, "unknown test-command option '-model=gfs'"},
      {{"--model=gfs", "--request-json", "{}"},
       "--request-json gives the whole request, so the arguments beside it would not be read: '--model'; give them "
       "as members of the request instead"},
      {{"--request-json={}", "--cycle=3"},
       "--request-json gives the whole request, so the arguments beside it would not be read: '--cycle'; give them "
       "as members of the request instead"},
      {{"--Model", "x"}, "unknown test-command option '--Model'"},  // matched case-sensitively
      {{"gfs"}, "unknown test-command option 'gfs'"},
      {{"--model"}, "--model requires a value"},
      {{"--cycle", "256"}, "--cycle takes an hour 0-23, got '256'"},
      {{"--bounds", "1,2,"}, "--bounds takes numbers west,east,south,north separated by commas, got ''"},
      {{"--hours", "5-3"}, "invalid --hours range '5-3': start is after end"},
      {{"--unknown", "--request-json", "{}"}, "unknown test-command option '--unknown'"},  // the first failure ends it
      {{"--request-json", "{"}, "invalid request JSON: EOF while parsing an object at line 1 column 1"},
      {{"--request", "/nonexistent/velmora/request.json"},
       "failed to read request file '/nonexistent/velmora/request.json': No such file or directory"},
  };
  for (const auto& c : cases) {
    auto request = read(c.args);
    ASSERT_FALSE(request) << c.args.front();
    EXPECT_EQ(request.error(), c.error) << c.args.front();
  }
}

// Each test gets a directory named after the process id, which TearDown removes with everything in
// it.
class RequestFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("velmora_cli_options_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    // Binary mode writes the bytes exactly as given, so the byte-order mark and the lone Latin-1
    // byte reach the file unchanged.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::filesystem::path dir_;
};

TEST_F(RequestFile, WholeRequestIsAllTheArguments) {
  const std::string path = write("request.json", R"({"model": "nam"})");
  auto request = read({"--request", path});
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->model, "nam");

  // Arguments beside it, before or after, are refused by name (an option's value left out).
  auto beside = read({"--model", "gfs", "--product", "a", "--no-cache", "--request", path, "--unknown-after", "x"});
  ASSERT_FALSE(beside);
  EXPECT_EQ(beside.error(),
            "--request gives the whole request, so the arguments beside it would not be read: '--model', '--product', "
            "'--no-cache', '--unknown-after', 'x'; give them as members of the request instead");
}

TEST_F(RequestFile, ByteOrderMarkIsReadPast) {
  // The file begins with the UTF-8 byte-order mark, which has to be skipped before the JSON is
  // parsed.
  const std::string path = write("bom.json", "\xEF\xBB\xBF{\"model\": \"nam\"}");
  auto request = read({"--request", path});
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->model, "nam");
}

TEST_F(RequestFile, UnreadableOrInvalidFiles) {
  const std::string broken = write("broken.json", "{\"model\": ");
  auto invalid = read({"--request", broken});
  ASSERT_FALSE(invalid);
  // Messages about a file name that file, unlike the inline form at 645.
  EXPECT_EQ(invalid.error(), "invalid request JSON in '" + broken + "': EOF while parsing a value at line 1 column 10");

  // A lone 0xe9 byte is not valid UTF-8, so the file is refused while reading, before any JSON
  // parsing.
  const std::string latin1 = write("latin1.json", "{\"model\": \"\xe9\"}");
  auto not_utf8 = read({"--request", latin1});
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error(), "failed to read request file '" + latin1 + "': stream did not contain valid UTF-8");

  // Passing a directory fails at the read with the system's reason, not as invalid JSON.
  auto folder = read({"--request", dir_.string()});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "failed to read request file '" + dir_.string() + "': Is a directory");
}

TEST_F(RequestFile, InlineRequest) {
  auto request = read({"--request-json", R"({"model": "rap"})"});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->model, "rap");
  // Members the request JSON does not give stay absent; an inline request fills nothing from
  // defaults.
  EXPECT_FALSE(request->cycle_utc);
  EXPECT_EQ(read({"--cycle", "3", "--request-json", R"({"model": "rap"})"}).error(),
            "--request-json gives the whole request, so the arguments beside it would not be read: '--cycle'; give "
            "them as members of the request instead");
}

}  // namespace
}  // namespace velmora_python::cli

// Lane failure texts, the heavy-cell limit and its refusal, and the HRRR run resolution.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "velmora_models/model_error.hpp"
#include "velmora_pipeline/lanes.hpp"

namespace {

using namespace velmora_pipeline;

// Sets a variable for the lifetime of the guard (unset when value is null).
class EnvGuard {
 public:
  // The third argument to setenv is 1, so an existing value is overwritten. A null value removes
  // the variable, which lets a case see the built-in default.
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // The destructor always unsets the name and never restores an earlier value. Two guards on the
  // same name in one scope both unset it on exit, which is harmless.
  ~EnvGuard() { ::unsetenv(name_); }

 private:
  // Only the caller's pointer is kept, so the name must outlive the guard; the string literals
  // used here do.
  const char* name_;
};

// lane_error takes either a plain text or a PipelineError and puts "<lane> lane failed: " in front
// of it. With a text cause the error kind is Other.
TEST(LaneTexts, LaneErrorNamesTheLane) {
  const PipelineError e = lane_error("windowed", "disk full");
  EXPECT_EQ(e.kind(), PipelineErrorKind::Other);
  EXPECT_EQ(to_string(e), "windowed lane failed: disk full");
  EXPECT_EQ(to_string(lane_error("derived", PipelineError::other("no pair"))), "derived lane failed: no pair");
}

// panic_message turns a captured exception into text. A thrown std::string, a const char* or a
// std::exception yields its own text. Any other thrown type, such as an int, and a null
// exception_ptr both yield "unknown panic".
TEST(LaneTexts, PanicMessages) {
  struct Case {
    std::exception_ptr payload;
    const char* text;
  };
  const Case cases[] = {
      {std::make_exception_ptr(std::string("formatted 42")), "formatted 42"},
      {std::make_exception_ptr(static_cast<const char*>("constant text")), "constant text"},
      {std::make_exception_ptr(std::runtime_error("runtime text")), "runtime text"},
      {std::make_exception_ptr(7), "unknown panic"},
      {std::exception_ptr(), "unknown panic"},
  };
  for (const Case& c : cases) EXPECT_EQ(panic_message(c.payload), c.text);
  // lane_panicked uses the same panic_message text after "<lane> lane panicked: ".
  EXPECT_EQ(to_string(lane_panicked("direct", std::make_exception_ptr(std::string("x")))), "direct lane panicked: x");
}

// run_lane handles three outcomes. A returned value passes through, a returned error is wrapped by
// lane_error, and a thrown exception is caught and wrapped by lane_panicked. The caller therefore
// always gets one expected type and never an exception.
TEST(LaneTexts, RunLaneGivesReportErrorOrPanic) {
  using Result = tl::expected<int, PipelineError>;
  EXPECT_EQ(*run_lane("direct", [] { return Result(5); }), 5);
  const auto failed = run_lane("derived", [] { return Result(tl::make_unexpected(PipelineError::other("bad"))); });
  EXPECT_EQ(to_string(failed.error()), "derived lane failed: bad");
  // The return type is spelled out because a lambda whose body only throws would otherwise deduce
  // void, and run_lane needs the expected type.
  const auto panicked = run_lane("windowed", []() -> Result { throw std::runtime_error("boom"); });
  EXPECT_EQ(to_string(panicked.error()), "windowed lane panicked: boom");
}

// heavy_domain_cell_limit reads VELMORA_MAX_HEAVY_CELLS on each call. The table shows what is
// accepted: surrounding whitespace is trimmed and one leading '+' is allowed. A value that is
// empty, zero, negative, in exponent form, only a sign, doubly signed, one past
// 18446744073709551615, or followed by a stray byte falls back to 1500000.
TEST(HeavyCellLimit, ParseTable) {
  struct Case {
    const char* value;  // nullptr: unset
    std::uint64_t limit;
  };
  const Case cases[] = {
      {nullptr, 1500000},
      {"+2000000", 2000000},
      {"2000000", 2000000},
      {" 2000000", 2000000},  // trimmed, as every setting is
      {"2000000 ", 2000000},
      {"2e6", 1500000},
      {"-5", 1500000},
      {"0", 1500000},
      {"+", 1500000},
      {"-", 1500000},
      {"", 1500000},
      {"++7", 1500000},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 1500000},
      {"1\xff", 1500000},
      {"7", 7},
  };
  for (const Case& c : cases) {
    // The guard is built inside the loop, so each case sets its own value and the variable is
    // unset again before the next case.
    EnvGuard env("VELMORA_MAX_HEAVY_CELLS", c.value);
    // The streamed text names the failing case, with "(unset)" for the null one.
    EXPECT_EQ(heavy_domain_cell_limit(), c.limit) << (c.value ? c.value : "(unset)");
  }
}

// The comparison is strictly "more than": at a limit of 1000, 1000 cells pass and 1001 are
// refused. The 40 levels are not multiplied in, since 1000 cells × 40 levels still passes.
TEST(HeavyCellLimit, RefusalAboveTheLimitOnly) {
  EnvGuard env("VELMORA_MAX_HEAVY_CELLS", "1000");
  EXPECT_TRUE(check_heavy_domain_cells(1000, 40, "conus", false));
  const auto refused = check_heavy_domain_cells(1001, 40, "conus", false);
  ASSERT_FALSE(refused);
  // The refusal text gives cells, levels, domain and limit, and it names both the environment
  // variable and the command-line flag that lifts the check.
  EXPECT_EQ(to_string(refused.error()),
            "Refusing heavy ECAPE/severe compute on 1001 cells \u00d7 40 levels for domain conus: more than the "
            "limit of 1000 cells (VELMORA_MAX_HEAVY_CELLS). Use a smaller region or pass "
            "--allow-large-heavy-domain.");
  // With the allow flag set, even the largest 64-bit count passes.
  EXPECT_TRUE(check_heavy_domain_cells(~0ull, 40, "conus", true)) << "allowed: any size";
  // This second guard unsets the variable for the rest of the test, so the 1500000 default
  // applies: exactly 1500000 cells pass and one more is refused.
  EnvGuard unset("VELMORA_MAX_HEAVY_CELLS", nullptr);
  EXPECT_TRUE(check_heavy_domain_cells(1500000, 1, "d", false));
  EXPECT_FALSE(check_heavy_domain_cells(1500001, 1, "d", false));
}

// Given a named hour, resolve_hrrr_run builds the run from the date, the hour and the given
// source, with the model fixed to Hrrr.
TEST(HrrrRun, NamedCycleOrLatestRunDiscovery) {
  const auto named = resolve_hrrr_run("20240601", 12, 6, velmora_core::SourceId::Google);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->model, velmora_core::ModelId::Hrrr);
  EXPECT_EQ(named->cycle.date_yyyymmdd(), "20240601");
  EXPECT_EQ(named->cycle.hour_utc(), 12);
  EXPECT_EQ(named->source, velmora_core::SourceId::Google);

  // The date is checked as a calendar day, so February 30 is rejected even though it has the
  // YYYYMMDD shape. The error has kind Core.
  const auto bad_date = resolve_hrrr_run("20240230", 12, 6, velmora_core::SourceId::Aws);
  ASSERT_FALSE(bad_date);
  EXPECT_EQ(bad_date.error().kind(), PipelineErrorKind::Core);
  EXPECT_EQ(to_string(bad_date.error()), "invalid cycle date '20240230', expected YYYYMMDD");
  // Valid hours are 0..23, so 24 is rejected with its own text.
  const auto bad_hour = resolve_hrrr_run("20240601", 24, 6, velmora_core::SourceId::Aws);
  EXPECT_EQ(to_string(bad_hour.error()), "invalid cycle hour 24, expected 0..23");

  // Without a cycle, discovery answers; ecmwf is no hrrr source, so nothing is probed.
  const auto none = resolve_hrrr_run("20240601", std::nullopt, 6, velmora_core::SourceId::Ecmwf);
  // A discovery failure is passed through with kind Model and the same text that
  // ModelError::no_available_run gives for Hrrr.
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), PipelineErrorKind::Model);
  EXPECT_EQ(to_string(none.error()),
            velmora_models::to_string(velmora_models::ModelError::no_available_run(velmora_core::ModelId::Hrrr)));
}

}  // namespace

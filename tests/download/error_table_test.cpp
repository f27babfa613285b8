// The download library's message tables: every variant of every table has its text (a table that
// forgot one would not compile; these cases pin the words), and every variant has its name.
#include <gtest/gtest.h>

#include <iterator>

#include "trevan_core/error.hpp"
#include "velmora_io/fetch_error.hpp"

using namespace trevan_core;

namespace {

// Each row pairs one CalvaneError with its full to_string text; every HTTP row is built through
// CalvaneError::http and starts with "HTTP error: ", followed by the http_problem text, which in
// turn holds the exchange or body fault text.
TEST(DownloadErrors, EveryCalvaneMessage) {
  struct Case {
    CalvaneError error;
    const char* text;
  };
  const std::string u = "http://h/x";
  // With its last field true, RequestFailed inserts "probable NOMADS rate-limit response for
  // <url>: " before the transport text, so the URL appears twice; ContentRangeMismatch prints
  // (none) in place of a quoted header when it holds std::nullopt.
  const Case cases[] = {
      {calvane_error::GribParse{"bad"}, "GRIB2 parse error: bad"},
      {calvane_error::GribUnpack{"bad"}, "GRIB2 unpack error: bad"},
      {calvane_error::UnsupportedTemplate{40, "jpeg"}, "Unsupported template 40: jpeg"},
      {calvane_error::HttpStatus{503, "busy"}, "HTTP status 503: busy"},
      {calvane_error::Io{"gone"}, "IO error: gone"},
      {calvane_error::ModelNotFound{"x"}, "Model not found: x"},
      {calvane_error::NoData{"x"}, "No data: x"},
      {calvane_error::InvalidArgument{"x"}, "Invalid argument: x"},
      {CalvaneError::http(http_problem::RequestFailed{u, exchange_fault::Transport{"Timeout was reached"}, false}),
       "HTTP error: HTTP request failed for http://h/x: Timeout was reached"},
      {CalvaneError::http(http_problem::RequestFailed{u, exchange_fault::Status{404}, false}),
       "HTTP error: HTTP request failed for http://h/x: status code 404"},
      {CalvaneError::http(http_problem::RequestFailed{u, exchange_fault::NoHandle{}, false}),
       "HTTP error: HTTP request failed for http://h/x: could not create an HTTP handle"},
      {CalvaneError::http(http_problem::RequestFailed{u, exchange_fault::Transport{"missing a location header"}, true}),
       "HTTP error: HTTP request failed for http://h/x: probable NOMADS rate-limit response for http://h/x: "
       "missing a location header"},
      {CalvaneError::http(http_problem::ReadFailed{u, body_fault::Transport{"Failure when receiving data"}}),
       "HTTP error: failed to read http://h/x: Failure when receiving data"},
      {CalvaneError::http(http_problem::ReadFailed{u, body_fault::OverLimit{10}}),
       "HTTP error: failed to read http://h/x: body is larger than the limit of 10 bytes"},
      {CalvaneError::http(http_problem::ReadFailed{u, body_fault::OutOfMemory{}}),
       "HTTP error: failed to read http://h/x: out of memory while reading the body"},
      {CalvaneError::http(http_problem::ReadFailed{u, body_fault::RangedLength{3, 10}}),
       "HTTP error: failed to read http://h/x: ranged body has 3 bytes, expected 10"},
      {CalvaneError::http(http_problem::TooManyRedirects{u}),
       "HTTP error: too many redirects while requesting http://h/x"},
      {CalvaneError::http(http_problem::MissingLocation{u, "302 Found"}),
       "HTTP error: redirect response missing Location header for http://h/x (status 302 Found)"},
      {CalvaneError::http(http_problem::SourceWithoutScheme{"h/x"}),
       "HTTP error: redirect source URL h/x is missing a scheme"},
      {CalvaneError::http(http_problem::SourceWithoutAuthority{"http:///x"}),
       "HTTP error: redirect source URL http:///x is missing an authority"},
      {CalvaneError::http(http_problem::SourceUnparsable{"http://[/x", "Bad IPv6 address"}),
       "HTTP error: failed to parse redirect source URL http://[/x: Bad IPv6 address"},
      {CalvaneError::http(http_problem::UnexpectedStatus{"204 No Content", "bytes=0-9", u}),
       "HTTP error: unexpected status 204 No Content for bytes=0-9 of http://h/x"},
      {CalvaneError::http(http_problem::ContentRangeMismatch{u, std::string("bytes 0-1/5"), "bytes=0-9"}),
       "HTTP error: ranged response for http://h/x has Content-Range 'bytes 0-1/5' instead of bytes=0-9"},
      {CalvaneError::http(http_problem::ContentRangeMismatch{u, std::nullopt, "bytes=0-9"}),
       "HTTP error: ranged response for http://h/x has Content-Range (none) instead of bytes=0-9"},
      {CalvaneError::http(http_problem::ClaimedSizeTooLarge{u, "99", 10}),
       "HTTP error: claimed size of http://h/x is 99 bytes (Content-Range total), above the limit of 10 bytes"},
      {CalvaneError::http(http_problem::WholeSizeMismatch{u, 5, 6}),
       "HTTP error: parallel whole-file download for http://h/x returned 5 bytes, expected 6"},
      {CalvaneError::http(http_problem::WorkerPanicked{velmora_core::io_pool::Fault{"boom"}}),
       "HTTP error: worker panicked: boom"},
  };
  // EXPECT_EQ rather than ASSERT_EQ, so a wrong row is reported and the remaining rows are still
  // checked.
  for (const auto& c : cases) EXPECT_EQ(to_string(c.error), c.text);
}

// variant_name returns each variant's identifier spelled as a C string, for the trevan_core kind
// enums and for velmora_io's FetchProblemKind.
TEST(DownloadErrors, EveryVariantHasItsName) {
  EXPECT_STREQ(variant_name(CalvaneErrorKind::GribParse), "GribParse");
  EXPECT_STREQ(variant_name(CalvaneErrorKind::InvalidArgument), "InvalidArgument");
  EXPECT_STREQ(variant_name(HttpProblemKind::RequestFailed), "RequestFailed");
  EXPECT_STREQ(variant_name(HttpProblemKind::WorkerPanicked), "WorkerPanicked");
  EXPECT_STREQ(variant_name(ExchangeFaultKind::Status), "Status");
  EXPECT_STREQ(variant_name(BodyFaultKind::RangedLength), "RangedLength");
  // Qualified, because velmora_io has its own variant_name for FetchProblemKind.
  EXPECT_STREQ(velmora_io::variant_name(velmora_io::FetchProblemKind::ProbePanicked), "ProbePanicked");
  EXPECT_STREQ(velmora_io::variant_name(velmora_io::FetchProblemKind::LockNotRegular), "LockNotRegular");
  EXPECT_STREQ(velmora_io::variant_name(velmora_io::FetchProblemKind::ArchiveNotDownloaded), "ArchiveNotDownloaded");
  // The kind is the variant's position.
  const CalvaneError e = calvane_error::Io{"x"};
  // An error built from calvane_error::Io reports CalvaneErrorKind::Io as its kind.
  EXPECT_EQ(e.kind(), CalvaneErrorKind::Io);
  // get<T>() gives a pointer to the held alternative, or null when another alternative is held, as
  // the next line checks for Http.
  ASSERT_NE(e.get<calvane_error::Io>(), nullptr);
  EXPECT_EQ(e.get<calvane_error::Http>(), nullptr);
}

// Each fetch problem is checked three ways: its text, the IoErrorKind that to_io_error wraps it
// in, and that the wrapped error's message is that same text.
TEST(DownloadErrors, EveryFetchMessageAndItsCarrier) {
  namespace fp = velmora_io::fetch_problem;
  using velmora_core::ModelId;
  using velmora_core::SourceId;
  using velmora_io::IoErrorKind;
  struct Case {
    velmora_io::FetchProblem problem;
    IoErrorKind carrier;
    const char* text;
  };
  // AllSourcesFailed joins "source: message" pairs with " | " and pads the forecast hour to three
  // digits (6 gives f006, 120 gives f120); with no sources it reads "no source was tried"; the
  // lock problems are carried as Cache, the rest as Download.
  const Case cases[] = {
      {fp::AllSourcesFailed{ModelId::Hrrr, 6, {{SourceId::Aws, "HTTP error: a"}, {SourceId::Nomads, "b"}}},
       IoErrorKind::Download, "all sources failed for hrrr f006: aws: HTTP error: a | nomads: b"},
      {fp::AllSourcesFailed{ModelId::Hrrr, 120, {}}, IoErrorKind::Download,
       "all sources failed for hrrr f120: no source was tried"},
      {fp::NotGrib{"http://h/x"}, IoErrorKind::Download,
       "response for 'http://h/x' is not GRIB data: it does not begin with 'GRIB' and end with '7777'"},
      {fp::FetchLockTimedOut{"/c/fetch.grib2.lock"}, IoErrorKind::Cache,
       "timed out waiting for fetch cache lock /c/fetch.grib2.lock"},
      {fp::RawFetchLockTimedOut{"/c/fetch.grib2.lock"}, IoErrorKind::Cache,
       "timed out waiting for raw fetch cache lock /c/fetch.grib2.lock"},
      {fp::ProbePanicked{velmora_core::io_pool::Fault{"boom"}}, IoErrorKind::Download, "worker panicked: boom"},
      {fp::LockNotRegular{"/c/fetch.grib2.lock"}, IoErrorKind::Cache,
       "cache lock '/c/fetch.grib2.lock' is not a regular file; remove it or use another cache_dir"},
      {fp::ArchiveNotDownloaded{"earth2-archive://aifs/x", SourceId::Earth2Archive}, IoErrorKind::Download,
       "'earth2-archive://aifs/x' is a local archive, not a download: name the source 'earth2-archive' (with its "
       "archive folder set) to read it"},
  };
  // Ties the table's length to kFetchProblemKindCount: AllSourcesFailed fills two rows, so a
  // variant added without a row, or a row without a variant, stops the build.
  static_assert(std::size(cases) == velmora_io::kFetchProblemKindCount + 1, "a row per variant (two for the first)");
  for (const auto& c : cases) {
    EXPECT_EQ(velmora_io::to_string(c.problem), c.text);
    const auto io = velmora_io::to_io_error(c.problem);
    EXPECT_EQ(io.kind(), c.carrier) << c.text;
    // message() returns a pointer; asserting it is non-null first makes a missing message a
    // failure instead of a crash on the next line.
    ASSERT_NE(io.message(), nullptr);
    EXPECT_EQ(*io.message(), c.text);
  }
}

}  // namespace

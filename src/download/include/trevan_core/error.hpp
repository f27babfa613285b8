#pragma once
// The download library's errors, in the core error's shape (velmora_core/error.hpp): each a
// VariantError with one payload record per variant, the variants in enum order, and every
// message in one table (error.cpp) beside a check that it covers every kind.
//
// - ExchangeFault: why one HTTP exchange gave no answer (the transport's failure).
// - BodyFault: why an answer's body could not be read whole.
// - HttpProblem: what went wrong in a download or a redirect (CalvaneError's Http variant).
// - CalvaneError: the library's error.
// Texts that come from libcurl are carried as they are, in a text variant.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "velmora_core/error_kit.hpp"
#include "velmora_core/io_pool.hpp"

namespace trevan_core {

// ---- One exchange -------------------------------------------------------------------------

enum class ExchangeFaultKind : std::uint8_t {
  Transport = 0,  // libcurl's message, passed through
  NoHandle = 1,   // "could not create an HTTP handle"
  Status = 2,     // "status code {status}"
};

// A message of libcurl, passed through as it is.
using CurlText = velmora_core::TextPayload<struct CurlTag>;

namespace exchange_fault {
using Transport = CurlText;
struct NoHandle {
  bool operator==(const NoHandle&) const = default;
};
struct Status {
  std::uint16_t status = 0;  // 400 or above
  bool operator==(const Status&) const = default;
};
}  // namespace exchange_fault

// Alternatives in the order of ExchangeFaultKind.
using ExchangeFault = velmora_core::VariantError<ExchangeFaultKind, exchange_fault::Transport, exchange_fault::NoHandle,
                                                 exchange_fault::Status>;
inline constexpr std::size_t kExchangeFaultKindCount = ExchangeFault::kKindCount;

// ---- One body -----------------------------------------------------------------------------

enum class BodyFaultKind : std::uint8_t {
  Transport = 0,     // libcurl's message, passed through
  OverLimit = 1,     // "body is larger than the limit of {limit} bytes"
  OutOfMemory = 2,   // "out of memory while reading the body"
  RangedLength = 3,  // "ranged body has {received} bytes, expected {expected}"
};

namespace body_fault {
using Transport = CurlText;
struct OverLimit {
  std::uint64_t limit = 0;
  bool operator==(const OverLimit&) const = default;
};
struct OutOfMemory {
  bool operator==(const OutOfMemory&) const = default;
};
struct RangedLength {
  std::uint64_t received = 0;
  std::uint64_t expected = 0;
  bool operator==(const RangedLength&) const = default;
};
}  // namespace body_fault

// Alternatives in the order of BodyFaultKind.
using BodyFault = velmora_core::VariantError<BodyFaultKind, body_fault::Transport, body_fault::OverLimit,
                                             body_fault::OutOfMemory, body_fault::RangedLength>;
inline constexpr std::size_t kBodyFaultKindCount = BodyFault::kKindCount;

// ---- Downloads and redirects --------------------------------------------------------------

// The numeric value is the variant's position.
enum class HttpProblemKind : std::uint8_t {
  RequestFailed,
  ReadFailed,
  TooManyRedirects,
  MissingLocation,
  SourceWithoutScheme,
  SourceWithoutAuthority,
  SourceUnparsable,
  UnexpectedStatus,
  ContentRangeMismatch,
  ClaimedSizeTooLarge,
  WholeSizeMismatch,
  WorkerPanicked,
};

namespace http_problem {
// The last attempt at `url` failed (after the retries its failure allowed).
struct RequestFailed {
  std::string url;
  ExchangeFault fault;
  bool rate_limited = false;  // the failure looked like NOMADS refusing a client over its rate
  bool operator==(const RequestFailed&) const = default;
};
struct ReadFailed {
  std::string url;
  BodyFault fault;
  bool operator==(const ReadFailed&) const = default;
};
struct TooManyRedirects {
  std::string url;  // the URL first asked for
  bool operator==(const TooManyRedirects&) const = default;
};
struct MissingLocation {
  std::string url;
  std::string status_text;  // "302 Found"
  bool operator==(const MissingLocation&) const = default;
};
// A redirect source URL that is refused as it stands; Tag tells the reasons apart.
template <class Tag>
struct SourcePayload {
  std::string source;
  bool operator==(const SourcePayload&) const = default;
};
using SourceWithoutScheme = SourcePayload<struct SourceWithoutSchemeTag>;
using SourceWithoutAuthority = SourcePayload<struct SourceWithoutAuthorityTag>;
struct SourceUnparsable {
  std::string source;
  std::string parser_text;  // libcurl's URL parser message, passed through
  bool operator==(const SourceUnparsable&) const = default;
};
struct UnexpectedStatus {
  std::string status_text;
  std::string asked;  // the Range value asked for
  std::string url;
  bool operator==(const UnexpectedStatus&) const = default;
};
struct ContentRangeMismatch {
  std::string url;
  std::optional<std::string> content_range;  // none: the answer had no readable Content-Range
  std::string asked;
  bool operator==(const ContentRangeMismatch&) const = default;
};
struct ClaimedSizeTooLarge {
  std::string url;
  std::string claimed;  // the total as the server wrote it
  std::uint64_t limit = 0;
  bool operator==(const ClaimedSizeTooLarge&) const = default;
};
struct WholeSizeMismatch {
  std::string url;
  std::uint64_t received = 0;
  std::uint64_t expected = 0;
  bool operator==(const WholeSizeMismatch&) const = default;
};
// The task of one item on the I/O pool ended with an exception.
struct WorkerPanicked {
  velmora_core::io_pool::Fault fault;
  bool operator==(const WorkerPanicked&) const = default;
};
}  // namespace http_problem

// Alternatives in the order of HttpProblemKind.
using HttpProblem = velmora_core::VariantError<
    HttpProblemKind, http_problem::RequestFailed, http_problem::ReadFailed, http_problem::TooManyRedirects,
    http_problem::MissingLocation, http_problem::SourceWithoutScheme, http_problem::SourceWithoutAuthority,
    http_problem::SourceUnparsable, http_problem::UnexpectedStatus, http_problem::ContentRangeMismatch,
    http_problem::ClaimedSizeTooLarge, http_problem::WholeSizeMismatch, http_problem::WorkerPanicked>;
inline constexpr std::size_t kHttpProblemKindCount = HttpProblem::kKindCount;

// ---- The library's error ------------------------------------------------------------------

// The numeric value is the variant's position.
enum class CalvaneErrorKind : std::uint8_t {
  GribParse,
  GribUnpack,
  UnsupportedTemplate,
  Http,
  HttpStatus,
  Io,
  ModelNotFound,
  NoData,
  InvalidArgument,
};

// Payload records, one per kind, named after the kind. The text members carry the message of
// the failure underneath (for Io: the OS error's display text).
namespace calvane_error {
using GribParse = velmora_core::TextPayload<struct GribParseTag>;
using GribUnpack = velmora_core::TextPayload<struct GribUnpackTag>;
struct UnsupportedTemplate {
  std::uint16_t number = 0;
  std::string text;
  bool operator==(const UnsupportedTemplate&) const = default;
};
struct Http {
  HttpProblem problem;
  bool operator==(const Http&) const = default;
};
struct HttpStatus {
  std::uint16_t status = 0;
  std::string text;
  bool operator==(const HttpStatus&) const = default;
};
using Io = velmora_core::TextPayload<struct IoTag>;
using ModelNotFound = velmora_core::TextPayload<struct ModelNotFoundTag>;
using NoData = velmora_core::TextPayload<struct NoDataTag>;
using InvalidArgument = velmora_core::TextPayload<struct InvalidArgumentTag>;
}  // namespace calvane_error

class CalvaneError
    : public velmora_core::VariantError<CalvaneErrorKind, calvane_error::GribParse, calvane_error::GribUnpack,
                                        calvane_error::UnsupportedTemplate, calvane_error::Http,
                                        calvane_error::HttpStatus, calvane_error::Io, calvane_error::ModelNotFound,
                                        calvane_error::NoData, calvane_error::InvalidArgument> {
 public:
  // From any payload record, so `return calvane_error::Io{text};` works where a CalvaneError
  // is expected.
  using VariantError::VariantError;

  // The Http variant carrying `problem`.
  static CalvaneError http(HttpProblem problem) { return calvane_error::Http{std::move(problem)}; }
};
inline constexpr std::size_t kCalvaneErrorKindCount = CalvaneError::kKindCount;

// Variant names ("Http", "RequestFailed", ...).
const char* variant_name(CalvaneErrorKind kind);
const char* variant_name(HttpProblemKind kind);
const char* variant_name(ExchangeFaultKind kind);
const char* variant_name(BodyFaultKind kind);

// The fixed messages: "HTTP error: {}", "HTTP status {}: {}", ...
std::string to_string(const CalvaneError& error);
std::string to_string(const HttpProblem& problem);
std::string to_string(const ExchangeFault& fault);
std::string to_string(const BodyFault& fault);

}  // namespace trevan_core

// Every message of the download client, in one place.
#include "trevan_core/error.hpp"

#include <array>
#include <variant>

namespace trevan_core {
namespace {

// Names are indexed by CalvaneErrorKind, so their order must follow the enum. The assertion below
// fails the build if the last enumerator and the count disagree.
constexpr std::array<const char*, kCalvaneErrorKindCount> kCalvaneNames = {
    "GribParse",     "GribUnpack", "UnsupportedTemplate", "Http", "HttpStatus", "Io",
    "ModelNotFound", "NoData",     "InvalidArgument",
};
static_assert(static_cast<std::size_t>(CalvaneErrorKind::InvalidArgument) + 1 == kCalvaneErrorKindCount);

// Names are indexed by HttpProblemKind in enum order. For example, WorkerPanicked is the twelfth
// kind and must be the twelfth name.
constexpr std::array<const char*, kHttpProblemKindCount> kHttpProblemNames = {
    "RequestFailed",          "ReadFailed",       "TooManyRedirects", "MissingLocation",      "SourceWithoutScheme",
    "SourceWithoutAuthority", "SourceUnparsable", "UnexpectedStatus", "ContentRangeMismatch", "ClaimedSizeTooLarge",
    "WholeSizeMismatch",      "WorkerPanicked",
};
static_assert(static_cast<std::size_t>(HttpProblemKind::WorkerPanicked) + 1 == kHttpProblemKindCount);

// Names are indexed by ExchangeFaultKind in enum order, with Status last as the assertion checks.
constexpr std::array<const char*, kExchangeFaultKindCount> kExchangeFaultNames = {"Transport", "NoHandle", "Status"};
static_assert(static_cast<std::size_t>(ExchangeFaultKind::Status) + 1 == kExchangeFaultKindCount);

// Names are indexed by BodyFaultKind in enum order, with RangedLength last as the assertion
// checks.
constexpr std::array<const char*, kBodyFaultKindCount> kBodyFaultNames = {"Transport", "OverLimit", "OutOfMemory",
                                                                          "RangedLength"};
static_assert(static_cast<std::size_t>(BodyFaultKind::RangedLength) + 1 == kBodyFaultKindCount);

using velmora_core::messages::kind_name;

// std::visit needs an overload for every alternative, so adding an exchange fault alternative
// without a message here fails to compile.
struct ExchangeFaultMessage {
  std::string operator()(const CurlText& f) const { return f.text; }
  std::string operator()(const exchange_fault::NoHandle&) const { return "could not create an HTTP handle"; }
  std::string operator()(const exchange_fault::Status& f) const { return "status code " + std::to_string(f.status); }
};

struct BodyFaultMessage {
  std::string operator()(const CurlText& f) const { return f.text; }
  // For example, a limit of 1048576 reads "body is larger than the limit of 1048576 bytes".
  std::string operator()(const body_fault::OverLimit& f) const {
    return "body is larger than the limit of " + std::to_string(f.limit) + " bytes";
  }
  std::string operator()(const body_fault::OutOfMemory&) const { return "out of memory while reading the body"; }
  std::string operator()(const body_fault::RangedLength& f) const {
    return "ranged body has " + std::to_string(f.received) + " bytes, expected " + std::to_string(f.expected);
  }
};

struct HttpProblemMessage {
  // When rate_limited is set, the URL appears twice: "HTTP request failed for U: probable NOMADS
  // rate-limit response for U: F".
  std::string operator()(const http_problem::RequestFailed& p) const {
    const std::string fault = to_string(p.fault);
    return "HTTP request failed for " + p.url + ": " +
           (p.rate_limited ? "probable NOMADS rate-limit response for " + p.url + ": " + fault : fault);
  }
  std::string operator()(const http_problem::ReadFailed& p) const {
    return "failed to read " + p.url + ": " + to_string(p.fault);
  }
  std::string operator()(const http_problem::TooManyRedirects& p) const {
    return "too many redirects while requesting " + p.url;
  }
  std::string operator()(const http_problem::MissingLocation& p) const {
    return "redirect response missing Location header for " + p.url + " (status " + p.status_text + ")";
  }
  std::string operator()(const http_problem::SourceWithoutScheme& p) const {
    return "redirect source URL " + p.source + " is missing a scheme";
  }
  std::string operator()(const http_problem::SourceWithoutAuthority& p) const {
    return "redirect source URL " + p.source + " is missing an authority";
  }
  std::string operator()(const http_problem::SourceUnparsable& p) const {
    return "failed to parse redirect source URL " + p.source + ": " + p.parser_text;
  }
  std::string operator()(const http_problem::UnexpectedStatus& p) const {
    return "unexpected status " + p.status_text + " for " + p.asked + " of " + p.url;
  }
  std::string operator()(const http_problem::ContentRangeMismatch& p) const {
    // A missing Content-Range prints as (none); a present one is quoted, as in 'bytes 0-9/100'.
    return "ranged response for " + p.url + " has Content-Range " +
           (p.content_range ? "'" + *p.content_range + "'" : "(none)") + " instead of " + p.asked;
  }
  std::string operator()(const http_problem::ClaimedSizeTooLarge& p) const {
    // The claimed size is kept as text and printed as received, next to the numeric limit.
    return "claimed size of " + p.url + " is " + p.claimed + " bytes (Content-Range total), above the limit of " +
           std::to_string(p.limit) + " bytes";
  }
  std::string operator()(const http_problem::WholeSizeMismatch& p) const {
    return "parallel whole-file download for " + p.url + " returned " + std::to_string(p.received) +
           " bytes, expected " + std::to_string(p.expected);
  }
  // WorkerPanicked adds no text of its own; the message is the fault's own text.
  std::string operator()(const http_problem::WorkerPanicked& p) const { return to_string(p.fault); }
};

struct CalvaneMessage {
  std::string operator()(const calvane_error::GribParse& e) const { return "GRIB2 parse error: " + e.text; }
  std::string operator()(const calvane_error::GribUnpack& e) const { return "GRIB2 unpack error: " + e.text; }
  std::string operator()(const calvane_error::UnsupportedTemplate& e) const {
    return "Unsupported template " + std::to_string(e.number) + ": " + e.text;
  }
  // Messages nest. For example, a read failure prints as "HTTP error: failed to read U: " followed
  // by the body fault's text.
  std::string operator()(const calvane_error::Http& e) const { return "HTTP error: " + to_string(e.problem); }
  std::string operator()(const calvane_error::HttpStatus& e) const {
    return "HTTP status " + std::to_string(e.status) + ": " + e.text;
  }
  std::string operator()(const calvane_error::Io& e) const { return "IO error: " + e.text; }
  std::string operator()(const calvane_error::ModelNotFound& e) const { return "Model not found: " + e.text; }
  std::string operator()(const calvane_error::NoData& e) const { return "No data: " + e.text; }
  std::string operator()(const calvane_error::InvalidArgument& e) const { return "Invalid argument: " + e.text; }
};

}  // namespace

// Each variant_name looks the kind up in its table above through kind_name.
const char* variant_name(CalvaneErrorKind kind) { return kind_name(kCalvaneNames, kind); }
const char* variant_name(HttpProblemKind kind) { return kind_name(kHttpProblemNames, kind); }
const char* variant_name(ExchangeFaultKind kind) { return kind_name(kExchangeFaultNames, kind); }
const char* variant_name(BodyFaultKind kind) { return kind_name(kBodyFaultNames, kind); }

// Each to_string dispatches on the payload's alternative to the matching visitor above.
std::string to_string(const CalvaneError& error) { return std::visit(CalvaneMessage{}, error.payload()); }
std::string to_string(const HttpProblem& problem) { return std::visit(HttpProblemMessage{}, problem.payload()); }
std::string to_string(const ExchangeFault& fault) { return std::visit(ExchangeFaultMessage{}, fault.payload()); }
std::string to_string(const BodyFault& fault) { return std::visit(BodyFaultMessage{}, fault.payload()); }

}  // namespace trevan_core

// Every message of the fetch orchestration and its caches, in one place.
#include "velmora_io/fetch_error.hpp"

#include <array>
#include <variant>

#include "velmora_core/files.hpp"
#include "velmora_core/text.hpp"

namespace velmora_io {
namespace {

// Sized by kFetchProblemKindCount and passed by variant_name to kind_name with a kind, so the
// names must follow the enumerators' order.
constexpr std::array<const char*, kFetchProblemKindCount> kNames = {
    "AllSourcesFailed", "NotGrib",        "FetchLockTimedOut",    "RawFetchLockTimedOut",
    "ProbePanicked",    "LockNotRegular", "ArchiveNotDownloaded",
};
// Holds only while ArchiveNotDownloaded is the last enumerator: a kind added after it must also
// raise the count, or this fails to compile.
static_assert(static_cast<std::size_t>(FetchProblemKind::ArchiveNotDownloaded) + 1 == kFetchProblemKindCount,
              "every fetch problem kind has exactly one payload alternative");

// One overload per payload alternative; std::visit fails to compile when an alternative has no
// overload, so a new problem kind needs its message here.
struct Message {
  std::string operator()(const fetch_problem::AllSourcesFailed& p) const {
    std::string joined;
    for (std::size_t i = 0; i < p.failures.size(); ++i) {
      if (i) joined += " | ";
      joined += std::string(velmora_core::slug(p.failures[i].source)) + ": " + p.failures[i].text;
    }
    // Failures are joined in their stored order, e.g. two give 'a: x | b: y'; with none, the
    // message still says why instead of ending on an empty list.
    if (joined.empty()) joined = "no source was tried";
    // The hour is zero-padded to three digits, so hour 6 reads 'f006'.
    return "all sources failed for " + std::string(velmora_core::slug(p.model)) + " f" +
           velmora_core::text::zero_pad(p.forecast_hour, 3) + ": " + joined;
  }
  std::string operator()(const fetch_problem::NotGrib& p) const {
    return "response for '" + p.url + "' is not GRIB data: it does not begin with 'GRIB' and end with '7777'";
  }
  std::string operator()(const fetch_problem::FetchLockTimedOut& p) const {
    return "timed out waiting for fetch cache lock " + p.lock_path.string();
  }
  std::string operator()(const fetch_problem::RawFetchLockTimedOut& p) const {
    return "timed out waiting for raw fetch cache lock " + p.lock_path.string();
  }
  std::string operator()(const fetch_problem::ProbePanicked& p) const { return to_string(p.fault); }
  std::string operator()(const fetch_problem::LockNotRegular& p) const {
    return "cache lock '" + velmora_core::files::path_for_message(p.lock_path) +
           "' is not a regular file; remove it or use another cache_dir";
  }
  std::string operator()(const fetch_problem::ArchiveNotDownloaded& p) const {
    const std::string slug(velmora_core::slug(p.source));
    return "'" + p.locator + "' is a local archive, not a download: name the source '" + slug +
           "' (with its archive folder set) to read it";
  }
};

// Lock problems are cache failures; everything else is the download's.
struct Carrier {
  bool operator()(const fetch_problem::FetchLockTimedOut&) const { return true; }
  bool operator()(const fetch_problem::RawFetchLockTimedOut&) const { return true; }
  bool operator()(const fetch_problem::LockNotRegular&) const { return true; }
  // The three exact overloads above beat this template, so only lock problems give true; any other
  // alternative, a new one included, counts as a download failure.
  template <class Other>
  bool operator()(const Other&) const {
    return false;
  }
};

}  // namespace

const char* variant_name(FetchProblemKind kind) { return velmora_core::messages::kind_name(kNames, kind); }

std::string to_string(const FetchProblem& problem) { return std::visit(Message{}, problem.payload()); }

IoError to_io_error(const FetchProblem& problem) {
  // The text is the same either way; only the IoError category follows Carrier.
  return std::visit(Carrier{}, problem.payload()) ? IoError::cache(to_string(problem))
                                                  : IoError::download(to_string(problem));
}

}  // namespace velmora_io

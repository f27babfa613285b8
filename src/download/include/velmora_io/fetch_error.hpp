#pragma once
// What the fetch orchestration and its caches report, in the core error's shape: a VariantError
// with one payload record per variant, the variants in enum order, every message in one table
// (fetch_error.cpp).
// The records travel as IoError (Download or Cache) carrying their message.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora_core/error_kit.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/io_pool.hpp"

namespace velmora_io {

enum class FetchProblemKind : std::uint8_t {
  AllSourcesFailed = 0,      // Download
  NotGrib = 1,               // a candidate's failure text
  FetchLockTimedOut = 2,     // Cache
  RawFetchLockTimedOut = 3,  // Cache
  ProbePanicked = 4,         // Download
  LockNotRegular = 5,        // Cache
  ArchiveNotDownloaded = 6,  // a candidate's failure text
};

namespace fetch_problem {
// One candidate's failure: its source and the failure's display text.
struct SourceFailure {
  velmora_core::SourceId source{};
  std::string text;
  bool operator==(const SourceFailure&) const = default;
};
struct AllSourcesFailed {
  velmora_core::ModelId model{};
  std::uint16_t forecast_hour = 0;
  std::vector<SourceFailure> failures;  // in the order the candidates were tried
  bool operator==(const AllSourcesFailed&) const = default;
};
struct NotGrib {
  std::string url;
  bool operator==(const NotGrib&) const = default;
};
// A cache lock that was not taken in time; Tag tells the two caches apart.
template <class Tag>
struct LockTimedOut {
  std::filesystem::path lock_path;
  bool operator==(const LockTimedOut&) const = default;
};
using FetchLockTimedOut = LockTimedOut<struct FetchLockTag>;
using RawFetchLockTimedOut = LockTimedOut<struct RawFetchLockTag>;
// An availability probe's task ended with an exception.
struct ProbePanicked {
  velmora_core::io_pool::Fault fault;
  bool operator==(const ProbePanicked&) const = default;
};
// A cache lock's path holds something other than a regular file (a folder, a pipe, a link): no
// lock can ever be taken there, so nothing waits for the time-out; the fetch goes on without the
// cache and says so.
struct LockNotRegular {
  std::filesystem::path lock_path;
  bool operator==(const LockNotRegular&) const = default;
};
// A candidate of a local archive source met by a fetch that names no source: its locator is no
// address to download from, and the archive is read only when its source is named.
struct ArchiveNotDownloaded {
  std::string locator;
  velmora_core::SourceId source{};
  bool operator==(const ArchiveNotDownloaded&) const = default;
};
}  // namespace fetch_problem

// Alternatives in the order of FetchProblemKind.
using FetchProblem = velmora_core::VariantError<FetchProblemKind, fetch_problem::AllSourcesFailed,
                                                fetch_problem::NotGrib, fetch_problem::FetchLockTimedOut,
                                                fetch_problem::RawFetchLockTimedOut, fetch_problem::ProbePanicked,
                                                fetch_problem::LockNotRegular, fetch_problem::ArchiveNotDownloaded>;
inline constexpr std::size_t kFetchProblemKindCount = FetchProblem::kKindCount;

const char* variant_name(FetchProblemKind kind);
// "all sources failed for {model} f{hour:03}: {source}: {text} | ..." ("no source was tried" for none), ...
std::string to_string(const FetchProblem& problem);
// The IoError that carries the problem's message: Cache for the lock problems, else Download.
IoError to_io_error(const FetchProblem& problem);

}  // namespace velmora_io

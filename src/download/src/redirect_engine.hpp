#pragma once
// The redirect engine's inner interface, shared by downloads and probes.
#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "trevan_core/download_client.hpp"
#include "trevan_core/error.hpp"

namespace trevan_core::detail {

// How one call of the redirect engine behaves. Downloads use the defaults; HEAD-style probes
// (`probe`) wait briefly between attempts, print nothing and stop at an unreachable server.
struct EnginePolicy {
  HttpMethod method = HttpMethod::Get;
  std::uint32_t max_retries = 3;
  bool probe = false;
  // Ends at once when the server cannot be reached (timed out, refused), whatever the retries
  // left: the caller asks that source no more. Always so for `probe`.
  bool stop_when_unreachable = false;
  bool nomads_pacing = true;  // pace, log and mark requests to the NOMADS host
};

struct EngineFailure {
  CalvaneError error;
  bool unreachable = false;  // the last attempt timed out or could not connect
};

// Follows at most 10 redirects by hand, retries transport failures and retryable statuses, and
// cooperates with the NOMADS pacing. Gives the final non-redirect answer.
tl::expected<HttpResponse, EngineFailure> follow_redirects(const DownloadClient& client, const std::string& url,
                                                           const std::optional<std::string>& range,
                                                           std::uint64_t body_limit, const EnginePolicy& policy);

}  // namespace trevan_core::detail

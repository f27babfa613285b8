/*
 * Asks whether a URL's object can be fetched without reading a body, following redirects through
 * the redirect engine. A final 200 or 206 gives Present. A failure the engine marks as unreachable
 * gives Unreachable, and anything else gives Absent.
 */
#include "redirect_engine.hpp"
#include "trevan_core/pacing.hpp"
#include "trevan_core/ranges.hpp"
#include "trevan_core/redirects.hpp"

namespace trevan_core {

ProbeOutcome probe_url(const DownloadClient& client, const std::string& url, const ProbeOptions& options) {
  detail::EnginePolicy policy;
  policy.method = options.method;
  // tries counts attempts, not retries: tries 3 allows 2 retries, and tries 0 is treated like 1.
  policy.max_retries = options.tries == 0 ? 0 : options.tries - 1;
  policy.probe = true;
  policy.nomads_pacing = options.nomads_pacing;
  const auto r = detail::follow_redirects(client, url, options.range, kNoBody, policy);
  if (!r) return r.error().unreachable ? ProbeOutcome::Unreachable : ProbeOutcome::Absent;
  return r->status == 200 || r->status == 206 ? ProbeOutcome::Present : ProbeOutcome::Absent;
}

ProbeOutcome probe_availability(const DownloadClient& client, const std::string& url, std::uint32_t tries,
                                bool nomads_pacing) {
  ProbeOptions options;
  options.tries = tries;
  options.nomads_pacing = nomads_pacing;
  if (is_nomads_url(url)) {
    // NOMADS answers a one-byte GET more reliably than a HEAD; its body is never read.
    options.method = HttpMethod::Get;
    options.range = "bytes=0-0";
  }
  return probe_url(client, url, options);
}

ProbeOutcome probe_first_byte(const DownloadClient& client, const std::string& url) {
  detail::EnginePolicy policy;
  policy.max_retries = client.config.max_retries;
  // Uses the client's own retry count, but stops early once the server is found unreachable; it
  // asks for byte 0 only.
  policy.stop_when_unreachable = true;
  const auto r = detail::follow_redirects(client, url, range_value(0, 0), kNoBody, policy);
  if (!r) return r.error().unreachable ? ProbeOutcome::Unreachable : ProbeOutcome::Absent;
  return r->status == 200 || r->status == 206 ? ProbeOutcome::Present : ProbeOutcome::Absent;
}

// Calls probe_availability with its default tries and pacing, and treats Absent and Unreachable
// alike as false.
bool head_ok(const DownloadClient& client, const std::string& url) {
  return probe_availability(client, url) == ProbeOutcome::Present;
}

}  // namespace trevan_core

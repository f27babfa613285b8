/*
 * Builds the default download client: the timeout comes from an environment setting when one is
 * given, and the HTTP agent is then built with that timeout.
 */
#include "trevan_core/client.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "velmora_core/settings.hpp"

namespace trevan_core {

DownloadConfig DownloadConfig::from_env() {
  DownloadConfig c;
  const auto v = velmora_core::settings::whole_number(
      "VELMORA_DOWNLOAD_TIMEOUT_SECONDS", 1, std::numeric_limits<std::uint64_t>::max(),
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(c.timeout).count()) + " s");
  // A value above 1000000000 is capped, so 5000000000 gives 1000000000 seconds; an unset value
  // keeps the default timeout.
  if (v) c.timeout = std::chrono::seconds(std::min<std::uint64_t>(*v, 1000000000ull));
  return c;
}

DownloadClient default_client() {
  DownloadClient client;
  client.config = DownloadConfig::from_env();
  // The agent is built only after the config is read, so it uses the timeout from the environment.
  client.agent = build_agent(client.config.timeout);
  return client;
}

}  // namespace trevan_core

#include "trevan_core/client.hpp"

#include <algorithm>

#include "velmora_core/settings.hpp"

namespace trevan_core {

DownloadConfig DownloadConfig::from_env() {
  DownloadConfig c;
  const auto v = velmora_core::settings::unsigned_decimal("VELMORA_DOWNLOAD_TIMEOUT_SECONDS");
  if (v && *v > 0) c.timeout = std::chrono::seconds(std::min<std::uint64_t>(*v, 1000000000ull));
  return c;
}

DownloadClient default_client() {
  DownloadClient client;
  client.config = DownloadConfig::from_env();
  client.agent = build_agent(client.config.timeout);
  return client;
}

}  // namespace trevan_core

#include "trevan_core/client.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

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

void io_parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (n == 0) return;
    constexpr std::size_t kIoThreads = 8;
    const std::size_t workers = std::min(n, kIoThreads);
    if (workers == 1) {
        for (std::size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::mutex fault_mutex;
    std::exception_ptr fault;
    {
        std::vector<std::jthread> pool;
        pool.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w) {
            pool.emplace_back([&] {
                for (;;) {
                    const std::size_t i = next.fetch_add(1);
                    if (i >= n) return;
                    try {
                        fn(i);
                    } catch (...) {
                        std::lock_guard g(fault_mutex);
                        if (!fault) fault = std::current_exception();
                    }
                }
            });
        }
    }
    if (fault) std::rethrow_exception(fault);
}

}  // namespace trevan_core

/*
 * Runs a loopback Mirror over a temporary root and points every endpoint variable at it, the
 * NOMADS role on host 1 and the object stores on host 0, with NOMADS pacing state and a request
 * log kept in a separate work directory. Tests place files at the paths resolved from a
 * FetchRequest with publish, then use count to tally requests from the mirror's log. The
 * destructor stops the mirror, unsets the same variables and deletes both directories. The
 * variables are process-wide, so two live instances would overwrite each other's settings.
 */
#pragma once
// A loopback mirror standing in for the data services of the hrrr and gfs models: the NOMADS
// role on 127.0.0.2, the object stores on 127.0.0.1.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "velmora_core/fetch.hpp"
#include "velmora_models/urls.hpp"

namespace velmora_test {

// Each variable the constructor sets, so the destructor can unset them all; a variable added to
// the constructor and not here would outlive the mirror.
inline const char* const kEndpointVars[] = {"VELMORA_NOMADS_BASE_URL",         "VELMORA_HRRR_BUCKET_BASE_URL",
                                            "VELMORA_GOOGLE_STORAGE_BASE_URL", "VELMORA_AZURE_HRRR_BASE_URL",
                                            "VELMORA_GFS_BUCKET_BASE_URL",     "VELMORA_NCEI_BASE_URL",
                                            "VELMORA_NOMADS_RATE_STATE",       "VELMORA_NOMADS_MIN_INTERVAL_MS",
                                            "VELMORA_NOMADS_COOLDOWN_MS",      "VELMORA_NOMADS_REQUEST_LOG"};

class ServiceMirror {
 public:
  // The 20 ms minimum interval and 200 ms cooldown keep NOMADS pacing short enough for tests.
  ServiceMirror()
      : root_(temp_dir("svc-root")), work_(temp_dir("svc-work")), mirror_(std::make_unique<Mirror>(root_, 300)) {
    ::setenv("VELMORA_NOMADS_BASE_URL", (mirror_->base(1) + "/nomads").c_str(), 1);
    ::setenv("VELMORA_HRRR_BUCKET_BASE_URL", (mirror_->base(0) + "/aws").c_str(), 1);
    ::setenv("VELMORA_GFS_BUCKET_BASE_URL", (mirror_->base(0) + "/aws").c_str(), 1);
    ::setenv("VELMORA_GOOGLE_STORAGE_BASE_URL", (mirror_->base(0) + "/google").c_str(), 1);
    ::setenv("VELMORA_AZURE_HRRR_BASE_URL", (mirror_->base(0) + "/azure").c_str(), 1);
    ::setenv("VELMORA_NCEI_BASE_URL", (mirror_->base(0) + "/ncei").c_str(), 1);
    ::setenv("VELMORA_NOMADS_RATE_STATE", (work_ / "pace.state").c_str(), 1);
    ::setenv("VELMORA_NOMADS_MIN_INTERVAL_MS", "20", 1);
    ::setenv("VELMORA_NOMADS_COOLDOWN_MS", "200", 1);
    ::setenv("VELMORA_NOMADS_REQUEST_LOG", (work_ / "nomads.jsonl").c_str(), 1);
  }
  ~ServiceMirror() {
    // Stops the mirror before its root directory is deleted.
    mirror_.reset();
    for (auto* v : kEndpointVars) ::unsetenv(v);
    std::filesystem::remove_all(root_);
    std::filesystem::remove_all(work_);
  }
  Mirror& mirror() { return *mirror_; }
  const std::filesystem::path& work() const { return work_; }

  // The mirror path of a URL served here.
  std::string path_of(const std::string& url) const {
    // Strips whichever base prefix matches, so base(0) + "/aws/x" gives "/aws/x"; a URL from
    // neither host comes back unchanged.
    for (int h = 0; h < 2; ++h)
      if (url.rfind(mirror_->base(h), 0) == 0) return url.substr(mirror_->base(h).size());
    return url;
  }
  // Puts the file (and its inventory where the source has one) on the listed sources.
  void publish(const velmora_io::FetchRequest& req, const std::set<velmora_core::SourceId>& sources,
               const std::vector<std::uint8_t>& grib, const std::string& idx) {
    auto urls = velmora_models::resolve_urls(req.request);
    for (const auto& u : *urls) {
      if (!sources.count(u.source)) continue;
      // substr(1) drops the leading slash; a rooted path would replace root_ when joined with it.
      write_file(root_ / path_of(u.grib_url).substr(1), grib);
      if (u.idx_url) write_text(root_ / path_of(*u.idx_url).substr(1), idx);
    }
  }
  std::string grib_path(const velmora_io::FetchRequest& req, velmora_core::SourceId source) const {
    const auto urls = velmora_models::resolve_urls(req.request);
    for (const auto& u : *urls)
      if (u.source == source) return path_of(u.grib_url);
    // Empty when the request resolves no URL for that source.
    return {};
  }
  // Requests seen for a mirror path.
  std::size_t count(const std::string& path, const std::string& method = "GET") const {
    // Matches log lines on the exact "path" and "method" JSON fields, so a HEAD probe is not
    // counted as a GET.
    std::size_t n = 0;
    for (const auto& l : mirror_->log_lines())
      if (l.find("\"path\":\"" + path + "\"") != std::string::npos &&
          l.find("\"method\":\"" + method + "\"") != std::string::npos)
        ++n;
    return n;
  }

 private:
  std::filesystem::path root_, work_;
  std::unique_ptr<Mirror> mirror_;
};

inline velmora_io::FetchRequest hrrr_request(std::uint16_t fh = 6, std::vector<std::string> patterns = {},
                                             std::optional<velmora_core::SourceId> source = std::nullopt,
                                             std::uint8_t hour = 12, const char* date = "20240601") {
  return velmora_io::FetchRequest{
      velmora_core::ModelRunRequest{velmora_core::ModelId::Hrrr, *velmora_core::CycleSpec::make(date, hour), fh, "sfc"},
      source, std::move(patterns), std::nullopt};
}

}  // namespace velmora_test

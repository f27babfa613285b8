/*
 * Sets up the environment and requests shared by the URL tests. The golden suite holds the guard
 * returned here for its whole run, resets it in teardown, and builds each row's request with
 * run_request.
 */
#pragma once
// Test endpoints: every endpoint role pointed at its own recognizable base address, so
// a URL shows which role built it.

#include <memory>
#include <string>

#include "env_guard.hpp"
#include "velmora_core/ids.hpp"

namespace velmora_models::testing {

// Returned on the heap so a suite can keep it in a static pointer across all its tests.
inline std::unique_ptr<EnvGuard> point_endpoints_at_test_hosts() {
  auto guard = std::make_unique<EnvGuard>();
  guard->set("VELMORA_NOMADS_BASE_URL", "https://nomads.test");
  guard->set("VELMORA_HRRR_BUCKET_BASE_URL", "https://hrrr.bucket.test");
  guard->set("VELMORA_GFS_BUCKET_BASE_URL", "https://gfs.bucket.test");
  guard->set("VELMORA_GEFS_BUCKET_BASE_URL", "https://gefs.bucket.test");
  guard->set("VELMORA_RAP_BUCKET_BASE_URL", "https://rap.bucket.test");
  guard->set("VELMORA_NAM_BUCKET_BASE_URL", "https://nam.bucket.test");
  guard->set("VELMORA_NBM_BUCKET_BASE_URL", "https://nbm.bucket.test");
  guard->set("VELMORA_RRFS_BUCKET_BASE_URL", "https://rrfs.bucket.test");
  guard->set("VELMORA_GOOGLE_STORAGE_BASE_URL", "https://google.test");
  guard->set("VELMORA_AZURE_HRRR_BASE_URL", "https://azure.test");
  guard->set("VELMORA_ECMWF_OPEN_DATA_BASE_URL", "https://ecmwf.test");
  guard->set("VELMORA_NCEI_BASE_URL", "https://ncei.test");
  // This base carries a port and a path, so the wrf rows also check that the path is kept in front
  // of the file path.
  guard->set("VELMORA_GDEX_BASE_URL", "http://127.0.0.1:8123/gdex");
  return guard;
}

inline velmora_core::ModelRunRequest run_request(velmora_core::ModelId model, const char* date, std::uint8_t cycle_hour,
                                                 std::uint16_t forecast_hour, std::string product) {
  // make's result is dereferenced directly, so date and cycle_hour must form a valid cycle.
  return velmora_core::ModelRunRequest{model, *velmora_core::CycleSpec::make(date, cycle_hour), forecast_hour,
                                       std::move(product)};
}

}  // namespace velmora_models::testing

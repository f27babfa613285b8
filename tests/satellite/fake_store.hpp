/*
 * Lets discovery tests run against scripted listings instead of a network store. A test fills
 * objects with add, usually using names from abi_key, then takes a client; that client's transport
 * hands each request URL to answer. answer logs the URL, reads the prefix and continuation-token
 * query parameters, and builds one page of an XML ListBucketResult from the keys in sorted order.
 * requests and sleeps_ms are shared by every client of one store and only grow, so tests compare
 * them after the calls. The client's lambdas capture this, so the store must outlive any client it
 * makes.
 */
#pragma once
// A scripted object store for the satellite tests: listing pages of the keys held under each
// prefix, served through the download client's replaceable transport at the path-style base
// http://store.test/{bucket}; every request URL is recorded and pauses are recorded, not slept.
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "trevan_core/download_client.hpp"
#include "velmora_core/text.hpp"
#include "velmora_core/utc_time.hpp"
#include "velmora_satellite/object_store.hpp"

namespace velmora_satellite::testing {

// "{product}-M6C{cc}_G19_s{stamp}_e{stamp}_c{stamp}.nc" under the hour folder of `start`, the
// end 60 s and the creation 70 s (plus the tenths given) after the start.
inline std::string abi_key(const std::string& product, int channel, velmora_core::UtcTime start,
                           std::uint32_t created_tenths = 0) {
  // Writes year, day of year, hour, minute, second and the tenths digit; 2024-05-01 18:15:17.2
  // gives 20241221815172, since 1 May is day 122 of the leap year 2024.
  const auto stamp = [](velmora_core::UtcTime t) {
    const auto c = t.civil();
    return velmora_core::text::zero_pad(c.year, 4) + velmora_core::text::zero_pad(c.day_of_year, 3) +
           velmora_core::text::zero_pad(c.hour, 2) + velmora_core::text::zero_pad(c.minute, 2) +
           velmora_core::text::zero_pad(c.second, 2) + std::to_string(c.nanos / 100000000);
  };
  // The channel is zero-padded to two digits, so M6C01 sorts before M6C02 and M6C10 as text.
  return goes_hour_prefix(product, start) + "OR_" + product + "-M6C" + velmora_core::text::zero_pad(channel, 2) +
         "_G19_s" + stamp(start) + "_e" + stamp(start.plus_seconds(60)) + "_c" +
         stamp(start.plus_seconds(70).plus_nanos(created_tenths * 100000000ll)) + ".nc";
}

struct FakeStore {
  // An ordered map, so listings come out in lexicographic key order, which the continuation tokens
  // depend on.
  std::map<std::string, std::uint64_t> objects;  // key -> size
  std::size_t page_size = 1000;
  // Matched exactly against the decoded prefix parameter, not as a prefix of it.
  std::set<std::string> failing_prefixes;  // listings of these answer 503
  // Every URL asked for, including those answered 503.
  std::vector<std::string> requests;
  std::vector<long long> sleeps_ms;

  // Adding a key that is already present only replaces its size.
  void add(const std::string& key, std::uint64_t size = 100) { objects[key] = size; }

  // Percent-decodes, turning "ABI-L2-CMIPC%2F2024" into "ABI-L2-CMIPC/2024"; a '%' is decoded only
  // when two characters follow it, and '+' is left as is.
  static std::string decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '%' && i + 2 < s.size()) {
        out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  }
  // Returns the decoded value of the first query parameter called name, or "" when the URL has no
  // '?' or no such parameter.
  static std::string param(const std::string& url, const std::string& name) {
    const std::string want = name + "=";
    const auto q = url.find('?');
    // With no '?', q + 1 wraps to 0, but the loop guard stops before that value is used.
    std::size_t pos = q + 1;
    while (q != std::string::npos && pos < url.size()) {
      const auto amp = url.find('&', pos);
      const std::string part = url.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
      // rfind at position 0 is a starts-with test, so "prefix=" does not match "xprefix=".
      if (part.rfind(want, 0) == 0) return decode(part.substr(want.size()));
      if (amp == std::string::npos) break;
      pos = amp + 1;
    }
    return "";
  }

  trevan_core::HttpResponse answer(const std::string& url) {
    requests.push_back(url);
    trevan_core::HttpResponse r;
    r.status = 200;
    r.status_text = "200 OK";
    // A missing prefix gives "", which matches every key.
    const std::string prefix = param(url, "prefix");
    for (const auto& p : failing_prefixes) {
      if (prefix == p) {
        r.status = 503;
        return r;
      }
    }
    // Only keys strictly greater than the token are returned, so the token is the last key of the
    // previous page; with no token, "" comes before every non-empty key.
    const std::string token = param(url, "continuation-token");
    std::vector<std::pair<std::string, std::uint64_t>> keys;
    for (const auto& [k, size] : objects)
      if (k.rfind(prefix, 0) == 0 && k > token) keys.emplace_back(k, size);
    std::string body = "<ListBucketResult>";
    for (std::size_t i = 0; i < keys.size() && i < page_size; ++i) {
      body += "<Contents><Key>" + keys[i].first + "</Key><Size>" + std::to_string(keys[i].second) +
              "</Size><LastModified>2024-01-01T00:00:00.000Z</LastModified></Contents>";
    }
    // A token is written only when more keys remain: with 1200 keys and pages of 1000 the first
    // page ends at keys[999], and the second listing gets the other 200 and no token.
    if (keys.size() > page_size)
      body += "<NextContinuationToken>" + keys[page_size - 1].first + "</NextContinuationToken>";
    body += "</ListBucketResult>";
    r.body.assign(body.begin(), body.end());
    return r;
  }

  // A client whose transport and sleeps go to this store.
  trevan_core::DownloadClient client() {
    // Overwrites the variable on each call (third argument 1); it is process-wide, so it holds for
    // every client in the test run.
    setenv("VELMORA_GOES_BUCKET_BASE_URL", "http://store.test", 1);
    trevan_core::DownloadClient c;
    c.transport = [this](const trevan_core::HttpRequest& request)
        -> tl::expected<trevan_core::HttpResponse, trevan_core::HttpFailure> {
      auto r = answer(request.url);
      // Statuses of 400 and above become HttpFailure::status_code, which is the path a 503 from
      // failing_prefixes takes.
      if (r.status >= 400) return tl::unexpected(trevan_core::HttpFailure::status_code(r.status));
      return r;
    };
    // Records the requested pause instead of sleeping, so retry pauses cost no time.
    c.clock.sleep = [this](std::chrono::milliseconds d) { sleeps_ms.push_back(d.count()); };
    c.progress = [](std::string_view) {};
    return c;
  }
};

}  // namespace velmora_satellite::testing

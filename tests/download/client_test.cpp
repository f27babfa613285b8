// The download client against the loopback mirror: ranges, retries, redirects, NOMADS cool-downs,
// checked ranged answers, parallel whole-file downloads and availability probes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "trevan_core/client.hpp"
#include "trevan_core/pacing.hpp"

using namespace trevan_core;
namespace fs = std::filesystem;

namespace {

// Fills n bytes from a seeded linear congruential sequence and keeps the top byte of each 32-bit
// state. Each test file then has distinct, repeatable content, so a misplaced range shows up as
// different bytes. The seed is multiplied before the first step so that nearby seeds start far
// apart.
std::vector<std::uint8_t> pattern_bytes(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return v;
}

// Fixture for the ClientTest cases. It holds a loopback mirror that serves three files from a
// temporary root, plus per-test pacing settings and a fresh DownloadClient.
class ClientTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, and the files are written before the mirror starts serving
  // them. big.bin is one byte over kChunkSize and exact.bin is exactly kChunkSize, so the pair
  // sits on both sides of the split boundary that the parallel tests check.
  static void SetUpTestSuite() {
    // These are heap-allocated statics so they outlive each test. TearDownTestSuite frees them
    // with the mirror first, before the root it serves is removed.
    root_ = new fs::path(velmora_test::temp_dir("client-root"));
    velmora_test::write_file(*root_ / "data/file.bin", pattern_bytes(10000, 1));
    velmora_test::write_file(*root_ / "data/big.bin", pattern_bytes(kChunkSize + 1, 2));
    velmora_test::write_file(*root_ / "data/exact.bin", pattern_bytes(kChunkSize, 3));
    mirror_ = new velmora_test::Mirror(*root_, 300);
  }
  static void TearDownTestSuite() {
    delete mirror_;
    fs::remove_all(*root_);
    delete root_;
  }
  // Points the NOMADS base at mirror host 1, so url(path, 1) is treated as NOMADS while host 0
  // stays an ordinary server. The pacing state, request log, 50 ms minimum interval and 300 ms
  // cool-down all live in a per-test folder. default_client is called only after these settings
  // are in place.
  void SetUp() override {
    state_dir_ = velmora_test::temp_dir("pace");
    ::setenv("VELMORA_NOMADS_BASE_URL", mirror_->base(1).c_str(), 1);
    ::setenv("VELMORA_NOMADS_RATE_STATE", (state_dir_ / "pace.state").c_str(), 1);
    ::setenv("VELMORA_NOMADS_MIN_INTERVAL_MS", "50", 1);
    ::setenv("VELMORA_NOMADS_COOLDOWN_MS", "300", 1);
    ::setenv("VELMORA_NOMADS_REQUEST_LOG", (state_dir_ / "nomads.jsonl").c_str(), 1);
    // Clears the faults and empties the mirror's request log, so each test's request counts start
    // at zero.
    mirror_->set_faults("{}");
    mirror_->clear_log();
    client_ = default_client();
  }
  void TearDown() override {
    // Unsets the settings so they cannot leak into the plain TEST cases later in the file.
    for (const char* v : {"VELMORA_NOMADS_BASE_URL", "VELMORA_NOMADS_RATE_STATE", "VELMORA_NOMADS_MIN_INTERVAL_MS",
                          "VELMORA_NOMADS_COOLDOWN_MS", "VELMORA_NOMADS_REQUEST_LOG"})
      ::unsetenv(v);
    fs::remove_all(state_dir_);
  }
  // Host 0 is the ordinary server; host 1 is the one named as NOMADS in SetUp.
  std::string url(const std::string& path, int host = 0) const { return mirror_->base(host) + path; }
  std::vector<std::uint8_t> file(const std::string& rel) const { return velmora_test::read_file(*root_ / rel); }
  // Counts the logged requests for one exact path. The closing quote in the pattern stops
  // /data/file.bin from also matching a longer path. A redirect is counted under each path it
  // passes through.
  std::size_t requests_for(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& l : mirror_->log_lines())
      if (l.find("\"path\":\"" + path + "\"") != std::string::npos) ++n;
    return n;
  }

  static fs::path* root_;
  static velmora_test::Mirror* mirror_;
  fs::path state_dir_;
  DownloadClient client_;
};
fs::path* ClientTest::root_ = nullptr;
velmora_test::Mirror* ClientTest::mirror_ = nullptr;

// Three ranges are asked for, and the last one is open-ended. The result must keep this list
// order, not the order of the offsets or of arrival.
TEST_F(ClientTest, GetRangesConcatenatesInListOrder) {
  testing::internal::CaptureStderr();
  // The first range gives 100 bytes (100–199) and the second gives 10 (5000–5009). The third runs
  // from 9990 to the end of a 10000-byte file, so it gives 10 more. That makes the 120 in the
  // progress line, which starts with a carriage return and ends in padding spaces and a newline.
  const auto r = get_ranges(client_, url("/data/file.bin"), {{100, 199}, {5000, 5009}, {9990, kOpenEnd}});
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << to_string(r.error());
  const auto f = file("data/file.bin");
  std::vector<std::uint8_t> expected(f.begin() + 100, f.begin() + 200);
  expected.insert(expected.end(), f.begin() + 5000, f.begin() + 5010);
  expected.insert(expected.end(), f.begin() + 9990, f.end());
  EXPECT_EQ(*r, expected);
  EXPECT_NE(err.find("\r  Downloaded 3 chunks, 120 bytes total.    \n"), std::string::npos) << err;
  // Each range is one request, so three ranges make three requests with no merging.
  EXPECT_EQ(requests_for("/data/file.bin"), 3u);
}

// One thread's requests go over one kept-alive connection (the mirror logs the client port
// of every request); each answer is still its own: status, range and body.
TEST_F(ClientTest, OneThreadsRequestsShareOneConnection) {
  const std::vector<std::uint8_t> all = file("data/file.bin");
  std::vector<std::string> ports;
  for (int i = 0; i < 5; ++i) {
    // For i = 2 this asks for bytes=2000-2099, exactly 100 bytes, so each body is checked against
    // its own slice of the file.
    const std::uint64_t first = 1000u * static_cast<std::uint64_t>(i), last = first + 99;
    const auto r = curl_transport(HttpRequest{HttpMethod::Get, url("/data/file.bin"),
                                              "bytes=" + std::to_string(first) + "-" + std::to_string(last), 1000,
                                              std::chrono::milliseconds(10000)});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 206);
    EXPECT_EQ(r->body, std::vector<std::uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(first),
                                                 all.begin() + static_cast<std::ptrdiff_t>(last) + 1));
  }
  // A HEAD in between leaves no option behind: the next GET reads its body.
  ASSERT_TRUE(curl_transport(HttpRequest{HttpMethod::Head, url("/data/file.bin"), std::nullopt, kNoBody, {}}));
  // After the HEAD, a plain GET of the whole 10000-byte file must still return the full body.
  const auto whole = curl_transport(HttpRequest{HttpMethod::Get, url("/data/file.bin"), std::nullopt, 20000, {}});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, all);
  for (const auto& line : mirror_->log_lines()) {
    const auto at = line.find("\"client_port\":");
    ASSERT_NE(at, std::string::npos) << line;
    // Keeps the text from "client_port": up to the next comma or brace. These fragments are
    // compared as strings.
    ports.push_back(line.substr(at, line.find_first_of(",}", at) - at));
  }
  // Five ranged GETs, the HEAD and the whole GET make seven log lines. If all seven share one
  // port, they used one connection.
  ASSERT_EQ(ports.size(), 7u);
  for (const auto& p : ports) EXPECT_EQ(p, ports.front());
}

TEST_F(ClientTest, EmptyRangeListReturnsNothingAndPrintsNothing) {
  testing::internal::CaptureStderr();
  const auto r = get_ranges(client_, url("/data/file.bin"), {});
  // When no range is asked for, no progress line is printed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(requests_for("/data/file.bin"), 0u);
}

TEST_F(ClientTest, OpenRangeSendsFirstOffsetOnly) {
  // With kOpenEnd as the last offset, 10000 − 9000 leaves 1000 bytes.
  const auto r = get_range(client_, url("/data/file.bin"), 9000, kOpenEnd);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 1000u);
  const auto lines = mirror_->log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"range\":\"bytes=9000-\""), std::string::npos) << lines[0];
}

TEST_F(ClientTest, ServerIgnoringRangeGivesWholeFileOnceNotCopies) {
  mirror_->set_faults(R"({"/data/file.bin": [{"ignore_range": true}]})");
  testing::internal::CaptureStderr();
  // Three ranges are sent to a server that answers 200 with the whole file.
  const auto r = get_ranges(client_, url("/data/file.bin"), {{0, 99}, {200, 299}, {400, 499}});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << to_string(r.error());
  // The result must be the file itself, not three copies of it and not three slices.
  EXPECT_EQ(*r, file("data/file.bin"));
  EXPECT_EQ(requests_for("/data/file.bin"), 1u);  // no further request after the whole answer
}

TEST_F(ClientTest, MismatchedContentRangeIsRefused) {
  // The mirror claims bytes 0-99 for a request of 100-199. The client must refuse that answer
  // rather than hand back the wrong bytes.
  mirror_->set_faults(R"({"/data/file.bin": [{"content_range": "bytes 0-99/10000"}]})");
  testing::internal::CaptureStderr();
  const auto r = get_ranges(client_, url("/data/file.bin"), {{100, 199}});
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_NE(to_string(r.error()).find("Content-Range 'bytes 0-99/10000' instead of bytes=100-199"), std::string::npos)
      << to_string(r.error());
}

TEST_F(ClientTest, ShortBodyFailsToRead) {
  mirror_->set_faults(R"({"/data/file.bin": [{"short_body": 10}]})");
  const auto r = get_bytes(client_, url("/data/file.bin"));
  ASSERT_FALSE(r);
  // rfind at position 0 is a prefix test. The text after the final ": " comes from the transport,
  // so it is not pinned here.
  EXPECT_EQ(to_string(r.error()).rfind("HTTP error: failed to read " + url("/data/file.bin") + ": ", 0), 0u)
      << to_string(r.error());
}

TEST_F(ClientTest, FourFailuresMakeFourAttemptsAndThreeRetryLines) {
  // A 503 answers every attempt.
  mirror_->set_faults(R"({"/data/file.bin": [{"status": 503}]})");
  testing::internal::CaptureStderr();
  const auto r = get_bytes(client_, url("/data/file.bin"));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "HTTP error: HTTP request failed for " + url("/data/file.bin") + ": status code 503");
  // With the default configuration this is one attempt plus three retries, as the "/3" in the
  // retry lines shows.
  EXPECT_EQ(requests_for("/data/file.bin"), 4u);
  const std::string u = url("/data/file.bin");
  // The waits double each time: 500ms, then 1s, then 2s, printed in short_duration form.
  EXPECT_NE(err.find("  Retry 1/3 for " + u + " after 500ms (status code 503)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("  Retry 2/3 for " + u + " after 1s (status code 503)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("  Retry 3/3 for " + u + " after 2s (status code 503)\n"), std::string::npos) << err;
}

TEST_F(ClientTest, TooManyRequestsIsRetriedThenSucceeds) {
  // "times": 1 limits the 429 to the first request, so the retry gets the file.
  mirror_->set_faults(R"({"/data/file.bin": [{"status": 429, "times": 1}]})");
  testing::internal::CaptureStderr();
  const auto r = get_bytes(client_, url("/data/file.bin"));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r);
  EXPECT_EQ(requests_for("/data/file.bin"), 2u);
  EXPECT_NE(err.find("after 500ms (status code 429)"), std::string::npos);
}

// A 404 is not retried: one request is made and its status appears in the error.
TEST_F(ClientTest, NotFoundFailsAtOnce) {
  const auto r = get_bytes(client_, url("/data/missing.bin"));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()),
            "HTTP error: HTTP request failed for " + url("/data/missing.bin") + ": status code 404");
  EXPECT_EQ(requests_for("/data/missing.bin"), 1u);
}

TEST_F(ClientTest, ZeroRetriesMakeOneAttempt) {
  mirror_->set_faults(R"({"/data/file.bin": [{"status": 503}]})");
  // Setting max_retries to 0 leaves only the first attempt.
  client_.config.max_retries = 0;
  const auto r = get_bytes(client_, url("/data/file.bin"));
  ASSERT_FALSE(r);
  EXPECT_EQ(requests_for("/data/file.bin"), 1u);
}

// One redirect form to test: a name used in failure messages, and the fault rule for
// /data/moved.bin.
struct RedirectCase {
  const char* name;
  const char* rule;
};

TEST_F(ClientTest, RedirectsAbsoluteRootedAndRelativeReachTheTarget) {
  const std::vector<RedirectCase> cases = {
      {"absolute", R"({"redirect": "absolute", "to": "/data/file.bin"})"},
      {"rooted", R"({"redirect": "rooted", "to": "/data/file.bin", "status": 301})"},
      {"relative", R"({"redirect": "relative", "location": "file.bin", "status": 307})"},
      // White space around a header value is not part of it.
      {"padded", R"({"redirect": "relative", "location": "file.bin \t ", "status": 302})"},
  };
  // Faults and log are reset for each case, so each case counts exactly one request at the old
  // path and one at the target.
  for (const auto& c : cases) {
    mirror_->set_faults(std::string(R"({"/data/moved.bin": [)") + c.rule + "]}");
    mirror_->clear_log();
    const auto r = get_bytes(client_, url("/data/moved.bin"));
    ASSERT_TRUE(r) << c.name << ": " << to_string(r.error());
    EXPECT_EQ(*r, file("data/file.bin")) << c.name;
    EXPECT_EQ(requests_for("/data/moved.bin"), 1u) << c.name;
    EXPECT_EQ(requests_for("/data/file.bin"), 1u) << c.name;
  }
}

TEST_F(ClientTest, TenRedirectsAreFollowedAnEleventhIsTooMany) {
  std::string faults = "{";
  for (int i = 0; i < 11; ++i) {
    if (i) faults += ",";
    faults +=
        "\"/r" + std::to_string(i) + "\": [{\"redirect\": \"rooted\", \"to\": \"/r" + std::to_string(i + 1) + "\"}]";
  }
  faults += ", \"/r10\": [{\"redirect\": \"rooted\", \"to\": \"/data/file.bin\"}]}";
  mirror_->set_faults(faults);
  // r1 through r10 is ten redirects before reaching the file. Starting at r0 adds an eleventh, one
  // more than is allowed.
  const auto ok = get_bytes(client_, url("/r1"));  // r1..r10 then the file: 10 redirects
  ASSERT_TRUE(ok) << to_string(ok.error());
  const auto bad = get_bytes(client_, url("/r0"));  // 11 redirects
  ASSERT_FALSE(bad);
  EXPECT_EQ(to_string(bad.error()), "HTTP error: too many redirects while requesting " + url("/r0"));
}

TEST_F(ClientTest, RedirectWithoutLocationFailsOffNomads) {
  // Host 0 is not NOMADS, so a redirect without a Location is an error at once, reported with the
  // status and its reason phrase.
  mirror_->set_faults(R"({"/data/file.bin": [{"redirect": "none", "status": 302}]})");
  const auto r = get_bytes(client_, url("/data/file.bin"));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "HTTP error: redirect response missing Location header for " + url("/data/file.bin") +
                                      " (status 302 Found)");
}

// On host 1 the same missing Location is read as a rate-limit redirect. The client waits out a 300
// ms cool-down and then retries, and the retry gets the file because the fault fired only once.
TEST_F(ClientTest, NomadsRedirectWithoutLocationStartsCooldownAndRetries) {
  mirror_->set_faults(R"({"/data/file.bin": [{"redirect": "none", "status": 302, "times": 1}]})");
  const std::string u = url("/data/file.bin", 1);
  testing::internal::CaptureStderr();
  const auto r = get_bytes(client_, u);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_NE(err.find("  NOMADS cooldown 1/3 for " + u + " (probable over-rate-limit redirect 302 Found)\n"),
            std::string::npos)
      << err;
  const auto log = velmora_test::read_text(state_dir_ / "nomads.jsonl");
  // Cool-down entries carry a null elapsed time and end with the URL.
  EXPECT_NE(log.find(",\"kind\":\"cooldown\",\"status\":\"redirect_missing_location\",\"elapsed_ms\":null,\"url\":\"" +
                     u + "\"}\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"kind\":\"get\",\"status\":\"302\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"kind\":\"get\",\"status\":\"200\""), std::string::npos) << log;
  // The state file holds the cool-down end.
  const auto st = read_nomads_state(state_dir_ / "pace.state");
  // read_nomads_state reads the file named by VELMORA_NOMADS_RATE_STATE in SetUp.
  EXPECT_GT(st.cooldown_until_ms, 0u);
}

TEST_F(ClientTest, ParallelWholeSplitsAboveSixteenMebibytes) {
  testing::internal::CaptureStderr();
  const auto big = get_bytes_parallel_whole(client_, url("/data/big.bin"));
  const auto exact = get_bytes_parallel_whole(client_, url("/data/exact.bin"));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(big);
  ASSERT_TRUE(exact);
  EXPECT_EQ(*big, file("data/big.bin"));
  EXPECT_EQ(*exact, file("data/exact.bin"));
  std::vector<std::string> big_ranges, exact_ranges;
  for (const auto& l : mirror_->log_lines()) {
    const auto at = l.find("\"range\":");
    // 8 is the length of "range":, so the substring is the JSON value up to the next comma. That
    // is the quoted range, or null for a request without a Range header.
    const std::string rng = l.substr(at + 8, l.find(',', at) - at - 8);
    if (l.find("/data/big.bin") != std::string::npos) big_ranges.push_back(rng);
    if (l.find("/data/exact.bin") != std::string::npos) exact_ranges.push_back(rng);
  }
  // Parallel chunks reach the mirror in any order, so the ranges are sorted before they are
  // compared.
  std::sort(big_ranges.begin(), big_ranges.end());
  // The expected requests are the one-byte probe and then two chunks. These ranges imply that
  // kChunkSize is 16777216: 16777217 bytes split into 0-16777215 and the lone last byte.
  EXPECT_EQ(big_ranges,
            (std::vector<std::string>{"\"bytes=0-0\"", "\"bytes=0-16777215\"", "\"bytes=16777216-16777216\""}));
  // A file of exactly one chunk is not split. After the probe comes a plain GET with no Range,
  // which is logged as null.
  EXPECT_EQ(exact_ranges, (std::vector<std::string>{"\"bytes=0-0\"", "null"}));
}

TEST_F(ClientTest, ParallelWholeTakesAWholeAnswerToTheProbe) {
  // When the one-byte probe already gets the whole file as a 200, that body is the result and no
  // chunk is requested.
  mirror_->set_faults(R"({"/data/big.bin": [{"ignore_range": true}]})");
  const auto big = get_bytes_parallel_whole(client_, url("/data/big.bin"));
  ASSERT_TRUE(big);
  EXPECT_EQ(*big, file("data/big.bin"));
  EXPECT_EQ(requests_for("/data/big.bin"), 1u);
}

TEST_F(ClientTest, HeadOkAnswers) {
  EXPECT_TRUE(head_ok(client_, url("/data/file.bin")));
  EXPECT_FALSE(head_ok(client_, url("/data/missing.bin")));
  // On the NOMADS host, availability is checked with a ranged GET instead of a HEAD.
  EXPECT_TRUE(head_ok(client_, url("/data/file.bin", 1)));  // NOMADS: ranged GET
  EXPECT_FALSE(head_ok(client_, url("/data/missing.bin", 1)));
  mirror_->set_faults(R"({"/data/file.bin": [{"ignore_range": true}]})");
  mirror_->clear_log();
  // With ignore_range, the ranged GET returns 200 with the full body. The status alone is enough,
  // and only that one GET is logged.
  EXPECT_TRUE(head_ok(client_, url("/data/file.bin", 1)));  // a 200 counts, body unread
  const auto lines = mirror_->log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"method\":\"GET\""), std::string::npos);
}

// The NOMADS probe: a redirect without Location marks a cool-down and fails the pass; the second
// pass (after the cool-down) answers. A 404 is false at once, without a second pass.
TEST_F(ClientTest, NomadsProbePassesAndCooldowns) {
  const std::string u = url("/data/file.bin", 1);
  mirror_->set_faults(R"({"/data/file.bin": [{"redirect": "none", "status": 302, "times": 1}]})");
  EXPECT_TRUE(head_ok(client_, u));
  // The first pass gets the 302 without a Location. The second pass, after the cool-down, gets the
  // 206.
  EXPECT_EQ(requests_for("/data/file.bin"), 2u);
  const auto log = velmora_test::read_text(state_dir_ / "nomads.jsonl");
  EXPECT_NE(log.find("\"kind\":\"cooldown\",\"status\":\"range_probe_redirect_missing_location\",\"elapsed_ms\":null"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"kind\":\"get_range\",\"status\":\"302\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"kind\":\"get_range\",\"status\":\"206\""), std::string::npos) << log;
  mirror_->clear_log();
  // A 404 on the NOMADS host costs one request, with no second pass.
  EXPECT_FALSE(head_ok(client_, url("/data/missing.bin", 1)));
  EXPECT_EQ(requests_for("/data/missing.bin"), 1u);
  // A retryable status fails the pass: one more pass, then false.
  mirror_->set_faults(R"({"/data/file.bin": [{"status": 503}]})");
  mirror_->clear_log();
  EXPECT_FALSE(head_ok(client_, u));
  // Two passes of one request each: within a pass, the probe does not retry a 503.
  EXPECT_EQ(requests_for("/data/file.bin"), 2u);
}

// Each case holds a source URL, a Location value and the URL expected after resolving.
struct ResolveCase {
  const char* source;
  const char* location;
  const char* expected;
};

TEST(ResolveRedirect, Table) {
  const std::vector<ResolveCase> cases = {
      {"https://h.example/x/y/file.grib2", "other.grib2", "https://h.example/x/y/other.grib2"},
      {"https://h.example/x/y/file.grib2", "/z/f", "https://h.example/z/f"},
      {"https://h.example/x/y/file.grib2", "HTTPS://a/b", "https://h.example/x/y/HTTPS://a/b"},
      {"https://h.example/file", "g", "https://h.example/g"},
      {"https://h.example:8443/a/b?q=1", "c?d=2", "https://h.example:8443/a/c?d=2"},
      {"http://x/a", "https://elsewhere/b", "https://elsewhere/b"},
      // Dot segments stay as written, in the source's path and in the value.
      {"https://h.example/a/../b/./file.grib2", "x", "https://h.example/a/../b/./x"},
      {"https://h.example/a/b/file.grib2", "../c", "https://h.example/a/b/../c"},
  };
  for (const auto& c : cases) {
    const auto r = resolve_redirect_url(c.source, c.location);
    ASSERT_TRUE(r) << c.source;
    EXPECT_EQ(*r, c.expected);
  }
  // A source without a scheme gives nothing to resolve against, so it is an error.
  const auto bad = resolve_redirect_url("no-scheme/path", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(to_string(bad.error()), "HTTP error: redirect source URL no-scheme/path is missing a scheme");
}

// Durations below one second print in milliseconds; whole seconds print with an s.
TEST(ShortDuration, Forms) {
  EXPECT_EQ(short_duration(std::chrono::milliseconds(500)), "500ms");
  EXPECT_EQ(short_duration(std::chrono::milliseconds(1000)), "1s");
  EXPECT_EQ(short_duration(std::chrono::milliseconds(20000)), "20s");
}

}  // namespace

namespace {

TEST_F(ClientTest, TextOverTheLimitFailsToRead) {
  // get_text caps bodies at the 10485760 bytes named in the message. big.bin, at just over 16 MiB,
  // exceeds that cap.
  const auto r = get_text(client_, url("/data/big.bin"));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()),
            "HTTP error: failed to read " + url("/data/big.bin") + ": body is larger than the limit of 10485760 bytes");
}

TEST_F(ClientTest, TimeoutCoversTheWholeRequest) {
  ::setenv("VELMORA_DOWNLOAD_TIMEOUT_SECONDS", "1", 1);
  // from_env reads this setting as a number of seconds.
  EXPECT_EQ(DownloadConfig::from_env().timeout, std::chrono::seconds(1));
  auto client = default_client();
  // With no retries, a single delayed attempt decides the outcome. The 2500 ms delay exceeds the 1
  // s timeout.
  client.config.max_retries = 0;
  mirror_->set_faults(R"({"/data/file.bin": [{"delay_ms": 2500}]})");
  const auto r = get_bytes(client, url("/data/file.bin"));
  ::unsetenv("VELMORA_DOWNLOAD_TIMEOUT_SECONDS");
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()).rfind("HTTP error: HTTP request failed for " + url("/data/file.bin") + ": ", 0), 0u);
  // Zero, empty and non-numeric values all fall back to 300 seconds.
  for (const char* v : {"0", "", "x"}) {
    ::setenv("VELMORA_DOWNLOAD_TIMEOUT_SECONDS", v, 1);
    EXPECT_EQ(DownloadConfig::from_env().timeout, std::chrono::seconds(300)) << v;
  }
  ::setenv("VELMORA_DOWNLOAD_TIMEOUT_SECONDS", " 5", 1);  // trimmed, as every setting is
  EXPECT_EQ(DownloadConfig::from_env().timeout, std::chrono::seconds(5));
  ::unsetenv("VELMORA_DOWNLOAD_TIMEOUT_SECONDS");
}

TEST_F(ClientTest, DiskCacheServesRepeatedRequests) {
  const auto dir = velmora_test::temp_dir("disk-cache");
  // The cache uses a fresh folder, so nothing left from earlier runs can be hit.
  client_.cache = DiskCache{dir};
  const auto first = get_range(client_, url("/data/file.bin"), 0, 999);
  ASSERT_TRUE(first);
  const auto again = get_range(client_, url("/data/file.bin"), 0, 999);
  ASSERT_TRUE(again);
  EXPECT_EQ(*first, *again);
  // The second identical range comes from disk, so only one request reaches the mirror.
  EXPECT_EQ(requests_for("/data/file.bin"), 1u);
  // The cache key for a single range is the URL, a bar, then the first and last offsets.
  EXPECT_TRUE(fs::exists(cache_path(*client_.cache, url("/data/file.bin") + "|0-999")));
  fs::remove_all(dir);
}

TEST(DiskCacheKeys, NamesAndKeys) {
  const DiskCache cache{"/root-of-cache"};
  // Even an empty key gets a file: a 16-digit hex name with a .grib2 suffix, inside a folder named
  // by its first two digits.
  EXPECT_EQ(cache_path(cache, ""), fs::path("/root-of-cache/cb/cbf29ce484222325.grib2"));
  // Several ranges are joined with commas after "|ranges:".
  EXPECT_EQ(cache_key_ranges("U", {{0, 999}, {2000, 2999}}), "U|ranges:0-999,2000-2999");
  // An open end is written out as the number kOpenEnd holds.
  EXPECT_EQ(cache_key_ranges("U", {{5, kOpenEnd}}), "U|ranges:5-18446744073709551615");
  const auto dir = velmora_test::temp_dir("dc");
  velmora_test::write_text(dir / "file", "x");
  testing::internal::CaptureStderr();
  // The cache root lies under a regular file, so creating its folder fails. put reports this on
  // stderr and carries on, and get then finds nothing.
  put(DiskCache{dir / "file" / "sub"}, "k", {1, 2});
  const auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("calvane cache: failed to create dir \"", 0), 0u) << err;
  EXPECT_FALSE(get(DiskCache{dir / "file" / "sub"}, "k"));
  put(DiskCache{dir / "ok"}, "k", {1, 2});
  EXPECT_EQ(get(DiskCache{dir / "ok"}, "k"), (Bytes{1, 2}));
  fs::remove_all(dir);
}

// What is no regular file in place of a kept download (a FIFO, a folder) is never waited on: it is
// a miss, set aside, so that the next download is kept there again.
TEST(DiskCacheKeys, WhatIsNoFileIsSetAsideWithoutWaiting) {
  const auto dir = velmora_test::temp_dir("dc_nofile");
  const DiskCache cache{dir};
  // Runs once with a FIFO and once with a folder, each placed where the cache entry for "k" would
  // go.
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "fifo" : "folder");
    const auto path = cache_path(cache, "k");
    fs::create_directories(path.parent_path());
    if (fifo) {
      // Opening a FIFO for reading blocks while it has no writer. A get that treated the FIFO as a
      // file would hang here.
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      fs::create_directories(path / "inside");
    }
    EXPECT_FALSE(get(cache, "k"));
    // The odd entry is moved away, not left in place.
    EXPECT_FALSE(fs::exists(path));
    std::size_t aside = 0;
    for (const auto& e : fs::directory_iterator(path.parent_path()))
      aside += e.path().filename().string().find(".corrupt-download_cache_read_error-") != std::string::npos;
    EXPECT_EQ(aside, 1u);
    put(cache, "k", {3});
    EXPECT_EQ(get(cache, "k"), (Bytes{3}));
    // The whole folder is removed after each pass, so the next pass counts set-aside entries from
    // zero.
    fs::remove_all(dir);
  }
}

}  // namespace

namespace {

// Once one range has failed the call has failed: no further range is requested.
TEST_F(ClientTest, OneFailedRangeStopsFurtherRequests) {
  // Only the first request gets the 404, and a 404 is not retried. Later ranges would succeed if
  // they were asked for, so a count of 1 proves none were.
  mirror_->set_faults(R"({"/data/file.bin": [{"status": 404, "times": 1}]})");
  testing::internal::CaptureStderr();
  const auto r = get_ranges(client_, url("/data/file.bin"), {{0, 9}, {100, 109}, {200, 209}, {300, 309}, {400, 409}});
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "HTTP error: HTTP request failed for " + url("/data/file.bin") + ": status code 404");
  EXPECT_EQ(requests_for("/data/file.bin"), 1u);
}

}  // namespace

namespace {

// A server's claimed total is refused above 64 GiB before anything is sized from it: one request
// (the one-byte probe), no chunk list, no plain GET afterwards.
TEST_F(ClientTest, LyingContentRangeTotalIsRefusedAfterOneRequest) {
  // total is what the mirror's Content-Range reports; claimed is the figure expected in the error
  // message.
  struct Case {
    const char* total;
    const char* claimed;
  };
  // The last total does not fit in 64 bits, yet the error must echo it digit for digit.
  for (const Case& c : std::vector<Case>{{"18446744073709551615", "18446744073709551615"},
                                         {"549755813888", "549755813888"},  // 2^39: 32768 chunks
                                         {"68719476737", "68719476737"},    // one past the limit
                                         {"99999999999999999999999", "99999999999999999999999"}}) {
    // The fault replaces the Content-Range on the one-byte probe's answer.
    mirror_->set_faults(std::string(R"({"/data/big.bin": [{"content_range": "bytes 0-0/)") + c.total + R"("}]})");
    mirror_->clear_log();
    const auto r = get_bytes_parallel_whole(client_, url("/data/big.bin"));
    ASSERT_FALSE(r) << c.total;
    EXPECT_EQ(to_string(r.error()), "HTTP error: claimed size of " + url("/data/big.bin") + " is " + c.claimed +
                                        " bytes (Content-Range total), above the limit of 68719476736 bytes");
    // Only the probe is sent, because the size check comes before any chunk or fallback GET.
    EXPECT_EQ(requests_for("/data/big.bin"), 1u) << c.total;
  }
}

// A claim at the limit is believed until the chunks disagree with it; after the first failed
// chunk no further chunk is requested (at most the ones already in flight on the I/O threads).
TEST_F(ClientTest, ParallelWholeStopsAfterTheFirstFailedChunk) {
  // content_range_total keeps claiming 68719476736, which equals the limit and so is accepted, and
  // chunking starts.
  mirror_->set_faults(R"({"/data/big.bin": [{"content_range_total": 68719476736}]})");
  testing::internal::CaptureStderr();
  const auto r = get_bytes_parallel_whole(client_, url("/data/big.bin"));
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  // The real file has just one byte past the first chunk. So the second chunk's answer covers
  // 16777216-16777216 where 16777216-33554431 was asked.
  EXPECT_NE(to_string(r.error()).find("has Content-Range 'bytes 16777216-16777216/68719476736' instead of "
                                      "bytes=16777216-33554431"),
            std::string::npos)
      << to_string(r.error());
  // The probe, the first chunk alone, then at most eight chunks in flight: not 4096 chunks.
  EXPECT_LE(requests_for("/data/big.bin"), 10u);
}

// A probe counts only a final 200 or 206; it follows redirects through the download engine.
TEST_F(ClientTest, ProbeOutcomes) {
  // This is the target for the followed redirect. It stays in the shared root for the rest of the
  // suite.
  velmora_test::write_text(*root_ / "data/moved.bin", "x");
  struct Case {
    const char* name;
    const char* fault;  // rule for /data/file.bin
    ProbeOutcome head;
  };
  const std::vector<Case> cases = {
      {"plain", "", ProbeOutcome::Present},
      {"followed redirect", R"({"redirect": "rooted", "to": "/data/moved.bin"})", ProbeOutcome::Present},
      {"redirect to a missing file", R"({"redirect": "rooted", "to": "/data/none.bin"})", ProbeOutcome::Absent},
      {"redirect loop", R"({"redirect": "rooted"})", ProbeOutcome::Absent},
      {"redirect to another scheme", R"({"redirect": "relative", "location": "file:///etc/passwd"})",
       ProbeOutcome::Absent},
      {"redirect to a dead port", R"({"redirect": "relative", "location": "http://127.0.0.1:9/x"})",
       ProbeOutcome::Unreachable},
      {"302 without Location", R"({"redirect": "none", "status": 302})", ProbeOutcome::Absent},
      {"304", R"({"redirect": "none", "status": 304})", ProbeOutcome::Absent},
      {"204", R"({"status": 204})", ProbeOutcome::Absent},
      {"only 100 Continue", R"({"continue_only": true, "seconds": 10})", ProbeOutcome::Unreachable},
      {"never answers", R"({"hang": true, "seconds": 10})", ProbeOutcome::Unreachable},
  };
  ::setenv("VELMORA_DOWNLOAD_TIMEOUT_SECONDS", "1", 1);
  const auto client = default_client();
  ::unsetenv("VELMORA_DOWNLOAD_TIMEOUT_SECONDS");
  for (const auto& c : cases) {
    mirror_->set_faults(std::string(R"({"/data/file.bin": [)") + c.fault + "]}");
    // The default probe and a ranged one-byte GET must give the same outcome for every fault.
    EXPECT_EQ(probe_availability(client, url("/data/file.bin")), c.head) << c.name;
    ProbeOptions ranged;
    ranged.method = HttpMethod::Get;
    ranged.range = "bytes=0-0";
    EXPECT_EQ(probe_url(client, url("/data/file.bin"), ranged), c.head) << c.name << " (ranged GET)";
  }
}

}  // namespace

// The client with its transport, clock and progress output replaced: the retry schedule, the
// redirect engine's hops and limits, probes, range checks and pool faults, without a server and
// without waiting.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "trevan_core/client.hpp"

using namespace trevan_core;

namespace {

// Answers from a script per URL (the last entry repeats); records requests, sleeps and
// progress text.
struct Fake {
  using Answer = tl::expected<HttpResponse, HttpFailure>;
  // URL to scripted answers: the n-th request to a URL gets entry n, and once the list is used up
  // the last entry repeats.
  std::map<std::string, std::vector<Answer>> script;
  // Every request in arrival order, including the ones the transport then throws on.
  std::vector<HttpRequest> requests;
  // Each wait the client asks for; nothing really sleeps, so back-off schedules run instantly.
  std::vector<std::chrono::milliseconds> sleeps;
  std::string progress;
  // Guards the recorded fields, because get_ranges calls the transport from worker tasks.
  std::mutex mutex;
  // When set, any ranged request other than bytes=0-9 throws, so one task of a multi-range fetch
  // faults while the others succeed.
  bool throw_on_range = false;

  // The lambdas capture this, so the Fake must outlive the client it returns and must not be moved
  // while that client is in use.
  DownloadClient client() {
    DownloadClient c;
    c.transport = [this](const HttpRequest& r) -> Answer {
      std::lock_guard g(mutex);
      requests.push_back(r);
      if (throw_on_range && r.range && *r.range != "bytes=0-9") throw std::runtime_error("boom");
      // at() throws for an unscripted URL, so a request to an unexpected URL becomes a fault
      // instead of an answer.
      auto& answers = script.at(r.url);
      // The request was recorded above, so seen is at least 1; min clamps it, so with two answers
      // the third request to a URL gets answers[1].
      std::size_t seen = 0;
      for (const auto& q : requests) seen += q.url == r.url;
      return answers[std::min(seen, answers.size()) - 1];
    };
    c.clock.sleep = [this](std::chrono::milliseconds d) {
      std::lock_guard g(mutex);
      sleeps.push_back(d);
    };
    c.progress = [this](std::string_view text) {
      std::lock_guard g(mutex);
      progress += text;
    };
    return c;
  }
};

// status_text is only the number (302 gives "302"), which is why the missing-Location error below
// ends with "(status 302)".
HttpResponse answer(std::uint16_t status, std::string body = {}, std::optional<std::string> location = {},
                    std::optional<std::string> content_range = {}) {
  HttpResponse r;
  r.status = status;
  r.status_text = std::to_string(status);
  r.location = std::move(location);
  r.content_range = std::move(content_range);
  r.body.assign(body.begin(), body.end());
  return r;
}

// Wraps a failure in tl::unexpected so it converts to a Fake::Answer in the scripts.
tl::unexpected<HttpFailure> failure(HttpFailure f) { return tl::unexpected(std::move(f)); }

using std::chrono::milliseconds;

// The back-off doubles from 500 ms (500, 1000, 2000) for at most three retries, so four attempts
// in all; progress prints waits under a second in ms and longer ones in whole seconds ("1s",
// "2s").
TEST(FakeTransport, RetriesFollowTheScheduleWithoutWaiting) {
  struct Case {
    const char* name;
    std::vector<Fake::Answer> answers;
    std::vector<milliseconds> sleeps;
    const char* result;  // the text, or the error's message
    const char* progress;
  };
  const std::string u = "http://fake.test/f";
  // In "retries run out" the one answer repeats on all four attempts and progress is not checked
  // (nullptr); a 404 and a body fault are final at once, with no wait and no progress line.
  const std::vector<Case> cases = {
      {"three retryable statuses, then an answer",
       {failure(HttpFailure::status_code(503)), failure(HttpFailure::status_code(429)),
        failure(HttpFailure::status_code(500)), answer(200, "ok")},
       {milliseconds(500), milliseconds(1000), milliseconds(2000)},
       "ok",
       "  Retry 1/3 for http://fake.test/f after 500ms (status code 503)\n"
       "  Retry 2/3 for http://fake.test/f after 1s (status code 429)\n"
       "  Retry 3/3 for http://fake.test/f after 2s (status code 500)\n"},
      {"retries run out",
       {failure(HttpFailure::transport("Couldn't connect to server", true))},
       {milliseconds(500), milliseconds(1000), milliseconds(2000)},
       "HTTP error: HTTP request failed for http://fake.test/f: Couldn't connect to server",
       nullptr},
      {"a status that is not retried",
       {failure(HttpFailure::status_code(404))},
       {},
       "HTTP error: HTTP request failed for http://fake.test/f: status code 404",
       ""},
      {"a body over the limit",
       {[] {
         auto r = answer(200, "x");
         // A 200 whose body_error is set still fails, as a ReadFailed error, and is not retried.
         r.body_error = body_fault::OverLimit{10485760};
         return Fake::Answer(r);
       }()},
       {},
       "HTTP error: failed to read http://fake.test/f: body is larger than the limit of 10485760 bytes",
       ""},
  };
  for (const auto& c : cases) {
    Fake fake;
    fake.script[u] = c.answers;
    const auto r = get_text(fake.client(), u);
    // Compares the text on success or the error's message on failure, so one column covers both
    // outcomes.
    EXPECT_EQ(r ? *r : to_string(r.error()), c.result) << c.name;
    EXPECT_EQ(fake.sleeps, c.sleeps) << c.name;
    if (c.progress) {
      EXPECT_EQ(fake.progress, c.progress) << c.name;
    }
  }
}

// Location is resolved against the current URL: "c" from /a/b gives /a/c, "/d" goes to the host
// root, and an absolute URL switches host and scheme.
TEST(FakeTransport, RedirectsAreFollowedByHandUpToTen) {
  Fake fake;
  fake.script["http://fake.test/a/b"] = {answer(302, "", "c")};
  fake.script["http://fake.test/a/c"] = {answer(301, "", "/d")};
  fake.script["http://fake.test/d"] = {answer(307, "", "https://other.test/e")};
  fake.script["https://other.test/e"] = {answer(200, "end")};
  const auto r = get_text(fake.client(), "http://fake.test/a/b");
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(*r, "end");
  ASSERT_EQ(fake.requests.size(), 4u);
  EXPECT_EQ(fake.requests[3].url, "https://other.test/e");

  Fake loop;
  loop.script["http://fake.test/l"] = {answer(302, "", "/l")};
  const auto looped = get_text(loop.client(), "http://fake.test/l");
  ASSERT_FALSE(looped);
  EXPECT_EQ(to_string(looped.error()), "HTTP error: too many redirects while requesting http://fake.test/l");
  // Eleven requests: the first and ten followed redirects; the eleventh 302 is the one refused.
  EXPECT_EQ(loop.requests.size(), 11u);  // the first request and ten redirects

  Fake bare;
  // answer(302) sets no location, so the redirect has nowhere to go.
  bare.script["http://fake.test/n"] = {answer(302)};
  const auto missing = get_text(bare.client(), "http://fake.test/n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(to_string(missing.error()),
            "HTTP error: redirect response missing Location header for http://fake.test/n (status 302)");
}

TEST(FakeTransport, ProbesWaitBrieflyAndNeverRetryAnUnreachableServer) {
  const std::string u = "http://fake.test/p";
  Fake flaky;
  flaky.script[u] = {failure(HttpFailure::status_code(503)), answer(200)};
  EXPECT_EQ(probe_availability(flaky.client(), u), ProbeOutcome::Present);
  // One retry after 300 ms, not the 500 ms first step of the download schedule.
  EXPECT_EQ(flaky.sleeps, std::vector<milliseconds>{milliseconds(300)});
  EXPECT_EQ(flaky.requests[0].method, HttpMethod::Head);
  // Availability is probed with HEAD and reads no body.
  EXPECT_EQ(flaky.requests[0].body_limit, kNoBody);

  Fake down;
  down.script[u] = {failure(HttpFailure::transport("Timeout was reached", true))};
  // A transport failure flagged true ends the probe as Unreachable after a single request, with no
  // wait and no progress output.
  EXPECT_EQ(probe_availability(down.client(), u, 5), ProbeOutcome::Unreachable);
  EXPECT_EQ(down.requests.size(), 1u);
  EXPECT_TRUE(down.sleeps.empty());
  EXPECT_TRUE(down.progress.empty());
}

// The NOMADS file probe retries as a download does (the client's retries, the back-off schedule
// and its lines) and reads no body; a server it cannot reach gets no second request.
TEST(FakeTransport, FirstByteProbeRetriesAsADownloadDoes) {
  struct Case {
    const char* name;
    std::vector<Fake::Answer> answers;
    ProbeOutcome outcome;
    std::size_t requests;
    std::vector<milliseconds> sleeps;
  };
  // Four 503s end as Absent after four requests; a transport failure flagged false is retried like
  // a retryable status.
  const std::vector<Case> cases = {
      {"503, 503, 206",
       {failure(HttpFailure::status_code(503)), failure(HttpFailure::status_code(503)),
        answer(206, "", std::nullopt, "bytes 0-0/100")},
       ProbeOutcome::Present,
       3,
       {milliseconds(500), milliseconds(1000)}},
      {"four 503s",
       {failure(HttpFailure::status_code(503))},
       ProbeOutcome::Absent,
       4,
       {milliseconds(500), milliseconds(1000), milliseconds(2000)}},
      {"404 at once", {failure(HttpFailure::status_code(404))}, ProbeOutcome::Absent, 1, {}},
      {"refused",
       {failure(HttpFailure::transport("Couldn't connect to server", true))},
       ProbeOutcome::Unreachable,
       1,
       {}},
      {"timed out", {failure(HttpFailure::transport("Timeout was reached", true))}, ProbeOutcome::Unreachable, 1, {}},
      {"a broken answer, then 200",
       {failure(HttpFailure::transport("Recv failure: Connection reset by peer", false)), answer(200)},
       ProbeOutcome::Present,
       2,
       {milliseconds(500)}},
  };
  const std::string u = "http://fake.test/nomads/f.grib2";
  for (const auto& c : cases) {
    Fake fake;
    fake.script[u] = c.answers;
    EXPECT_EQ(probe_first_byte(fake.client(), u), c.outcome) << c.name;
    ASSERT_EQ(fake.requests.size(), c.requests) << c.name;
    for (const auto& r : fake.requests) {
      EXPECT_EQ(r.method, HttpMethod::Get) << c.name;
      // Every attempt, retries included, asks for only the first byte.
      EXPECT_EQ(r.range, std::optional<std::string>("bytes=0-0")) << c.name;
      EXPECT_EQ(r.body_limit, kNoBody) << c.name;
    }
    EXPECT_EQ(fake.sleeps, c.sleeps) << c.name;
    // Counts "  Retry " lines in the progress text; there must be one line for each recorded wait.
    std::size_t lines = 0;
    for (std::size_t at = fake.progress.find("  Retry "); at != std::string::npos;
         at = fake.progress.find("  Retry ", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.sleeps.size()) << c.name << ": " << fake.progress;
  }
  Fake fake;
  fake.script[u] = {failure(HttpFailure::status_code(503)), answer(206)};
  auto client = fake.client();
  // With no retries allowed, the first 503 is final: Absent after one request.
  client.config.max_retries = 0;
  EXPECT_EQ(probe_first_byte(client, u), ProbeOutcome::Absent);
  EXPECT_EQ(fake.requests.size(), 1u);
}

// The second and third ranges make the transport throw; get_ranges catches this and returns it as
// a WorkerPanicked error carrying the exception's message.
TEST(FakeTransport, AFaultingRangeTaskIsThatRangesErrorNotAnException) {
  const std::string u = "http://fake.test/r";
  Fake fake;
  fake.throw_on_range = true;
  fake.script[u] = {answer(206, "0123456789", std::nullopt, "bytes 0-9/100")};
  // Starts as a value so the call can be assigned inside EXPECT_NO_THROW.
  tl::expected<Bytes, CalvaneError> r = Bytes{};
  EXPECT_NO_THROW(r = get_ranges(fake.client(), u, {{0, 9}, {20, 29}, {40, 49}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "HTTP error: worker panicked: boom");
}

TEST(FakeTransport, TheOneContentRangeParser) {
  struct Case {
    const char* value;
    bool parses;
    std::optional<std::uint64_t> first, last, total;
    bool beyond;
  };
  const Case cases[] = {
      {"bytes 0-9/100", true, 0, 9, 100, false},
      {" bytes 5-5/* ", true, 5, 5, std::nullopt, false},
      {"bytes */100", true, std::nullopt, std::nullopt, 100, false},
      {"bytes 0-0/99999999999999999999999", true, 0, 0, std::nullopt, true},
      {"bytes 9-0/100", false, {}, {}, {}, false},
      {"bytes 0-9", false, {}, {}, {}, false},
      {"items 0-9/100", false, {}, {}, {}, false},
      {"bytes 0-9/1x", false, {}, {}, {}, false},
  };
  for (const auto& c : cases) {
    const auto cr = parse_content_range(c.value);
    ASSERT_EQ(cr.has_value(), c.parses) << c.value;
    if (!cr) continue;
    EXPECT_EQ(cr->span ? std::optional<std::uint64_t>(cr->span->first) : std::nullopt, c.first) << c.value;
    EXPECT_EQ(cr->span ? std::optional<std::uint64_t>(cr->span->last) : std::nullopt, c.last) << c.value;
    EXPECT_EQ(cr->total, c.total) << c.value;
    EXPECT_EQ(cr->total_beyond_64_bits, c.beyond) << c.value;
  }
  // The limit is 68719476736 bytes: that total is accepted, while 68719476737 is refused below.
  EXPECT_EQ(claimed_object_size("u", std::string("bytes 0-0/68719476736")).value(), 68719476736ull);
  // An unknown total and an absent header both give an empty value, not an error.
  EXPECT_EQ(claimed_object_size("u", std::string("bytes 0-0/*")).value(), std::nullopt);
  EXPECT_EQ(claimed_object_size("u", std::nullopt).value(), std::nullopt);
  const auto refused = claimed_object_size("u", std::string("bytes 0-0/68719476737"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(to_string(refused.error()),
            "HTTP error: claimed size of u is 68719476737 bytes (Content-Range total), "
            "above the limit of 68719476736 bytes");
}

}  // namespace

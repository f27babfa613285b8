// NOMADS pacing: state file reading, lock rules, damaged state, lock ownership, bounded waits,
// the private default folder, and two processes spaced by the interval on the loopback mirror.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"
#include "trevan_core/client.hpp"
#include "trevan_core/pacing.hpp"

using namespace trevan_core;
namespace fs = std::filesystem;

namespace {

class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::pair<const char*, std::string>> vars) {
    for (auto& [k, v] : vars) {
      names_.push_back(k);
      ::setenv(k, v.c_str(), 1);
    }
  }
  ~EnvGuard() {
    for (auto* k : names_) ::unsetenv(k);
  }

 private:
  std::vector<const char*> names_;
};

// The NOMADS role at nomads.test, paced every 20 ms through "pace.state" in a folder of its own,
// removed at the end.
struct PacedFolder {
  explicit PacedFolder(const std::string& tag)
      : dir(velmora_test::temp_dir(tag)),
        env({{"VELMORA_NOMADS_BASE_URL", "http://nomads.test"},
             {"VELMORA_NOMADS_RATE_STATE", (dir / "pace.state").string()},
             {"VELMORA_NOMADS_MIN_INTERVAL_MS", "20"}}) {}
  ~PacedFolder() { fs::remove_all(dir); }
  fs::path dir;
  EnvGuard env;
};

void set_mtime_age(const fs::path& p, int seconds_ago) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

TEST(NomadsState, ReadsLenientlyLastReadableKeyWins) {
  const auto dir = velmora_test::temp_dir("state");
  const auto p = dir / "s.state";
  velmora_test::write_text(p,
                           "junk\r\n\r\n last_request_ms = 12 \r\nother=5\nlast_request_ms=abc\n"
                           "cooldown_until_ms=+7\ncooldown_until_ms=9\n");
  const auto st = read_nomads_state(p);
  EXPECT_EQ(st.last_request_ms, 12u);
  EXPECT_EQ(st.cooldown_until_ms, 9u);
  const auto none = read_nomads_state(dir / "missing.state");
  EXPECT_EQ(none.last_request_ms, 0u);
  // A file that is not UTF-8 as a whole reads as zeros, readable lines included.
  velmora_test::write_text(p, "last_request_ms=12\ncooldown_until_ms=9\n\xff\n");
  const auto damaged = read_nomads_state(p);
  EXPECT_EQ(damaged.last_request_ms, 0u);
  EXPECT_EQ(damaged.cooldown_until_ms, 0u);
  const mode_t old_mask = ::umask(022);
  write_nomads_state(p, 5, 6);
  ::umask(old_mask);
  EXPECT_EQ(velmora_test::read_text(p), "last_request_ms=5\ncooldown_until_ms=6\n");
  struct stat info {};
  ASSERT_EQ(::stat(p.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);  // 0666 before the umask, like any state file
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(dir)) (void)e, ++files;
  EXPECT_EQ(files, 1u);  // no temporary file left
  fs::remove_all(dir);
}

TEST(NomadsState, LockPathReplacesExtension) {
  EXPECT_EQ(nomads_lock_path("/data/pace.state"), fs::path("/data/pace.lock"));
  EXPECT_EQ(nomads_lock_path("/data/pace"), fs::path("/data/pace.lock"));
}

TEST(NomadsState, EnvDurations) {
  struct Case {
    const char* value;
    long expected;
  };
  for (const auto& c :
       std::vector<Case>{{"0", 2500}, {"", 2500}, {"2.5", 2500}, {"100", 100}, {"+60", 60}, {" 100", 100}}) {
    ::setenv("VELMORA_NOMADS_MIN_INTERVAL_MS", c.value, 1);
    EXPECT_EQ(env_duration_ms("VELMORA_NOMADS_MIN_INTERVAL_MS", std::chrono::milliseconds(2500)).count(), c.expected)
        << "'" << c.value << "'";
  }
  ::unsetenv("VELMORA_NOMADS_MIN_INTERVAL_MS");
  EXPECT_EQ(env_duration_ms("VELMORA_NOMADS_MIN_INTERVAL_MS", std::chrono::milliseconds(2500)).count(), 2500);
}

TEST(NomadsState, DefaultStateLivesInPrivatePerUserFolder) {
  EnvGuard env({{"VELMORA_NOMADS_RATE_STATE", std::string()}, {"VELMORA_UNUSED_X", std::string()}});
  const auto p = nomads_state_path();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.filename(), "velmora_nomads_rate_limit.state");
  EXPECT_EQ(p.parent_path().filename(), "velmora-" + std::to_string(::getuid()));
  struct stat st {};
  ASSERT_EQ(::stat(p.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(NomadsLock, StaleRules) {
  const auto dir = velmora_test::temp_dir("lock");
  const auto lock = dir / "pace.lock";
  // Old: stale whatever it names.
  velmora_test::write_text(lock, std::to_string(::getpid()) + " 1 x\n");
  set_mtime_age(lock, 121);
  EXPECT_TRUE(is_stale_nomads_lock(lock));
  // Young, live owner: not stale.
  set_mtime_age(lock, 119);
  EXPECT_FALSE(is_stale_nomads_lock(lock));
  // Young, owner gone: stale.
  velmora_test::write_text(lock, "4000000000 1 x\n");
  EXPECT_TRUE(is_stale_nomads_lock(lock));
  EXPECT_TRUE(is_stale_nomads_lock(lock));
  // Young, not a number: not stale.
  velmora_test::write_text(lock, "garbage\n");
  EXPECT_FALSE(is_stale_nomads_lock(lock));
  fs::remove_all(dir);
}

TEST(NomadsLock, ReleaseRemovesOnlyItsOwnLock) {
  const auto dir = velmora_test::temp_dir("lockown");
  const auto state = dir / "pace.state";
  {
    auto lock = acquire_nomads_rate_lock(state);
    ASSERT_TRUE(lock);
    ASSERT_TRUE(fs::exists(dir / "pace.lock"));
    // Someone judged ours stale and took it over.
    velmora_test::write_text(dir / "pace.lock", std::to_string(::getpid()) + " 1 someoneelse\n");
  }
  EXPECT_TRUE(fs::exists(dir / "pace.lock"));
  fs::remove(dir / "pace.lock");
  {
    auto lock = acquire_nomads_rate_lock(state);
    ASSERT_TRUE(lock);
  }
  EXPECT_FALSE(fs::exists(dir / "pace.lock"));
  fs::remove_all(dir);
}

TEST(NomadsPacing, UncreatableLockGoesOnUnpacedWithOneLine) {
  const auto dir = velmora_test::temp_dir("nolock");
  velmora_test::write_text(dir / "file", "x");
  EnvGuard env({{"VELMORA_NOMADS_BASE_URL", "http://nomads.test"},
                {"VELMORA_NOMADS_RATE_STATE", (dir / "file" / "pace.state").string()},
                {"VELMORA_NOMADS_MIN_INTERVAL_MS", "20"}});
  testing::internal::CaptureStderr();
  pace_request("http://nomads.test/x");
  const auto err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("goes unpaced"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  fs::remove_all(dir);
}

// A pipe or a folder at the state file reads as no state, at once (a pipe is never opened for a
// read that waits for a writer), and the next grant writes a state file in a pipe's place.
TEST(NomadsPacing, StateThatIsNoFileReadsAsNoneWithoutWaiting) {
  const PacedFolder paced("state-nofile");
  const auto& dir = paced.dir;
  fs::create_directories(dir / "folder.state");
  const auto in_folder = read_nomads_state(dir / "folder.state");
  EXPECT_EQ(in_folder.last_request_ms, 0u);
  ASSERT_EQ(::mkfifo((dir / "pace.state").c_str(), 0600), 0);
  const auto piped = read_nomads_state(dir / "pace.state");
  EXPECT_EQ(piped.last_request_ms, 0u);
  EXPECT_EQ(piped.cooldown_until_ms, 0u);
  const u128 before = unix_now_ms();
  pace_request("http://nomads.test/x");
  EXPECT_TRUE(fs::is_regular_file(dir / "pace.state"));
  EXPECT_GE(read_nomads_state(dir / "pace.state").last_request_ms, before);
}

// What is no lock file at the pacing lock's path (a pipe, a folder, a dangling link) is a lock
// not made: it stays there, so the request goes unpaced at once, without waiting an interval
// (here 5 s) to try again, with one line; nothing is removed.
TEST(NomadsPacing, ALockThatIsNoFileGoesOnUnpaced) {
  const PacedFolder paced("lock-nofile");
  const EnvGuard long_interval({{"VELMORA_NOMADS_MIN_INTERVAL_MS", std::string("5000")}});
  const auto& dir = paced.dir;
  const auto lock = dir / "pace.lock";
  const std::vector<std::pair<fs::file_type, std::function<void()>>> forms = {
      {fs::file_type::fifo, [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {fs::file_type::directory, [&] { fs::create_directories(lock); }},
      {fs::file_type::symlink, [&] { fs::create_symlink(dir / "nowhere", lock); }},
  };
  for (const auto& [type, make] : forms) {
    make();
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    pace_request("http://nomads.test/x");
    const auto waited = std::chrono::steady_clock::now() - start;
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "  NOMADS pacing lock " + lock.string() +
                       " could not be taken; request to http://nomads.test/x"
                       " goes unpaced\n")
        << static_cast<int>(type);
    EXPECT_LT(waited, std::chrono::seconds(5)) << static_cast<int>(type);
    EXPECT_EQ(fs::symlink_status(lock).type(), type);
    fs::remove_all(lock);
  }
}

// A lock of a live process is waited on, and the wait is said: the lock's path, its holder and the
// longest wait. Dated 118 s back it goes stale (120 s) within two seconds and is taken over; dated
// in the future it is stale at once.
TEST(NomadsPacing, ALiveHoldersLockIsWaitedOnSaidAndBounded) {
  const PacedFolder paced("lock-live");
  const auto& dir = paced.dir;
  const auto lock = dir / "pace.lock";
  for (const int age : {118, -86400}) {
    velmora_test::write_text(lock, std::to_string(::getppid()) + " 1 token\n");
    set_mtime_age(lock, age);
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    pace_request("http://nomads.test/x");
    const auto waited = std::chrono::steady_clock::now() - start;
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_LT(waited, std::chrono::seconds(10)) << age;
    EXPECT_FALSE(fs::exists(lock)) << age;
    if (age < 0) {
      EXPECT_EQ(err, "");
      EXPECT_LT(waited, std::chrono::seconds(1));
      continue;
    }
    EXPECT_GE(waited, std::chrono::seconds(1));
    const std::string said = "  waiting for lock '" + lock.string() + "' held by process " +
                             std::to_string(::getppid()) +
                             ": it is taken over when that process ends or once it is more than 120 s old (in ";
    EXPECT_EQ(err.rfind(said, 0), 0u) << err;
    EXPECT_TRUE(err.find(" s); the wait ends after at most 19 s\n") != std::string::npos ||
                err.find(" s); the wait ends after at most 18 s\n") != std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// A cool-down that another process started (here 2 s ahead) is waited out, and the wait is said
// once: what waits, for how long, and where the cool-down is kept. A request after it is not held.
TEST(NomadsPacing, ACooldownWaitIsSaidOnce) {
  const PacedFolder paced("cooldown-said");
  const auto state = paced.dir / "pace.state";
  const u128 until = unix_now_ms() + 2000;
  write_nomads_state(state, 0, until);
  testing::internal::CaptureStderr();
  pace_request("http://nomads.test/x");
  pace_request("http://nomads.test/y");
  const auto err = testing::internal::GetCapturedStderr();
  EXPECT_GE(unix_now_ms(), until);
  EXPECT_EQ(err,
            "  NOMADS cool-down after a rate limit: request to http://nomads.test/x waits 2 s (the cool-down is "
            "kept in " +
                state.string() + "; requests to other sources are not paced)\n");
}

// A state path that holds a folder keeps no grant: the requests go unpaced, and that is said once
// per process, naming the path and the way out.
TEST(NomadsPacing, AStateThatCannotBeWrittenIsSaidOnce) {
  const PacedFolder paced("state-unwritable");
  const auto state = paced.dir / "pace.state";
  fs::create_directories(state / "inside");
  EXPECT_EQ(write_nomads_state(state, 1, 2), std::optional<std::string>("Is a directory (os error 21)"));
  testing::internal::CaptureStderr();
  pace_request("http://nomads.test/x");
  pace_request("http://nomads.test/y");
  mark_nomads_rate_limited("http://nomads.test/y", "redirect_missing_location");
  const auto err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "  NOMADS pacing state " + state.string() +
                     " could not be written (Is a directory (os error 21)); requests go unpaced until it can be: "
                     "remove what is there or set VELMORA_NOMADS_RATE_STATE\n");
  EXPECT_TRUE(fs::is_directory(state / "inside")) << "left as it was";
}

TEST(NomadsPacing, DamagedFarFutureStateIsRewritten) {
  const auto dir = velmora_test::temp_dir("damaged");
  EnvGuard env({{"VELMORA_NOMADS_BASE_URL", "http://nomads.test"},
                {"VELMORA_NOMADS_RATE_STATE", (dir / "pace.state").string()},
                {"VELMORA_NOMADS_MIN_INTERVAL_MS", "100"},
                {"VELMORA_NOMADS_COOLDOWN_MS", "1000"}});
  const u128 now = unix_now_ms();
  write_nomads_state(dir / "pace.state", now + 86400000, now + 86400000);  // a day ahead
  pace_request("http://nomads.test/x");                                    // returns without waiting a day
  const auto st = read_nomads_state(dir / "pace.state");
  EXPECT_GE(st.last_request_ms, now);
  EXPECT_LT(st.last_request_ms, now + 60000);
  EXPECT_EQ(st.cooldown_until_ms, 0u);
  EXPECT_FALSE(fs::exists(dir / "pace.lock"));
  fs::remove_all(dir);
}

TEST(NomadsPacing, OtherHostsAreNotPacedAndCooldownsAreNotExtended) {
  const auto dir = velmora_test::temp_dir("other");
  EnvGuard env({{"VELMORA_NOMADS_BASE_URL", "http://nomads.test"},
                {"VELMORA_NOMADS_RATE_STATE", (dir / "pace.state").string()},
                {"VELMORA_NOMADS_COOLDOWN_MS", "600000"},
                {"VELMORA_NOMADS_REQUEST_LOG", (dir / "log.jsonl").string()}});
  pace_request("http://elsewhere.test/x");
  EXPECT_FALSE(fs::exists(dir / "pace.state"));
  mark_nomads_rate_limited("http://nomads.test/a\"b", "redirect_missing_location");
  const auto first = read_nomads_state(dir / "pace.state").cooldown_until_ms;
  mark_nomads_rate_limited("http://nomads.test/a", "retry_rate_limit_error");
  EXPECT_EQ(read_nomads_state(dir / "pace.state").cooldown_until_ms, first);
  const auto log = velmora_test::read_text(dir / "log.jsonl");
  EXPECT_NE(log.find("\"kind\":\"cooldown\",\"status\":\"redirect_missing_location\",\"elapsed_ms\":null,"
                     "\"url\":\"http://nomads.test/a\\\"b\"}\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\"kind\":\"cooldown_existing\",\"status\":\"retry_rate_limit_error\""), std::string::npos);
  EXPECT_EQ(log.rfind("{\"ts_ms\":", 0), 0u);
  fs::remove_all(dir);
}

TEST(NomadsPacing, LogIntoMissingFolderIsSilent) {
  EnvGuard env({{"VELMORA_NOMADS_REQUEST_LOG", std::string("/nonexistent-velmora/dir/log.jsonl")},
                {"VELMORA_UNUSED_X", std::string()}});
  log_nomads_event("http://x", "get", "200", 5);
  SUCCEED();
}

// A request log that is a FIFO is written without waiting: with nobody reading, nothing is logged
// and nothing waits for a reader (in a child with a time bound, so that a wait fails the test
// instead of hanging it); with a reader, it reads the record.
TEST(NomadsPacing, ALogThatIsAFifoNeverHoldsARequest) {
  const auto dir = velmora_test::temp_dir("log-fifo");
  const auto log = dir / "log.jsonl";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  EnvGuard env({{"VELMORA_NOMADS_REQUEST_LOG", log.string()}});
  const pid_t pid = ::fork();
  if (pid == 0) {
    log_nomads_event("http://x", "get", "200", 5);
    ::_exit(0);
  }
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!WIFEXITED(status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the record waited for a reader of the FIFO";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  log_nomads_event("http://x", "get", "200", 5);
  char buffer[512] = {};
  const auto n = ::read(reader, buffer, sizeof buffer - 1);
  ::close(reader);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)).rfind("{\"ts_ms\":", 0), 0u) << buffer;
  EXPECT_EQ(buffer[n - 1], '\n');
  fs::remove_all(dir);
}

// Two processes fetching from the NOMADS role: the server sees their requests at least the
// interval apart.
TEST(NomadsPacing, TwoProcessesAreSpacedByTheInterval) {
  const auto root = velmora_test::temp_dir("pace-root");
  velmora_test::write_text(root / "f.txt", "hello");
  velmora_test::Mirror mirror(root, 60);
  const auto dir = velmora_test::temp_dir("pace2");
  EnvGuard env({{"VELMORA_NOMADS_BASE_URL", mirror.base(1)},
                {"VELMORA_NOMADS_RATE_STATE", (dir / "pace.state").string()},
                {"VELMORA_NOMADS_MIN_INTERVAL_MS", "400"}});
  const std::string url = mirror.base(1) + "/f.txt";
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const auto client = default_client();
      bool ok = true;
      for (int i = 0; i < 3; ++i) ok = ok && static_cast<bool>(get_text(client, url));
      ::_exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (auto pid : kids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<double> ts;
  for (const auto& l : mirror.log_lines()) {
    const auto at = l.find("\"ts\":");
    ts.push_back(std::stod(l.substr(at + 5)));
  }
  ASSERT_EQ(ts.size(), 6u);
  std::sort(ts.begin(), ts.end());
  // Grants are at least the interval apart; arrival at the server adds the jitter of connection
  // set-up and of the server's own thread scheduling (a loaded machine, sanitiser builds), so
  // one gap may shrink by that jitter while the six arrivals still span five intervals.
  // Without pacing the gaps are a few milliseconds.
  constexpr double kJitter = 0.25;
  for (std::size_t i = 1; i < ts.size(); ++i) EXPECT_GE(ts[i] - ts[i - 1], 0.4 - kJitter) << i;
  EXPECT_GE(ts.back() - ts.front(), 5 * 0.4 - kJitter);
  EXPECT_FALSE(fs::exists(dir / "pace.lock"));
  fs::remove_all(dir);
  fs::remove_all(root);
}

}  // namespace

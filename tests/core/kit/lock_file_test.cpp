// Lock files between processes and whole-buffer writes: the holder's line, release only of our
// own line, stale locks (holder gone, too old) broken, live ones waited for up to the rules'
// bound, failures as values.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "velmora_core/files.hpp"
#include "velmora_core/lock_file.hpp"

namespace {

namespace fs = std::filesystem;
namespace files = velmora_core::files;

fs::path temp_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("velmora-lock-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The first word names the holder.
std::optional<std::uint32_t> first_word_pid(std::string_view text) {
  const auto end = text.find(' ');
  std::uint32_t pid = 0;
  for (char c : text.substr(0, end)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return pid;
}

files::LockRules quick_rules() {
  return files::LockRules{std::chrono::milliseconds(1), std::chrono::milliseconds(30), std::chrono::seconds(120),
                          &first_word_pid};
}

auto line_of = [](std::string_view token) { return std::to_string(::getpid()) + " " + std::string(token) + "\n"; };

TEST(WriteAll, WritesEveryByteAndReportsTheSystemError) {
  const auto dir = temp_dir("write");
  const int fd = ::open((dir / "f").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string text(1 << 20, 'x');
  EXPECT_TRUE(files::write_all(fd, text));
  ::close(fd);
  EXPECT_EQ(files::read_file_text(dir / "f"), text);
  const auto bad = files::write_all(-1, std::string_view("x"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().error, EBADF);
  EXPECT_FALSE(files::read_file_text(dir));  // a folder is not a file
  EXPECT_FALSE(files::read_file_bytes(dir / "missing"));
  fs::remove_all(dir);
}

TEST(LockFile, HoldsItsLineAndRemovesOnlyItsOwnLine) {
  const auto dir = temp_dir("own");
  const auto path = dir / "sub" / "x.lock";  // missing folders are made
  {
    auto lock = files::acquire_lock(path, line_of, quick_rules());
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->path(), path);
    const auto line = files::read_file_text(path);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind(std::to_string(::getpid()) + " ", 0), 0u);
    EXPECT_EQ(line->size(), std::to_string(::getpid()).size() + 1 + 32 + 1);  // pid, token, line end
  }
  EXPECT_FALSE(fs::exists(path));
  {
    auto lock = files::acquire_lock(path, line_of, quick_rules());
    ASSERT_TRUE(lock);
    write_text(path, std::to_string(::getpid()) + " someoneelse\n");  // broken and retaken by another
  }
  EXPECT_TRUE(fs::exists(path));
  fs::remove_all(dir);
}

TEST(LockFile, StaleLocksAreBrokenLiveOnesTimeOut) {
  const auto dir = temp_dir("stale");
  const auto path = dir / "x.lock";
  struct Case {
    const char* name;
    std::string text;
    int age_seconds;
    bool stale;
  };
  const Case cases[] = {
      {"holder gone", "3999999 t\n", 0, true},
      {"live holder", std::to_string(::getppid()) + " t\n", 0, false},
      {"no holder named", "nobody t\n", 0, false},
      {"old, live holder", std::to_string(::getppid()) + " t\n", 121, true},
      {"young, live holder", std::to_string(::getppid()) + " t\n", 119, false},
      {"this process", std::to_string(::getpid()) + " t\n", 0, false},
      // A future time is no age to wait out; a few seconds ahead are the clocks of other hosts.
      {"dated an hour ahead, live holder", std::to_string(::getppid()) + " t\n", -3600, true},
      {"dated an hour ahead, no holder named", "nobody t\n", -3600, true},
      {"dated 2 s ahead, live holder", std::to_string(::getppid()) + " t\n", -2, false},
  };
  for (const auto& c : cases) {
    write_text(path, c.text);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(c.age_seconds));
    EXPECT_EQ(files::is_stale_lock(path, quick_rules()), c.stale) << c.name;
    auto lock = files::acquire_lock(path, line_of, quick_rules());
    if (c.stale) {
      EXPECT_TRUE(lock) << c.name;  // broken and taken at once
    } else {
      ASSERT_FALSE(lock) << c.name;
      EXPECT_EQ(lock.error().kind, files::LockFailure::Kind::TimedOut) << c.name;
      EXPECT_EQ(files::read_file_text(path), c.text) << c.name;  // a live holder's lock stays
    }
  }
  fs::remove_all(dir);
}

// A wait for a live holder's lock is said once on standard error, naming the lock, its holder,
// when it goes stale and the longest the wait can last; the lock (118.5 s of a stale age of 120 s
// old here) is taken over once stale.
TEST(LockFile, AWaitIsSaidOnceWithItsLockAndBound) {
  const auto dir = temp_dir("said");
  const files::LockRules rules{std::chrono::milliseconds(50), std::chrono::seconds(30), std::chrono::seconds(120),
                               &first_word_pid};
  struct Case {
    const char* name;
    std::string text;
    std::string holder;
  };
  const Case cases[] = {
      {"live holder", std::to_string(::getppid()) + " t\n",
       " held by process " + std::to_string(::getppid()) + ": it is taken over when that process ends or"},
      {"no holder named", "nobody t\n", ", which names no process: it is taken over"},
  };
  for (const auto& c : cases) {
    const auto path = dir / "x.lock";
    write_text(path, c.text);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::milliseconds(118500));
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const auto lock = files::acquire_lock(path, line_of, rules);
    const auto waited = std::chrono::steady_clock::now() - start;
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(lock) << c.name;
    EXPECT_GE(waited, std::chrono::seconds(1)) << c.name;
    EXPECT_LT(waited, std::chrono::seconds(10)) << c.name;
    // Said after a second of waiting: the lock goes stale within the next second, and the wait
    // has 29 s of its 30 left (28 on a machine slow to wake the waiter).
    const std::string head =
        "  waiting for lock '" + path.string() + "'" + c.holder + " once it is more than 120 s old";
    ASSERT_EQ(said.substr(0, head.size()), head) << c.name;
    const std::string tail = said.substr(head.size());
    EXPECT_TRUE(tail == " (in 1 s); the wait ends after at most 29 s\n" ||
                tail == " (in 1 s); the wait ends after at most 28 s\n")
        << c.name << ": " << said;
  }
  // A wait that ends within a second says nothing.
  {
    const auto path = dir / "quick.lock";
    write_text(path, std::to_string(::getppid()) + " t\n");
    testing::internal::CaptureStderr();
    const auto lock = files::acquire_lock(path, line_of, quick_rules());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(lock);
  }
  fs::remove_all(dir);
}

TEST(LockFile, AFolderThatCannotBeMadeIsACreateFailure) {
  const auto dir = temp_dir("create");
  write_text(dir / "file", "x");
  const auto lock = files::acquire_lock(dir / "file" / "x.lock", line_of, quick_rules());
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, files::LockFailure::Kind::Create);
  EXPECT_TRUE(lock.error().error);
  EXPECT_EQ(lock.error().where, dir / "file");  // the folder that could not be made
  fs::remove_all(dir);
}

// A stale lock in a folder where nothing can be removed (made unwritable; where permissions do
// not bind, as for root, a read-only tmpfs) can never be broken: the lock fails at once as one
// that cannot be made, so that the caller goes on without the cache, and the lock stays.
TEST(LockFile, AStaleLockThatCannotBeRemovedIsACreateFailure) {
  const auto dir = temp_dir("unremovable");
  const auto path = dir / "x.lock";
  const std::string text = "3999999 t\n";  // a holder that is gone
  write_text(path, text);
  bool mounted = false;
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  if (::access(dir.c_str(), W_OK) == 0) {
    ::chmod(dir.c_str(), 0755);
    fs::remove(path);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
      fs::remove_all(dir);
      GTEST_SKIP() << "the folder stays writable and no tmpfs can be mounted here";
    }
    mounted = true;
    write_text(path, text);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") != 0) {
      ::umount(dir.c_str());
      fs::remove_all(dir);
      GTEST_SKIP() << "the tmpfs cannot be made read-only here";
    }
  }
  const files::LockRules patient{std::chrono::milliseconds(50), std::chrono::seconds(30), std::chrono::seconds(1800),
                                 &first_word_pid};
  ASSERT_TRUE(files::is_stale_lock(path, patient));
  const auto start = std::chrono::steady_clock::now();
  const auto lock = files::acquire_lock(path, line_of, patient);
  const auto waited = std::chrono::steady_clock::now() - start;
  const auto left = files::read_file_text(path);
  if (mounted) {
    ::umount(dir.c_str());
  } else {
    ::chmod(dir.c_str(), 0755);
  }
  fs::remove_all(dir);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, files::LockFailure::Kind::Create);
  EXPECT_EQ(lock.error().error.value(), mounted ? EROFS : EACCES);
  EXPECT_EQ(lock.error().where, path);
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(left, text);
}

// A folder, a link or a pipe at the lock's path can never be created exclusively nor broken as
// stale: the lock fails at the first try instead of waiting out the time-out (an hour's rules
// here, so that a wait would show).
TEST(LockFile, SomethingOtherThanAFileAtTheLockPathFailsAtOnce) {
  const auto dir = temp_dir("notfile");
  const files::LockRules patient{std::chrono::milliseconds(250), std::chrono::hours(1), std::chrono::seconds(1800),
                                 &first_word_pid};
  const auto folder = dir / "folder.lock";
  fs::create_directories(folder);
  const auto dangling = dir / "dangling.lock";
  fs::create_symlink(dir / "nowhere", dangling);
  const auto linked = dir / "linked.lock";
  write_text(dir / "target", std::to_string(::getppid()) + " t\n");
  fs::create_symlink(dir / "target", linked);
  const auto pipe = dir / "pipe.lock";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const auto& path : {folder, dangling, linked, pipe}) {
    const auto start = std::chrono::steady_clock::now();
    const auto lock = files::acquire_lock(path, line_of, patient);
    ASSERT_FALSE(lock) << path;
    EXPECT_EQ(lock.error().kind, files::LockFailure::Kind::NotRegular) << path;
    EXPECT_EQ(lock.error().where, path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << path;
  }
  EXPECT_TRUE(fs::is_directory(folder));  // nothing is removed
  EXPECT_TRUE(fs::is_symlink(linked));
  // A held lock whose file was replaced by a pipe is released without opening the pipe for a
  // read that would wait for a writer; the pipe is not removed.
  const auto held = dir / "held.lock";
  {
    auto lock = files::acquire_lock(held, line_of, patient);
    ASSERT_TRUE(lock);
    fs::remove(held);
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    EXPECT_FALSE(files::is_stale_lock(held, patient));  // its line cannot be read, and it is young
  }
  EXPECT_EQ(fs::status(held).type(), fs::file_type::fifo);
  fs::remove_all(dir);
}

TEST(CreateFolder, MakesParentsAndNamesTheFolderThatFailed) {
  const auto dir = temp_dir("folder");
  EXPECT_TRUE(files::create_folder(dir / "a" / "b", "out_dir"));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
  EXPECT_TRUE(files::create_folder(dir / "a" / "b", "out_dir"));  // an existing folder is fine
  write_text(dir / "file", "x");
  const auto made = files::create_folder(dir / "file", "cache_dir");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "cannot create cache_dir '" + (dir / "file").string() + "': Not a directory");
  const auto under = files::create_folder(dir / "file" / "sub", "out_dir");
  ASSERT_FALSE(under);
  EXPECT_EQ(under.error(), "cannot create out_dir '" + (dir / "file" / "sub").string() + "': Not a directory");
  const std::string long_name(300, 'n');
  const auto too_long = files::create_folder(dir / long_name, "out_dir");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "cannot create out_dir '" + (dir / long_name).string() + "': File name too long");
  fs::remove_all(dir);
}

TEST(PathForMessage, LongPathsShowTheirStartAndLength) {
  EXPECT_EQ(files::path_for_message("/tmp/maps"), "/tmp/maps");
  const std::string exact(files::kMessagePathBytes, 'a');
  EXPECT_EQ(files::path_for_message(exact), exact);
  const std::string long_path(50'000'000, 'a');
  EXPECT_EQ(files::path_for_message(long_path), std::string(files::kMessagePathBytes, 'a') + "... (50000000 bytes)");
  // A two-byte character across the cut is left out whole, never halved.
  const std::string accented = std::string(files::kMessagePathBytes - 1, 'a') + "\xc3\xa9" + "tail";
  EXPECT_EQ(files::path_for_message(accented),
            std::string(files::kMessagePathBytes - 1, 'a') + "... (" + std::to_string(accented.size()) + " bytes)");
}

TEST(RandomToken, ThirtyTwoHexDigitsThatDiffer) {
  const auto a = files::random_token();
  const auto b = files::random_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace

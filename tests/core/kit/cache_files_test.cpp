// Quarantine names of cache entries: the entry's own name when it is valid UTF-8, "cache"
// otherwise (including overlong and surrogate encodings, which are not UTF-8).

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "velmora_core/cache_files.hpp"

namespace {

namespace fs = std::filesystem;

struct QuarantineCase {
  // The moved file's name must start with this prefix, followed by the process id and '-'. What
  // comes after that is not checked.
  const char* file_name;
  const char* moved_prefix;
};

TEST(CacheFiles, QuarantineNamesUseTheEntryNameOnlyWhenItIsUtf8) {
  const QuarantineCase cases[] = {
      {"entry.grib2", "entry.grib2.corrupt-test-"},
      {"\xc3\xa9t\xc3\xa9.bin", "\xc3\xa9t\xc3\xa9.bin.corrupt-test-"},
      {"bad\xff.bin", "cache.corrupt-test-"},
      {"overlong\xc0\xaf.bin", "cache.corrupt-test-"},
      {"surrogate\xed\xa0\x80.bin", "cache.corrupt-test-"},
  };
  // The folder name carries the process id, so concurrent test processes use different folders.
  const fs::path root = fs::temp_directory_path() / ("velmora-quarantine-" + std::to_string(::getpid()));
  for (const QuarantineCase& c : cases) {
    // The folder is cleared for each case, so the one entry listed afterwards is the quarantined
    // file.
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path entry = root / c.file_name;
    std::ofstream(entry) << "x";
    velmora_io::quarantine_cache_paths({entry}, "test");
    EXPECT_FALSE(fs::exists(entry)) << c.moved_prefix;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u) << c.moved_prefix;
    // `rfind(prefix, 0) == 0` is a starts-with test. For "bad\xff.bin" the name must start with
    // "cache.corrupt-test-" and then the pid and '-'.
    EXPECT_EQ(names[0].rfind(std::string(c.moved_prefix) + std::to_string(::getpid()) + "-", 0), 0u) << names[0];
  }
  fs::remove_all(root);
}

}  // namespace

// Atomic writes: temporary names carry the process id, the nanoseconds and a counter, so
// concurrent writes of one target never collide; SHA-256 digests agree with sha256sum.
#include <thread>

#include "velmora_core/child_process.hpp"
#include "velmora_core/files.hpp"

namespace {

namespace fs = std::filesystem;

TEST(AtomicWrite, TemporaryNamesCarryPidNanosAndCounter) {
  // The temporary file is a hidden name in the target's own folder: "." + file name + ".tmp-" +
  // pid-nanos-counter. So (4242, 17, 3) gives `.a.json.tmp-4242-17-3`. A bare name gets "./" as
  // its folder, and a name that is not UTF-8 is replaced by "cache".
  EXPECT_EQ(velmora_io::temporary_write_path("out/a.json", 4242, 17, 3), fs::path("out/.a.json.tmp-4242-17-3"));
  EXPECT_EQ(velmora_io::temporary_write_path("a.json", 1, 2, 0), fs::path("./.a.json.tmp-1-2-0"));
  EXPECT_EQ(velmora_io::temporary_write_path("/x/bad\xff", 1, 2, 0), fs::path("/x/.cache.tmp-1-2-0"));
}

TEST(AtomicWrite, ConcurrentWritesOfOneTargetAllSucceedAndLeaveNoTemporaryFile) {
  const fs::path root = fs::temp_directory_path() / ("velmora-atomic-" + std::to_string(::getpid()));
  // The root is removed but not recreated, so the first writes must create `deep/er` while other
  // threads race to do the same.
  fs::remove_all(root);
  const fs::path target = root / "deep" / "er" / "t.json";
  constexpr int kThreads = 8, kEach = 40;
  std::vector<int> failures(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        const std::string text = "writer " + std::to_string(t);
        for (int i = 0; i < kEach; ++i)
          if (!velmora_io::atomic_write_bytes(target, text)) ++failures[static_cast<std::size_t>(t)];
      });
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << "thread " << t;
  const auto text = velmora_core::files::read_file_text(target);
  ASSERT_TRUE(text);
  // Which thread writes last is not fixed. The check only requires one whole "writer N" text.
  EXPECT_EQ(text->rfind("writer ", 0), 0u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(target.parent_path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"t.json"});
  // Empty bytes give an empty file.
  ASSERT_TRUE(velmora_io::atomic_write_bytes(target, std::string_view()));
  EXPECT_EQ(fs::file_size(target), 0u);
  fs::remove_all(root);
}

TEST(Sha256, DigestsAgreeWithSha256sum) {
  const fs::path root = fs::temp_directory_path() / ("velmora-sha-" + std::to_string(::getpid()));
  fs::create_directories(root);
  // The third input ends with a newline and a byte above 127, so the bytes must reach the file and
  // the digest unchanged.
  const std::string inputs[] = {"", "abc", std::string(1000, 'a') + "\n\xff"};
  for (const std::string& input : inputs) {
    const fs::path file = root / "input.bin";
    ASSERT_TRUE(velmora_io::atomic_write_bytes(file, input));
    const auto run = velmora_core::process::run_captured({"sha256sum", file.string()});
    ASSERT_TRUE(run);
    ASSERT_EQ(run->exit_status, 0);
    // sha256sum prints the 64 hexadecimal digits of the digest first, then the file name.
    EXPECT_EQ(velmora_io::sha256_hex(input), run->standard_output.substr(0, 64)) << input.size() << " bytes";
  }
  EXPECT_EQ(velmora_io::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(velmora_io::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  fs::remove_all(root);
}

}  // namespace

// The one reader of cache files: a regular file whole; nothing there; and what is no regular file
// (a folder, a FIFO without a writer, a socket) refused at once, never waited on.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "velmora_core/bounded_memo.hpp"

namespace {

namespace fs = std::filesystem;

struct ReadCase {
  const char* name;
  // Each case builds its own kind of entry at the path before the read.
  std::function<void(const fs::path&)> make;  // makes what lies at the path
  bool regular;
  velmora_io::CacheReadFault fault;  // when not regular
};

TEST(CacheFiles, TheReaderReadsRegularFilesAndNeverWaitsOnAnythingElse) {
  const fs::path root = fs::temp_directory_path() / ("velmora-cache-read-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const std::vector<ReadCase> cases = {
      {"a file", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "GRIB...7777"; }, true, {}},
      {"an empty file", [](const fs::path& p) { std::ofstream(p, std::ios::binary); }, true, {}},
      {"nothing", [](const fs::path&) {}, false, velmora_io::CacheReadFault::Absent},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, false, velmora_io::CacheReadFault::NotAFile},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false,
       velmora_io::CacheReadFault::NotAFile},
      {"a socket",
       [](const fs::path& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The path must fit in `sun_path` with room for its terminating zero.
         ASSERT_LT(p.string().size(), sizeof address.sun_path);
         std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
         // `bind` creates the socket file at the path. It stays there after `close`, so the reader
         // finds a socket.
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       false, velmora_io::CacheReadFault::NotAFile},
  };
  for (const ReadCase& c : cases) {
    const fs::path p = root / "entry.bin";
    // This removes the previous case's entry, whether a file, folder, FIFO or socket, so every
    // case starts from an empty path.
    fs::remove_all(p);
    c.make(p);
    const auto start = std::chrono::steady_clock::now();
    const auto read = velmora_io::read_cache_file(p);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    ASSERT_EQ(read.has_value(), c.regular) << c.name;
    if (c.regular) {
      // The expected bytes come from an independent ifstream read of the same file. An empty file
      // must give an empty result, not an error.
      std::ifstream in(p, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(std::string(read->begin(), read->end()), text) << c.name;
    } else {
      EXPECT_EQ(read.error(), c.fault) << c.name;
    }
  }
  fs::remove_all(root);
}

TEST(BoundedMemo, KeepsAtMostItsCapacityAndForgetsTheOldestFirst) {
  velmora_core::BoundedMemo<int> memo(3);
  EXPECT_TRUE(memo.put("a", 1));
  EXPECT_TRUE(memo.put("b", 2));
  EXPECT_TRUE(memo.put("c", 3));
  // Replacing the value of a known key returns false and leaves its age as it was, so `a` is still
  // the oldest entry.
  EXPECT_FALSE(memo.put("a", 10));  // known: replaced, not added, and not made younger
  EXPECT_EQ(*memo.find("a"), 10);
  // Adding `d` to a full memo drops the oldest entry, `a`, keeping the size at 3.
  EXPECT_TRUE(memo.put("d", 4));
  EXPECT_EQ(memo.size(), 3u);
  EXPECT_EQ(memo.find("a"), nullptr);
  ASSERT_NE(memo.find("d"), nullptr);
  // After 10000 more keys only the last three remain, k9997 to k9999, so k9996 is gone.
  for (int i = 0; i < 10000; ++i) memo.put("k" + std::to_string(i), i);
  EXPECT_EQ(memo.size(), 3u);
  EXPECT_EQ(*memo.find("k9999"), 9999);
  EXPECT_EQ(memo.find("k9996"), nullptr);
  // A capacity of 0 is raised to 1.
  EXPECT_EQ(velmora_core::BoundedMemo<bool>(0).capacity(), 1u);
}

}  // namespace

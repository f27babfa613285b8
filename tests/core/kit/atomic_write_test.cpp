// The one atomic write (and its JSON form): folder chains, empty files, replacement without a
// temporary file left, names that are not UTF-8, no final newline in JSON, a rename that fails
// leaving the old target, and readers that always find a whole file while two processes rewrite it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "velmora_core/atomic_json.hpp"
#include "velmora_core/cache_files.hpp"

namespace {

namespace fs = std::filesystem;
using velmora_io::atomic_write_bytes;

// Each test gets its own folder under the system temporary folder, named from the tag and the
// process id, so two test processes never share one. Removing the folder first clears leftovers
// from an earlier run with the same id, so the later `names_in` checks see only what this test
// made.
fs::path fresh_dir(const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("velmora-atomic-" + tag + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Only the folder's direct entries are listed. Sorting makes the comparison with an expected
// vector independent of directory iteration order. A temporary file left beside the target would
// show up here as an extra name.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Binary mode keeps every byte as written. A file that cannot be opened reads as an empty string
// rather than failing.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AtomicWrite, FolderChainEmptyBytesAndReplacement) {
  const fs::path dir = fresh_dir("cases");
  // The target lies two folders deep under a fresh folder, so the first write has to create `a`
  // and `b` itself.
  const fs::path target = dir / "a" / "b" / "out.json";
  ASSERT_TRUE(atomic_write_bytes(target, std::string_view("")));
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(fs::file_size(target), 0u) << "empty input gives an empty file";
  // Two further writes to the same target: only the last content may survive, with nothing of the
  // earlier ones.
  ASSERT_TRUE(atomic_write_bytes(target, std::string_view("first")));
  ASSERT_TRUE(atomic_write_bytes(target, std::string_view("second, longer")));
  EXPECT_EQ(read_text(target), "second, longer");
  EXPECT_EQ(names_in(dir / "a" / "b"), std::vector<std::string>{"out.json"}) << "no temporary file left";
  // A bare relative name writes in the working folder.
  const fs::path cwd = fs::current_path();
  // Both checks before the working folder is restored are EXPECT, not ASSERT, so the restore
  // always runs even when the write fails.
  fs::current_path(dir);
  EXPECT_TRUE(atomic_write_bytes("bare.txt", std::string_view("x")));
  fs::current_path(cwd);
  EXPECT_EQ(read_text(dir / "bare.txt"), "x");
  fs::remove_all(dir);
}

TEST(AtomicWrite, NameThatIsNotUtf8EndsAtTheTarget) {
  const fs::path dir = fresh_dir("utf8");
  const fs::path target = dir / "bad\xff.bin";
  ASSERT_TRUE(atomic_write_bytes(target, std::string_view("bytes")));
  EXPECT_EQ(read_text(target), "bytes");
  // A single entry shows that the temporary file was renamed onto this exact name, not onto a
  // substitute name.
  EXPECT_EQ(names_in(dir).size(), 1u);
  fs::remove_all(dir);
}

TEST(AtomicWrite, RenameOntoANonEmptyFolderFailsAndLeavesIt) {
  const fs::path dir = fresh_dir("folder");
  const fs::path target = dir / "target";
  // The target is a folder holding a file, so renaming a file onto it must fail. The test expects
  // that failure to be reported with the Cache error kind.
  fs::create_directories(target);
  std::ofstream(target / "inside.txt") << "kept";
  const auto written = atomic_write_bytes(target, std::string_view("new"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), velmora_io::IoErrorKind::Cache);
  EXPECT_TRUE(fs::is_directory(target)) << "the old target stays";
  EXPECT_EQ(read_text(target / "inside.txt"), "kept");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"target"}) << "the temporary file is removed";
  fs::remove_all(dir);
}

TEST(AtomicWrite, FailureBeforeTheRenameKeepsAnExistingFile) {
  // A folder that takes no new entry: the temporary file cannot be made.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const fs::path dir = fresh_dir("readonly");
  const fs::path target = dir / "old.txt";
  std::ofstream(target) << "old";
  // With read and execute only, `old.txt` can still be read, but no new entry can be made in the
  // folder.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(atomic_write_bytes(target, std::string_view("new")));
  // Full permissions come back before the content check and `remove_all`, so the cleanup can
  // delete the folder.
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_EQ(read_text(target), "old");
  fs::remove_all(dir);
}

struct Doc {
  std::string name;
  std::vector<int> values;
  // This field stays empty in the test, to show how an empty array is written.
  std::vector<int> none;
};

}  // namespace

template <>
struct velmora_core::json::Codec<Doc> : velmora_core::json::RecordCodec<Doc> {
  static const RecordSpec<Doc>& spec() {
    // The field order given here is the key order in the written JSON. The function-local static
    // is built once, on first use.
    static const RecordSpec<Doc> s{
        "Doc", {field("name", &Doc::name), field("values", &Doc::values), field("none", &Doc::none)}};
    return s;
  }
};

namespace {

TEST(AtomicWrite, JsonIsPrettyWithoutFinalNewline) {
  const fs::path dir = fresh_dir("json");
  const fs::path target = dir / "m.json";
  ASSERT_TRUE(velmora_io::atomic_write_json(target, Doc{"run", {1, 2}, {}}));
  // The expected form: two-space indentation, each array element on its own line, an empty array
  // as `[]`, and nothing after the closing brace.
  EXPECT_EQ(read_text(target), "{\n  \"name\": \"run\",\n  \"values\": [\n    1,\n    2\n  ],\n  \"none\": []\n}");
  // A writer failure ("number out of range" past 64 bits) touches no file.
  const unsigned __int128 too_big = static_cast<unsigned __int128>(1) << 64;
  const auto failed = velmora_io::atomic_write_json(dir / "never.json", too_big);
  ASSERT_FALSE(failed);
  EXPECT_EQ(velmora_io::to_string(failed.error()), "number out of range");
  // Only `m.json` is listed, so the failed write left neither `never.json` nor a temporary file.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"m.json"});
  // An atomic-write failure passes through unchanged.
  fs::create_directories(dir / "folder" / "x");
  const auto refused = velmora_io::atomic_write_json(dir / "folder", Doc{});
  ASSERT_FALSE(refused);
  ASSERT_TRUE(std::holds_alternative<velmora_io::IoError>(refused.error().cause));
  EXPECT_EQ(velmora_io::to_string(refused.error()).rfind("cache error: ", 0), 0u);
  fs::remove_all(dir);
}

TEST(AtomicWrite, DigestsOfTheStandardMessages) {
  EXPECT_EQ(velmora_io::sha256_hex(std::string_view("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(velmora_io::sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Two processes rewrite one target over and over while this one reads it: every open finds the
// file and every read is one writer's whole content.
TEST(AtomicWrite, ReadersAlwaysSeeAWholeFileWhileTwoProcessesRewriteIt) {
  const fs::path dir = fresh_dir("race");
  const fs::path target = dir / "shared.bin";
  // Both contents use a single letter but differ in size, so any mix of the two or a cut-off read
  // matches neither.
  const std::string a(64 * 1024, 'a'), b(48 * 1024, 'b');
  // The target exists before the writers start, so a failed open counts as missing rather than as
  // not yet written.
  ASSERT_TRUE(atomic_write_bytes(target, std::string_view(a)));
  constexpr int kRewrites = 200;
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    ASSERT_GE(writers[w], 0);
    // In the child, `_exit` skips atexit handlers and static destructors, so the child never runs
    // the parent's test teardown. Exit status 1 reports at least one failed write.
    if (writers[w] == 0) {
      const std::string& mine = w == 0 ? a : b;
      int failures = 0;
      for (int i = 0; i < kRewrites; ++i)
        if (!atomic_write_bytes(target, std::string_view(mine))) ++failures;
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  int reads = 0, missing = 0, torn = 0;
  bool running[2] = {true, true};
  // The buffer is larger than either content, so a whole file usually arrives in one or two reads.
  std::vector<char> buffer(128 * 1024);
  // Reading goes on until both children are reaped. The `reads == 0` term forces at least one read
  // even if both writers finish at once.
  while (running[0] || running[1] || reads == 0) {
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ++missing;
    } else {
      std::string content;
      for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // An interrupted read is retried. Any other error ends the read like end of file, and the
        // partial content is then counted as torn.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(n));
      }
      ::close(fd);
      if (content != a && content != b) ++torn;
    }
    ++reads;
    for (int w = 0; w < 2; ++w) {
      int status = 0;
      // WNOHANG polls without blocking, so reading continues between checks. The running flag
      // keeps a reaped child from being waited on again.
      if (running[w] && ::waitpid(writers[w], &status, WNOHANG) == writers[w]) {
        running[w] = false;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << w << " failed a write";
      }
    }
  }
  EXPECT_EQ(missing, 0) << "of " << reads << " reads";
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"shared.bin"});
  fs::remove_all(dir);
}

}  // namespace

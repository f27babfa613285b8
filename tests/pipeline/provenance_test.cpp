// Build provenance against the git command line on temporary repositories: loose and packed
// refs, an annotated tag, a detached HEAD, a linked worktree (absolute and hand-written relative
// "gitdir:"), refs that would leave the git folder, a dirty tree, a git that never ends; the
// build provenance record, the workspace root and the JSON form.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "publication_support.hpp"
#include "velmora_core/build_facts.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/json.hpp"
#include "velmora_pipeline/manifest_json.hpp"
#include "velmora_pipeline/provenance.hpp"

namespace {

using namespace velmora_pipeline;
using namespace publication_test;

// A repository at root/name with one commit on main (file a.txt).
fs::path make_repo(const fs::path& root, const std::string& name) {
  // git() yields an engaged optional on exit status 0 even when the output is empty, so each
  // EXPECT_TRUE here checks only that the command succeeded. The "-b main" makes the branch name
  // fixed whatever git's default is, which later checks of .git/refs/heads/main rely on.
  const fs::path repo = root / name;
  fs::create_directories(repo);
  EXPECT_TRUE(git(repo, {"init", "-q", "-b", "main"}));
  write_file(repo / "a.txt", "one\n");
  EXPECT_TRUE(git(repo, {"add", "a.txt"}));
  EXPECT_TRUE(git(repo, {"commit", "-q", "-m", "first"}));
  return repo;
}

// "-a" stages only tracked files, so just a.txt changes; the message is the text itself. Each call
// adds one commit, which is why HEAD~1 exists after a single call on a fresh repository.
void commit_change(const fs::path& repo, const std::string& text) {
  write_file(repo / "a.txt", text);
  EXPECT_TRUE(git(repo, {"commit", "-q", "-a", "-m", text}));
}

// What the command line says about HEAD: its commit and its symbolic ref (none when detached).
struct CliHead {
  std::optional<std::string> sha;
  std::optional<std::string> ref;
};
CliHead cli_head(const fs::path& repo) {
  // "symbolic-ref -q" exits non-zero without a message when HEAD is detached, so git() returns
  // none and ref ends up absent. This matches what the capture reports for a detached HEAD.
  return {git(repo, {"rev-parse", "HEAD"}), git(repo, {"symbolic-ref", "-q", "HEAD"})};
}

class Provenance : public ::testing::Test {
 protected:
  // Every test commits, so the fixed identity and the ignored global and system configuration must
  // be in place before the first git call of each test.
  void SetUp() override { prepare_git_environment(); }
};

TEST_F(Provenance, AgreesWithTheGitCommandLine) {
  TempFolder tmp("provenance-cli");
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> make;  // the repository folder to capture
  };
  // Each lambda builds its repository under the one shared temporary folder with its own folder
  // name, so the cases do not collide. It returns the folder whose provenance is captured, which
  // for the worktree cases is the linked folder rather than the main repository.
  const Case cases[] = {
      {"loose ref",
       [](const fs::path& root) {
         const fs::path repo = make_repo(root, "loose");
         commit_change(repo, "two\n");
         // A fresh repository keeps main as a loose file; this check ensures the case really
         // exercises loose-ref reading and not packed-refs.
         EXPECT_TRUE(fs::exists(repo / ".git/refs/heads/main"));
         return repo;
       }},
      {"packed refs with an annotated tag",
       [](const fs::path& root) {
         const fs::path repo = make_repo(root, "packed");
         EXPECT_TRUE(git(repo, {"tag", "-a", "v1", "-m", "release one"}));
         commit_change(repo, "two\n");
         // "pack-refs --all" moves every ref into packed-refs and prunes the loose files, as the
         // next line confirms, so the capture can only find main's commit in packed-refs.
         EXPECT_TRUE(git(repo, {"pack-refs", "--all"}));
         EXPECT_FALSE(fs::exists(repo / ".git/refs/heads/main"));
         // The tag's peeled line ("^" and the commit) precedes nothing we read.
         EXPECT_NE(read_file(repo / ".git/packed-refs").find("\n^"), std::string::npos);
         return repo;
       }},
      {"detached at an annotated tag",
       [](const fs::path& root) {
         const fs::path repo = make_repo(root, "tagged");
         EXPECT_TRUE(git(repo, {"tag", "-a", "v1", "-m", "release one"}));
         commit_change(repo, "two\n");
         // Checking out the annotated tag detaches HEAD at the tagged commit, the first one, not
         // at the tag object. rev-parse HEAD therefore gives that commit, and symbolic-ref gives
         // none.
         EXPECT_TRUE(git(repo, {"checkout", "-q", "--detach", "v1"}));
         return repo;
       }},
      {"detached HEAD",
       [](const fs::path& root) {
         const fs::path repo = make_repo(root, "detached");
         commit_change(repo, "two\n");
         // Because commit_change added a second commit, HEAD~1 is the first commit, so the
         // detached sha differs from main's tip.
         EXPECT_TRUE(git(repo, {"checkout", "-q", "--detach", "HEAD~1"}));
         return repo;
       }},
      {"linked worktree",
       [](const fs::path& root) {
         const fs::path repo = make_repo(root, "main-wt");
         const fs::path linked = root / "linked";
         // The linked folder gets a .git file instead of a folder, pointing into the main
         // repository's .git/worktrees area. There the worktree's own HEAD lives, on the new
         // branch.
         EXPECT_TRUE(git(repo, {"worktree", "add", "-q", "-b", "feature", linked.string()}));
         commit_change(linked, "feature\n");
         // rfind with position 0 only matches at the start, so this is a starts-with test showing
         // git wrote an absolute gitdir.
         EXPECT_EQ(read_file(linked / ".git").rfind("gitdir: /", 0), 0u);  // an absolute gitdir
         return linked;
       }},
      {"hand-written .git file with a relative gitdir",
       [](const fs::path& root) {
         const fs::path repo = make_repo(root, "main");
         const fs::path linked = root / "x";
         EXPECT_TRUE(git(repo, {"worktree", "add", "-q", "-b", "topic", linked.string()}));
         commit_change(linked, "topic\n");
         // Resolved from root/x, "../main/.git/worktrees/x" reaches the admin folder of this
         // worktree. The capture must resolve the gitdir relative to the worktree folder, not the
         // current directory.
         write_file(linked / ".git", "gitdir: ../main/.git/worktrees/x\n");
         return linked;
       }},
      {"linked worktree of packed refs",
       [](const fs::path& root) {
         const fs::path repo = make_repo(root, "main-packed");
         const fs::path linked = root / "linked-packed";
         EXPECT_TRUE(git(repo, {"worktree", "add", "-q", "-b", "packed-topic", linked.string()}));
         commit_change(linked, "packed topic\n");
         // Packing happens in the main repository after the commit in the linked worktree. The
         // branch tip is then only in the shared packed-refs file, while HEAD stays in the
         // worktree's own admin folder.
         EXPECT_TRUE(git(repo, {"pack-refs", "--all"}));
         return linked;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes under the same temporary folder; folder names differ per case, so earlier
    // repositories stay untouched.
    const fs::path repo = c.make(tmp.path());
    const CliHead expected = cli_head(repo);
    // Without a commit from git there is nothing to compare, so the test stops here rather than
    // reporting misleading mismatches.
    ASSERT_TRUE(expected.sha);
    const GitRepoProvenance got = capture_git_repo_provenance("velmora", repo);
    EXPECT_EQ(got.name, "velmora");
    EXPECT_EQ(got.path, repo);
    EXPECT_EQ(got.git_sha, expected.sha);
    EXPECT_EQ(got.git_ref, expected.ref);
    // Every case commits its change and leaves no untracked files in the captured folder, so git
    // status reports clean.
    EXPECT_EQ(got.dirty, std::optional<bool>(false));
  }
}

TEST_F(Provenance, DirtyFollowsGitStatus) {
  TempFolder tmp("provenance-dirty");
  const fs::path repo = make_repo(tmp.path(), "r");
  EXPECT_EQ(capture_git_repo_provenance("r", repo).dirty, std::optional<bool>(false));
  write_file(repo / "a.txt", "changed\n");
  // The leading space in " M" marks an unstaged change; git() trims only trailing spaces and
  // newlines, so it survives.
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), std::optional<std::string>(" M a.txt"));
  EXPECT_EQ(capture_git_repo_provenance("r", repo).dirty, std::optional<bool>(true));
  // Restoring a.txt leaves only the untracked new.txt, showing that untracked files alone make the
  // tree dirty.
  EXPECT_TRUE(git(repo, {"checkout", "-q", "--", "a.txt"}));
  write_file(repo / "new.txt", "untracked\n");
  EXPECT_EQ(capture_git_repo_provenance("r", repo).dirty, std::optional<bool>(true));
}

TEST_F(Provenance, RefsOutsideTheGitFolderAreNotFollowed) {
  TempFolder tmp("provenance-refs");
  const fs::path repo = make_repo(tmp.path(), "r");
  const std::string real_sha = *git(repo, {"rev-parse", "HEAD"});
  // Files a hostile HEAD could point at; none of them may end up in a manifest.
  write_file(tmp.path() / "x", "secret outside the repository\n");
  // This path resolves to repo/.git/x, inside the git folder but outside refs. Together with the
  // file above, it gives each escaping ref a real file whose content could be mistaken for a sha.
  write_file(repo / ".git/refs/heads/../../x", "secret inside .git but outside refs\n");
  struct Case {
    const char* head;
    const char* ref;
  };
  const Case cases[] = {
      {"ref: ../../x", "../../x"},
      {"ref: refs/../../x", "refs/../../x"},
      {"ref: refs/heads/../../../x", "refs/heads/../../../x"},
      {"ref: /etc/hostname", "/etc/hostname"},
      {"ref: x", "x"},
      {"ref: HEAD", "HEAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    // HEAD is overwritten directly, with no git command. Each case expects the ref text after
    // "ref: " recorded verbatim but never resolved, including "x" (inside .git but not under refs)
    // and "HEAD" (pointing at itself).
    write_file(repo / ".git/HEAD", std::string(c.head) + "\n");
    const GitRepoProvenance got = capture_git_repo_provenance("r", repo);
    EXPECT_EQ(got.git_ref, std::optional<std::string>(c.ref));
    EXPECT_EQ(got.git_sha, std::nullopt);
  }
  // A followable ref still works, and so does an unknown one (no sha, as git says too).
  write_file(repo / ".git/HEAD", "ref: refs/heads/main\n");
  // Restoring a normal ref shows the earlier rewrites left nothing behind that blocks resolution.
  EXPECT_EQ(capture_git_repo_provenance("r", repo).git_sha, std::optional<std::string>(real_sha));
  // The branch has neither a loose file nor a packed entry, so the ref is kept and the sha stays
  // absent.
  write_file(repo / ".git/HEAD", "ref: refs/heads/unborn\n");
  const GitRepoProvenance unborn = capture_git_repo_provenance("r", repo);
  EXPECT_EQ(unborn.git_ref, std::optional<std::string>("refs/heads/unborn"));
  EXPECT_EQ(unborn.git_sha, std::nullopt);
}

TEST_F(Provenance, HandWrittenGitFolders) {
  TempFolder tmp("provenance-hand");
  const std::string sha = "0123456789abcdef0123456789abcdef01234567";
  struct Case {
    const char* name;
    std::optional<std::string> dot_git;      // text of a .git file, or none for a .git folder
    std::optional<std::string> head;         // HEAD in the git folder, or none
    std::optional<std::string> loose;        // refs/heads/main, or none
    std::optional<std::string> packed_refs;  // packed-refs, or none
    std::optional<std::string> git_sha;
    std::optional<std::string> git_ref;
  };
  // The expected values show the HEAD and ref texts are trimmed of spaces, CR and LF, but not
  // checked as hex or for length: "4444" and the literal "ref:" both come back as shas. In
  // packed-refs, comment lines and "^" peeled lines are skipped wherever they appear. Only the
  // line naming the wanted ref counts, with no fallback to another ref.
  const Case cases[] = {
      {"loose ref", std::nullopt, "ref: refs/heads/main\n", " 1111111111111111111111111111111111111111 \n",
       std::nullopt, "1111111111111111111111111111111111111111", "refs/heads/main"},
      {"packed ref after a comment, peeled line skipped", std::nullopt, "ref: refs/heads/main", std::nullopt,
       "# pack-refs with: peeled fully-peeled sorted\r\n^2222222222222222222222222222222222222222\r\n" + sha +
           " refs/heads/main\r\n^3333333333333333333333333333333333333333\r\n",
       sha, "refs/heads/main"},
      {"packed-refs without the ref", std::nullopt, "ref: refs/heads/main", std::nullopt, sha + " refs/heads/other\n",
       std::nullopt, "refs/heads/main"},
      {"detached", std::nullopt, sha + "\n", std::nullopt, std::nullopt, sha, std::nullopt},
      {"empty HEAD", std::nullopt, "  \n", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"bare 'ref: ' is a detached text", std::nullopt, "ref:", std::nullopt, std::nullopt, "ref:", std::nullopt},
      {"no HEAD", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {".git file without gitdir", "not a gitdir line\n", "ref: refs/heads/main", std::nullopt, std::nullopt,
       std::nullopt, std::nullopt},
      {".git file with a relative gitdir", "gitdir: ../store/git\n", "ref: refs/heads/main", "4444\n", std::nullopt,
       "4444", "refs/heads/main"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path repo = tmp.path() / ("case" + std::to_string(n++)) / "repo";
    fs::create_directories(repo);
    fs::path git_folder = repo / ".git";
    // With a .git file the git folder moves to a sibling store/git. In the case whose .git file
    // has no gitdir line, HEAD is still written there but must not be found.
    if (c.dot_git) {
      write_file(repo / ".git", *c.dot_git);
      git_folder = repo.parent_path() / "store" / "git";
    }
    fs::create_directories(git_folder);
    if (c.head) write_file(git_folder / "HEAD", *c.head);
    if (c.loose) write_file(git_folder / "refs/heads/main", *c.loose);
    if (c.packed_refs) write_file(git_folder / "packed-refs", *c.packed_refs);
    const GitRepoProvenance got = capture_git_repo_provenance("hand", repo);
    EXPECT_EQ(got.git_sha, c.git_sha);
    EXPECT_EQ(got.git_ref, c.git_ref);
  }
}

TEST_F(Provenance, FoldersWithoutRepositories) {
  TempFolder tmp("provenance-none");
  // No .git anywhere above a temporary folder: git fails there, so dirty is absent too.
  ASSERT_FALSE(git(tmp.path(), {"rev-parse", "--git-dir"}));
  const GitRepoProvenance plain = capture_git_repo_provenance("plain", tmp.path());
  EXPECT_EQ(plain.git_sha, std::nullopt);
  EXPECT_EQ(plain.git_ref, std::nullopt);
  EXPECT_EQ(plain.dirty, std::nullopt);
  // A folder that does not exist yields no git facts, but its path is still echoed back.
  const GitRepoProvenance gone = capture_git_repo_provenance("gone", tmp.path() / "missing");
  EXPECT_EQ(gone.git_sha, std::nullopt);
  EXPECT_EQ(gone.dirty, std::nullopt);
  EXPECT_EQ(gone.path, tmp.path() / "missing");
  // Inside another repository's working tree, dirty reports that repository.
  const fs::path repo = make_repo(tmp.path(), "outer");
  fs::create_directories(repo / "sub");
  write_file(repo / "a.txt", "changed\n");
  // repo/sub has no .git of its own, so no sha is read. Dirty comes from git, which searches
  // upward and reports the outer repository with its modified a.txt.
  const GitRepoProvenance inner = capture_git_repo_provenance("sub", repo / "sub");
  EXPECT_EQ(inner.git_sha, std::nullopt);
  EXPECT_EQ(inner.dirty, std::optional<bool>(true));
}

TEST_F(Provenance, AGitThatNeverEndsLeavesDirtyAbsent) {
  TempFolder tmp("provenance-hang");
  const fs::path repo = make_repo(tmp.path(), "r");
  const fs::path bin = tmp.path() / "bin";
  // The fake git sleeps for 60 seconds and is put first on PATH, so any git call by the capture
  // hangs until the time limit cuts it off.
  write_file(bin / "git", "#!/bin/sh\nsleep 60\n");
  // owner_all replaces the permissions, making the script executable by its owner.
  fs::permissions(bin / "git", fs::perms::owner_all);
  // getenv may return null; the empty fallback lets PATH be rebuilt and restored in either case.
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  // The 300 ms limit bounds the wait on the hanging git; the capture must give up and leave dirty
  // absent rather than waiting for the full sleep.
  const GitRepoProvenance got = capture_git_repo_provenance("r", repo, std::chrono::milliseconds(300));
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(got.dirty, std::nullopt);
  EXPECT_TRUE(got.git_sha);  // read from disk, not from the command
  // And a git that cannot be found at all.
  ::setenv("PATH", (tmp.path() / "empty").c_str(), 1);
  const GitRepoProvenance no_git = capture_git_repo_provenance("r", repo);
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(no_git.dirty, std::nullopt);
  // The sha is read from files without running git, so it is the same whether git hangs or cannot
  // be found.
  EXPECT_EQ(no_git.git_sha, got.git_sha);
}

TEST_F(Provenance, BuildProvenanceOfAWorkspace) {
  TempFolder tmp("provenance-build");
  const fs::path w = tmp.path() / "ws";
  // The workspace is itself a repository, and the sibling repository is created inside it under
  // vendor.
  make_repo(tmp.path(), "ws");
  make_repo(w / "vendor", "kelvor");
  fs::create_directories(w / "vendor" / "trevan-math");  // exists, but is no repository
  BuildProvenance got = capture_build_provenance(w);
  EXPECT_EQ(got.velmora.name, "velmora");
  EXPECT_EQ(got.velmora.path, w);
  // The main entry is always named by the capture, not after the folder "ws".
  EXPECT_EQ(got.velmora.git_sha, git(w, {"rev-parse", "HEAD"}));
  // Siblings are listed from a fixed table of names and paths under vendor, not by scanning the
  // folder. A folder that exists without a repository still gets an entry, with no sha.
  ASSERT_EQ(got.siblings.size(), 2u);  // in table order: trevan-math before kelvor
  EXPECT_EQ(got.siblings[0].name, "trevan-math");
  EXPECT_EQ(got.siblings[0].path, w / "vendor/trevan-math");
  EXPECT_EQ(got.siblings[0].git_sha, std::nullopt);
  EXPECT_EQ(got.siblings[1].name, "kelvor");
  EXPECT_EQ(got.siblings[1].git_sha, git(w / "vendor/kelvor", {"rev-parse", "HEAD"}));
  EXPECT_EQ(got.lockfile_sha256, std::nullopt);
  EXPECT_EQ(got.toolchain.profile, velmora_core::build::profile());
  EXPECT_EQ(got.toolchain.target_triple, velmora_core::build::target_triple());
  EXPECT_EQ(got.toolchain.compiler_version,
            std::optional<std::string>(std::string(velmora_core::build::compiler_version())));
  // The ws repository sees vendor/ as untracked: dirty.
  EXPECT_EQ(got.velmora.dirty, std::optional<bool>(true));

  // Once the lock file exists, its hash is the SHA-256 hex of its exact bytes.
  write_file(w / std::string(kDependencyLockFile), "lock = 1\n");
  got = capture_build_provenance(w);
  EXPECT_EQ(got.lockfile_sha256, std::optional<std::string>(velmora_io::sha256_hex("lock = 1\n")));

  // Without siblings and lock file the members are left out.
  BuildProvenance bare;
  // Absent optional members are left out of the JSON, not written as null.
  bare.velmora = {"velmora", "/w", std::nullopt, std::nullopt, std::nullopt};
  bare.toolchain = {"release", "x86_64-linux", std::nullopt};
  // Keys come out in declared order, not sorted: "velmora" precedes "toolchain" here, and in the
  // full form siblings and lockfile_sha256 fall between them. A present false is written as false.
  EXPECT_EQ(
      velmora_core::json::to_compact(bare),
      R"({"velmora":{"name":"velmora","path":"/w"},"toolchain":{"profile":"release","target_triple":"x86_64-linux"}})");
  bare.siblings.push_back({"kelvor", "/w/vendor/kelvor", "abc", "refs/heads/main", false});
  bare.lockfile_sha256 = "00";
  bare.toolchain.compiler_version = "g++ 12";
  EXPECT_EQ(velmora_core::json::to_compact(bare),
            R"({"velmora":{"name":"velmora","path":"/w"},"siblings":[{"name":"kelvor","path":"/w/vendor/kelvor",)"
            R"("git_sha":"abc","git_ref":"refs/heads/main","dirty":false}],"lockfile_sha256":"00",)"
            R"("toolchain":{"profile":"release","target_triple":"x86_64-linux","compiler_version":"g++ 12"}})");
}

TEST_F(Provenance, WorkspaceRootIsTheNearestFolderWithTheLockFile) {
  TempFolder tmp("provenance-root");
  const fs::path start = tmp.path() / "a" / "b" / "c";
  fs::create_directories(start);
  // With no lock file anywhere above, the start folder itself is the root.
  EXPECT_EQ(workspace_root_from_manifest_dir(start), start);
  write_file(tmp.path() / "a" / std::string(kDependencyLockFile), "");
  // The nearest ancestor holding the lock file wins; here "a", two levels up.
  EXPECT_EQ(workspace_root_from_manifest_dir(start), tmp.path() / "a");
  write_file(start / std::string(kDependencyLockFile), "");
  // A lock file in the start folder takes precedence over the one higher up.
  EXPECT_EQ(workspace_root_from_manifest_dir(start), start);
  EXPECT_EQ(workspace_root_from_manifest_dir("relative/none"), fs::path("relative/none"));
  // The source folder is the compile-time VELMORA_SOURCE_DIR.
  EXPECT_EQ(build_source_folder(), fs::path(VELMORA_SOURCE_DIR));
}

}  // namespace

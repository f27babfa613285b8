#pragma once
// Build provenance: which code produced a published run. The git state of our own repository
// and of the sibling library repositories that exist beside it, the digest of the workspace's
// dependency lock file, and the toolchain (build profile, target and compiler version, all fixed
// when the library was built: velmora_core/build_facts.hpp).
//
// Repository state is read from the git folder on disk (HEAD, loose refs, packed-refs); only the
// dirty flag comes from the git command line (git -C <folder> status --porcelain), run as a
// bounded child process: no shell, and past kGitStatusTimeLimit the flag is left absent. Nothing
// here fails: whatever cannot be read or run leaves its value absent.

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_core/attempt_id.hpp"

namespace velmora_pipeline {

// Attempt ids of run manifests (16 lower-case hexadecimal digits; velmora_core/attempt_id.hpp).
using velmora_core::new_attempt_id;

// JSON: "name", "path", then "git_sha", "git_ref", "dirty", each left out when absent.
struct GitRepoProvenance {
  std::string name;
  std::filesystem::path path;
  std::optional<std::string> git_sha;  // the commit HEAD points to
  std::optional<std::string> git_ref;  // HEAD's symbolic ref ("refs/heads/main"); absent when detached
  std::optional<bool> dirty;           // the working tree has changes
  friend bool operator==(const GitRepoProvenance&, const GitRepoProvenance&) = default;
};

// JSON: "profile", "target_triple", "compiler_version" (left out when absent).
struct ToolchainProvenance {
  std::string profile;                          // the lower-case CMake build type: "release" for an optimised build
  std::string target_triple;                    // "x86_64-linux"
  std::optional<std::string> compiler_version;  // what the building compiler printed for --version
  friend bool operator==(const ToolchainProvenance&, const ToolchainProvenance&) = default;
};

// JSON: "velmora", "siblings" (left out when empty), "lockfile_sha256" (left out when absent),
// "toolchain".
struct BuildProvenance {
  GitRepoProvenance velmora;
  std::vector<GitRepoProvenance> siblings;  // those that exist, in kSiblingRepos order
  std::optional<std::string> lockfile_sha256;
  ToolchainProvenance toolchain;
  friend bool operator==(const BuildProvenance&, const BuildProvenance&) = default;
};

struct SiblingRepo {
  std::string_view name;
  std::string_view folder;  // relative to the workspace root
};
inline constexpr std::array<SiblingRepo, 6> kSiblingRepos = {{
    {"calvane", "vendor/calvane"},
    {"trevan-core", "vendor/trevan-core"},
    {"trevan-field", "vendor/trevan-field"},
    {"trevan-math", "vendor/trevan-math"},
    {"trevan-radar", "vendor/trevan-radar"},
    {"kelvor", "vendor/kelvor"},
}};

// The workspace's dependency lock file (the standard Python lock file of the packaging tools that
// build the wheel).
inline constexpr std::string_view kDependencyLockFile = "pylock.toml";

// How long `git status` may run before the dirty flag is given up.
inline constexpr std::chrono::milliseconds kGitStatusTimeLimit{5000};

// The state of the repository in `folder`:
// 1. The git folder is folder/.git, or, when that is a file starting with "gitdir:", the folder it
//    names (absolute, or relative to `folder`). Without either, sha and ref are absent.
// 2. HEAD "ref: X": git_ref is X. X is followed only when it starts with "refs/" and has no ".."
//    (so it stays inside the git folder); its sha is the trimmed loose ref file, else the first
//    matching line of "packed-refs" (comments and peeled "^" lines skipped), else absent. In a
//    linked worktree (a git folder with a "commondir" file) shared refs are read from the common
//    folder, as git does; refs/worktree/, refs/bisect/ and refs/rewritten/ stay per worktree.
// 3. Any other non-empty HEAD is a detached commit: git_sha is its text, git_ref absent.
// 4. dirty: `git -C folder status --porcelain` exits 0 with output (true) or without (false);
//    absent when the folder does not exist, git cannot start, fails, or runs past the limit.
GitRepoProvenance capture_git_repo_provenance(std::string name, const std::filesystem::path& folder,
                                              std::chrono::milliseconds status_time_limit = kGitStatusTimeLimit);

// Our repository ("velmora") at `workspace_root`, the siblings whose folders exist, the lock
// file's SHA-256 and the build's toolchain facts.
BuildProvenance capture_build_provenance(const std::filesystem::path& workspace_root);

// The toolchain facts of this build (build-time constants; nothing is run).
ToolchainProvenance build_toolchain_provenance();

// The nearest folder from `start` upwards that holds kDependencyLockFile; `start` itself when
// none does.
std::filesystem::path workspace_root_from_manifest_dir(const std::filesystem::path& start);

// The source folder recorded when the library was built (velmora_core::build::source_folder()).
std::filesystem::path build_source_folder();

}  // namespace velmora_pipeline

#include "velmora_pipeline/provenance.hpp"

#include <system_error>
#include <utility>

#include "velmora_core/build_facts.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/child_process.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/text.hpp"

namespace fs = std::filesystem;

namespace velmora_pipeline {
namespace {

using velmora_core::text::trim;

std::optional<std::string> read_trimmed(const fs::path& file) {
  auto text = velmora_core::files::read_file_text(file);
  if (!text) return std::nullopt;
  return std::string(trim(*text));
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// The git folder of a repository folder, or none (no .git; a .git file that cannot be read or
// does not start with "gitdir:").
std::optional<fs::path> git_folder_of(const fs::path& repo) {
  const fs::path dot_git = repo / ".git";
  std::error_code ec;
  const auto status = fs::status(dot_git, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  if (!fs::is_regular_file(status)) return dot_git;
  const auto text = read_trimmed(dot_git);
  constexpr std::string_view kPrefix = "gitdir:";
  if (!text || !std::string_view(*text).starts_with(kPrefix)) return std::nullopt;
  const fs::path named(std::string(trim(std::string_view(*text).substr(kPrefix.size()))));
  return named.is_absolute() ? named : repo / named;
}

// A symbolic ref we follow: a name under "refs/" that cannot climb out of the git folder.
bool followable_ref(std::string_view ref) {
  return ref.starts_with("refs/") && ref.find("..") == std::string_view::npos;
}

// Refs that belong to one worktree; every other ref lives in the common git folder.
bool per_worktree_ref(std::string_view ref) {
  return ref.starts_with("refs/worktree/") || ref.starts_with("refs/bisect/") || ref.starts_with("refs/rewritten/");
}

// The folder holding the shared refs: the one named by a linked worktree's "commondir" file
// (absolute, or relative to the worktree's git folder), else the git folder itself.
fs::path common_folder_of(const fs::path& git_folder) {
  const auto text = read_trimmed(git_folder / "commondir");
  if (!text || text->empty()) return git_folder;
  const fs::path named(*text);
  return named.is_absolute() ? named : git_folder / named;
}

// The commit of `ref` from "packed-refs" in `folder`: the first line (not blank, not a "#"
// comment, not a "^" peeled line) whose part after its first blank, trimmed, equals the ref.
std::optional<std::string> packed_ref_sha(const fs::path& folder, std::string_view ref) {
  const auto text = velmora_core::files::read_file_text(folder / "packed-refs");
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim(line).empty() || line.starts_with('#') || line.starts_with('^')) continue;
    const auto blank = line.find_first_of(" \t");
    if (blank == std::string_view::npos) continue;
    if (trim(line.substr(blank + 1)) == ref) return std::string(trim(line.substr(0, blank)));
  }
  return std::nullopt;
}

std::optional<std::string> ref_sha(const fs::path& git_folder, std::string_view ref) {
  const fs::path folder = per_worktree_ref(ref) ? git_folder : common_folder_of(git_folder);
  if (auto loose = read_trimmed(folder / fs::path(std::string(ref)))) return loose;
  return packed_ref_sha(folder, ref);
}

std::optional<bool> git_dirty(const fs::path& repo, std::chrono::milliseconds time_limit) {
  if (!path_exists(repo)) return std::nullopt;
  const auto run = velmora_core::process::run_captured({"git", "-C", repo.string(), "status", "--porcelain"},
                                                       {.time_limit = time_limit});
  if (!run || run->end != velmora_core::process::ChildRun::End::Exited || run->exit_status != 0) return std::nullopt;
  return !run->standard_output.empty();
}

}  // namespace

GitRepoProvenance capture_git_repo_provenance(std::string name, const fs::path& folder,
                                              std::chrono::milliseconds status_time_limit) {
  GitRepoProvenance out;
  if (const auto git_folder = git_folder_of(folder)) {
    if (const auto head = read_trimmed(*git_folder / "HEAD")) {
      constexpr std::string_view kRef = "ref: ";
      const std::string_view text(*head);
      if (text.size() > 4 && text.starts_with(kRef)) {
        const std::string_view ref = trim(text.substr(kRef.size()));
        out.git_ref = std::string(ref);
        if (followable_ref(ref)) out.git_sha = ref_sha(*git_folder, ref);
      } else if (!text.empty()) {
        out.git_sha = std::string(text);
      }
    }
  }
  out.dirty = git_dirty(folder, status_time_limit);
  out.name = std::move(name);
  out.path = folder;
  return out;
}

ToolchainProvenance build_toolchain_provenance() {
  ToolchainProvenance out;
  out.profile = std::string(velmora_core::build::profile());
  out.target_triple = std::string(velmora_core::build::target_triple());
  if (const auto version = velmora_core::build::compiler_version(); !version.empty())
    out.compiler_version = std::string(version);
  return out;
}

BuildProvenance capture_build_provenance(const fs::path& workspace_root) {
  BuildProvenance out;
  out.velmora = capture_git_repo_provenance("velmora", workspace_root);
  for (const SiblingRepo& sibling : kSiblingRepos) {
    const fs::path folder = workspace_root / sibling.folder;
    if (!path_exists(folder)) continue;
    out.siblings.push_back(capture_git_repo_provenance(std::string(sibling.name), folder));
  }
  if (const auto lock = velmora_core::files::read_file_bytes(workspace_root / kDependencyLockFile))
    out.lockfile_sha256 = velmora_io::sha256_hex(*lock);
  out.toolchain = build_toolchain_provenance();
  return out;
}

fs::path workspace_root_from_manifest_dir(const fs::path& start) {
  fs::path current = start;
  for (;;) {
    if (path_exists(current / kDependencyLockFile)) return current;
    fs::path parent = current.parent_path();
    if (parent.empty() || parent == current) return start;
    current = std::move(parent);
  }
}

fs::path build_source_folder() { return fs::path(std::string(velmora_core::build::source_folder())); }

}  // namespace velmora_pipeline

#pragma once
// What Git LFS reports for a repository: whether it answers, the tracked patterns and its files.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ibis::git {

struct LfsFile {
  std::string path;
  std::string size;    // as LFS prints it, unit included ("1.2 MB")
  bool local = false;  // the content is in the working tree, not only its pointer
};

struct LfsInfo {
  bool installed = false;
  std::vector<std::string> patterns;
  std::vector<LfsFile> files;
};

// `lfs track`: the pattern of each "    <pattern> (<file>)" line; headings are skipped.
std::vector<std::string> parse_lfs_track(std::string_view output);

// `lfs ls-files --size`: "<oid> <marker> <path> (<size>)" lines; marker "*" means local.
std::vector<LfsFile> parse_lfs_files(std::string_view output);

// `installed` false (not a failure) when `lfs version` does not answer; only a failing pattern
// listing fails.
Result<LfsInfo> lfs_info(const std::filesystem::path& repo);

std::string lfs_info_json(const LfsInfo& info);

}  // namespace ibis::git

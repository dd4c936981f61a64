#include "support/tree_snapshot.h"

#include "support/run_program.h"

namespace testing_support {

std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  if (!fs::is_directory(fs::symlink_status(root, ec))) {
    out[""] = std::string("f:").append(read_file(root));
    return out;
  }
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string relative = fs::relative(it->path(), root).generic_string();
    auto status = it->symlink_status();
    if (fs::is_symlink(status)) {
      out[relative] = std::string("l:").append(fs::read_symlink(it->path()).string());
    } else if (fs::is_directory(status)) {
      out.emplace(relative, std::string(1, 'd'));
    } else {
      out[relative] = std::string("f:").append(read_file(it->path()));
    }
  }
  return out;
}

}  // namespace testing_support

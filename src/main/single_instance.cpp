/*
 * Derives the lock file's path and the bus name from the data folder, and words the refusal when
 * that lock cannot be taken.
 */
#include "main/single_instance.h"

#include <fmt/format.h>

#include "common/digest.h"
#include "common/error_text.h"
#include "main/shell_config.h"

namespace single_instance {

namespace fs = std::filesystem;

fs::path lock_file(const fs::path& data_dir) { return data_dir / "quellorin.lock"; }

std::string application_id(const fs::path& data_dir) {
  std::error_code ec;
  // Resolving links and relative parts gives one folder one name however it is written; if that
  // fails, the path is used as given.
  fs::path folder = fs::weakly_canonical(data_dir, ec);
  if (ec) folder = data_dir;
  std::string digest = common::digest_hex(common::DigestKind::Sha256, folder.string());
  // Each element of a bus name must start with a letter.
  return fmt::format("{}.data_{}", shell_config::kIdentifier, digest.substr(0, 32));
}

std::string refusal_text(const fs::path& data_dir, const std::error_code& error) {
  // This code means the lock is held elsewhere.
  if (error == std::errc::resource_unavailable_try_again) {
    return fmt::format(
        "Quellorin이 이미 실행 중입니다. 같은 데이터 폴더({})에서는 Quellorin을 하나만 실행할 수 있습니다.",
        data_dir.string());
  }
  return fmt::format("데이터 폴더의 잠금 파일을 열지 못했습니다: {}: {}", lock_file(data_dir).string(),
                     common::error_text(error));
}

}  // namespace single_instance

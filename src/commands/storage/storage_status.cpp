/*
 * Reports how full the volume holding a data folder is, as byte counts, a percentage, a low-space
 * flag and a message to show. The folder is created first, then total and available space are
 * queried in that order, and the first step to fail ends the call with its error text. The queries
 * are passed in, so the same arithmetic runs on real or supplied figures.
 */
#include "commands/storage/storage_status.h"

#include <fmt/format.h>

#include "commands/storage/file_tree.h"
#include "common/error_text.h"
#include "json/record.h"
#include "platform/volume.h"

namespace storage {
namespace {

constexpr std::uint64_t low_space_bytes = 5ull * 1024 * 1024 * 1024;

// Low means under 5 GiB free or under a tenth of the total. With 100 GiB in total, 9 GiB free is
// low and exactly 10 GiB is not.
bool is_low(std::uint64_t total, std::uint64_t available) {
  if (available < low_space_bytes) return true;
  std::uint64_t tenfold;
  // A product that overflows means far more than a tenth is free.
  if (__builtin_mul_overflow(available, std::uint64_t{10}, &tenfold)) return false;
  return tenfold < total;
}

double used_percent(std::uint64_t total, std::uint64_t available) {
  if (total == 0) return 0.0;
  // If available exceeds total, the unsigned subtraction would wrap to a huge number, so used
  // counts as 0.
  std::uint64_t used = available > total ? 0 : total - available;
  return static_cast<double>(used) / static_cast<double>(total) * 100.0;
}

}  // namespace

const json::Kind& StorageStatus::json_kind() {
  static const json::RecordDesc desc("StorageStatus", {
      json::field<&StorageStatus::path>("path"),
      json::field<&StorageStatus::totalBytes>("totalBytes"),
      json::field<&StorageStatus::availableBytes>("availableBytes"),
      json::field<&StorageStatus::usedPercent>("usedPercent"),
      json::field<&StorageStatus::low>("low"),
      json::field<&StorageStatus::message>("message"),
  });
  return desc.kind;
}

VolumeQueries system_volume_queries() { return {&platform::volume_total_bytes, &platform::volume_available_bytes}; }

std::expected<StorageStatus, std::string> storage_status_of(const std::filesystem::path& data_dir,
                                                            const VolumeQueries& queries) {
  std::error_code ec;
  // A folder that already exists leaves ec clear.
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return std::unexpected(common::error_text(ec));

  auto total = queries.total_bytes(data_dir);
  if (!total) return std::unexpected(fmt::format("전체 저장공간을 확인하지 못했습니다: {}", common::error_text(total.error())));
  auto available = queries.available_bytes(data_dir);
  if (!available) {
    return std::unexpected(fmt::format("남은 저장공간을 확인하지 못했습니다: {}", common::error_text(available.error())));
  }

  StorageStatus status;
  status.totalBytes = *total;
  status.availableBytes = *available;
  status.usedPercent = used_percent(*total, *available);
  status.low = is_low(*total, *available);
  status.message = status.low ? "Quellorin 데이터가 저장되는 드라이브의 여유 공간이 부족합니다."
                              : "Quellorin 데이터가 저장되는 드라이브의 여유 공간이 충분합니다.";
  status.path = path_text(data_dir);
  return status;
}

}  // namespace storage

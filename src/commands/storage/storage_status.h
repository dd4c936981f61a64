#pragma once

// Where the program keeps its data and how much room the volume that holds it has left.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace json {
struct Kind;
}

namespace storage {

// The reply of `get_storage_status`.
struct StorageStatus {
  std::string path;
  std::uint64_t totalBytes = 0;
  std::uint64_t availableBytes = 0;
  double usedPercent = 0;
  bool low = false;
  std::string message;
  static const json::Kind& json_kind();
};

// The two volume queries; the real ones ask the platform, tests hand in their own figures.
struct VolumeQueries {
  std::function<std::expected<std::uint64_t, std::error_code>(const std::filesystem::path&)> total_bytes;
  std::function<std::expected<std::uint64_t, std::error_code>(const std::filesystem::path&)> available_bytes;
};
VolumeQueries system_volume_queries();

// The status of the volume that holds `data_dir`, which is created first when it is missing.
std::expected<StorageStatus, std::string> storage_status_of(const std::filesystem::path& data_dir,
                                                            const VolumeQueries& queries);

}  // namespace storage

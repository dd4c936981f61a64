#pragma once

// FIFOs, sockets and devices made as real entries of a test's folder, for the copies and walks
// that must refuse or skip them.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace storage_test {

enum class SpecialFile { fifo, socket, device };

inline const char* special_file_label(SpecialFile kind) {
  switch (kind) {
    case SpecialFile::fifo:
      return "fifo";
    case SpecialFile::socket:
      return "socket";
    case SpecialFile::device:
      return "device";
  }
  return "";
}

// Makes one at `path`; false where the system forbids it (a device outside a privileged
// container). A socket's file stays after its descriptor is closed.
inline bool make_special_file(SpecialFile kind, const std::filesystem::path& path) {
  switch (kind) {
    case SpecialFile::fifo:
      return ::mkfifo(path.c_str(), 0644) == 0;
    case SpecialFile::socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.native().size() >= sizeof(address.sun_path)) return false;
      std::memcpy(address.sun_path, path.c_str(), path.native().size());
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return false;
      const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
      ::close(fd);
      return bound;
    }
    case SpecialFile::device:
      return ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;  // as /dev/null
  }
  return false;
}

}  // namespace storage_test

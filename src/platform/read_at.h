#pragma once

// Reading an open file at an offset, from several threads at once: the file's own position is
// neither used nor moved.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// All `length` bytes at `offset` of `file` into `out`; false when the file ends before them, a read
// fails or there is no file.
bool read_at(std::FILE* file, std::uint64_t offset, std::size_t length, unsigned char* out);

}  // namespace platform

#pragma once

// The fixed orders in which the back end hands lists to the page or works through them. Every
// ordering sorts in place and is stable: elements with equal keys keep their order.

#include <cstdint>
#include <string>
#include <vector>

namespace storage {

// Newest first by `parse_version_triple`; unreadable pieces count 0, so every text has a key.
void sort_versions_descending(std::vector<std::string>& versions);

// Bytewise ascending.
void sort_categories(std::vector<std::string>& categories);

void sort_weekdays(std::vector<std::uint8_t>& weekdays);                  // ascending
void sort_announcement_offsets(std::vector<std::uint64_t>& offsets);      // largest first

}  // namespace storage

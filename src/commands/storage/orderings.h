#pragma once

// The fixed orders in which the back end hands lists to the page or works through them. Every
// ordering sorts in place and is stable: elements with equal keys keep their order.

#include <string>
#include <vector>

namespace storage {

// Bytewise ascending.
void sort_categories(std::vector<std::string>& categories);

}  // namespace storage

/*
 * Sorts category names by byte value, so "Z" precedes "a".
 */
#include "commands/storage/orderings.h"

#include <algorithm>

namespace storage {

void sort_categories(std::vector<std::string>& categories) { std::ranges::stable_sort(categories); }

}  // namespace storage

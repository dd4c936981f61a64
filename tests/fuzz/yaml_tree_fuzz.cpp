// The YAML tree: any bytes parse or give an error text; a parsed document, aliases expanded, holds
// no more than the budget; and what is emitted from it parses again, within the same budget.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "yaml/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = yaml::parse(text);
  if (!document) return 0;
  if (!yaml::within_budget(yaml::weigh(*document))) std::abort();
  if (yaml::is_mapping(*document)) yaml::set(*document, "fuzz", yaml::Node::of_text("value: with # marks"));
  auto emitted = yaml::emit(*document);
  if (!emitted) return 0;
  auto again = yaml::parse(*emitted);
  if (!again || !yaml::within_budget(yaml::weigh(*again))) std::abort();
  return 0;
}

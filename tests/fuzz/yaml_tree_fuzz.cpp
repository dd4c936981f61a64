// The YAML tree: any bytes parse or give an error text; a parsed document, aliases expanded, holds
// no more than the budget; and what is emitted from it parses again, within the same budget.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "yaml/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string emitted;
  {
    auto document = yaml::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document) return 0;
    if (!yaml::within_budget(yaml::weigh(*document))) std::abort();
    if (yaml::is_mapping(*document)) yaml::set(*document, "fuzz", yaml::Node::of_text("value: with # marks"));
    auto text = yaml::emit(*document);
    if (!text) return 0;
    emitted = std::move(*text);
  }  // a document near the budget is large: one at a time
  auto again = yaml::parse(emitted);
  if (!again || !yaml::within_budget(yaml::weigh(*again))) std::abort();
  return 0;
}

// The YAML tree: any bytes parse or give an error text, and what is emitted from a parsed
// document parses again.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "yaml/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = yaml::parse(text);
  if (!document) return 0;
  if (yaml::is_mapping(*document)) yaml::set(*document, "fuzz", yaml::Node::of_text("value: with # marks"));
  auto emitted = yaml::emit(*document);
  if (emitted && !yaml::parse(*emitted)) std::abort();
  return 0;
}

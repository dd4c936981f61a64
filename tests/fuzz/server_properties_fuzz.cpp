// "server.properties" read and rewritten from any bytes: the text read, rewritten with no change,
// with its own entries and with edits as the editor saves them, then read again. A save without a
// change gives the same bytes, a save of what was read changes nothing either, and reading the
// rewritten text gives the entries with the edits as typed, every other entry as it was.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/files/server_properties.h"
#include "common/utf8.h"

namespace {

void check_rewrite(std::string_view text, const files::PropertyMap& edits) {
  const files::PropertyMap before = files::parse_server_properties(text);
  const files::PropertyMap changes = files::changed_properties(before, edits);
  const std::string out = files::rewrite_server_properties(text, changes);
  if (changes.empty() && out != text) std::abort();
  // What is written for the edits is ASCII: a UTF-8 file stays UTF-8. (An ISO-8859-1 file whose
  // only stray bytes stood in rewritten lines reads as UTF-8 afterwards, as the server reads it.)
  if (utf8::valid(text) && !utf8::valid(out)) std::abort();
  if (utf8::valid(text) != utf8::valid(out)) return;
  files::PropertyMap want = before;
  for (const auto& [key, value] : changes) want[key] = files::typed_property_value(value);
  if (files::parse_server_properties(out) != want) std::abort();
}

bool allowed_key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Edits as the editor sends them: keys of the allowed characters (the save refuses others
  // before it rewrites), values of any UTF-8 text.
  files::PropertyMap edits;
  const int edit_count = input.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < edit_count; ++i) {
    std::string key = input.ConsumeRandomLengthString(24);
    std::erase_if(key, [](char c) { return !allowed_key_character(c); });
    std::string value = utf8::sanitize(input.ConsumeRandomLengthString(40));
    if (!key.empty()) edits[key] = value;
  }
  const std::string text = input.ConsumeRemainingBytesAsString();

  const files::PropertyMap entries = files::parse_server_properties(text);
  for (const auto& [key, value] : entries) {
    if (!utf8::valid(key) || !utf8::valid(value)) std::abort();
    (void)files::read_port_value(value);
  }
  check_rewrite(text, {});
  check_rewrite(text, entries);
  if (!files::changed_properties(entries, entries).empty()) std::abort();
  check_rewrite(text, edits);
  return 0;
}

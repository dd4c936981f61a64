// The JSON text reader and the records read from text: any bytes give a value or an error text,
// and a value written compactly reads back as the same value. The bytes as a string are written
// as the JSON library writes them (ill-formed UTF-8 replaced first).

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "commands/models/runtime_config.h"
#include "commands/models/server_instance.h"
#include "common/utf8.h"
#include "json/record.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = json::parse(text)) {
    auto again = json::parse(json::write_compact(*value));
    if (!again || *again != *value) std::abort();
  }
  const std::string valid = utf8::sanitize(text);
  std::string written;
  json::append_string(written, text);
  if (written != nlohmann::json(valid).dump()) std::abort();
  written.clear();
  json::append_valid_string(written, valid);
  if (written != nlohmann::json(valid).dump()) std::abort();
  (void)json::from_text<std::vector<ServerInstance>>(text);
  (void)json::from_text<RuntimeConfig>(text);
  return 0;
}

// The JSON text reader and the records read from text: any bytes give a value or an error text,
// and a value written compactly reads back as the same value.

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "commands/models/runtime_config.h"
#include "commands/models/server_instance.h"
#include "json/record.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = json::parse(text)) {
    auto again = json::parse(json::write_compact(*value));
    if (!again || *again != *value) std::abort();
  }
  (void)json::from_text<std::vector<ServerInstance>>(text);
  (void)json::from_text<RuntimeConfig>(text);
  return 0;
}

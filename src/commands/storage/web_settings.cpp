/*
 * Takes service addresses and the CA file from environment variables, and puts that file and the
 * user agent into client options.
 */
#include "commands/storage/web_settings.h"

#include <fmt/format.h>

#include "common/env.h"

namespace storage {

std::string service_address(const char* variable, std::string_view real) {
  // Works on a copy that can be trimmed: "a//" becomes "a", and "/" becomes empty.
  std::string url(common::env_value(variable).value_or(real));
  while (url.ends_with('/')) url.pop_back();
  return url;
}

std::string program_user_agent() { return fmt::format("Quellorin/{} ({})", QUELLORIN_VERSION, QUELLORIN_PRODUCT_URL); }

std::optional<std::filesystem::path> trusted_ca_file() {
  if (auto ca = common::env_value("QUELLORIN_CA_FILE")) return std::filesystem::path(*ca);
  return std::nullopt;
}

platform::HttpClientOptions web_client_options() {
  platform::HttpClientOptions options;
  options.user_agent = program_user_agent();
  options.ca_file = trusted_ca_file();
  return options;
}

}  // namespace storage

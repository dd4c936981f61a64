#pragma once

// What every web client of the program shares, whichever subsystem builds it: the rule for a
// service address set at run time, the user agent, and the CA file trusted alone when one is set.
// They sit below the subsystems because the cores, the market, the modpacks and the updater all
// build their clients from them; each subsystem keeps its own addresses, time-outs and redirects.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace storage {

// A service's base address: `variable` when it is set and not empty, else `real`; trailing "/"
// dropped. HTTPS and every check still apply to an address set there.
std::string service_address(const char* variable, std::string_view real);

// "Quellorin/2.2.2 (https://quellorin.app)"
std::string program_user_agent();

// The CA file every client of the program trusts alone, when QUELLORIN_CA_FILE is set.
std::optional<std::filesystem::path> trusted_ca_file();

// Client options carrying the user agent and the trusted CA file; the rest at the client's
// defaults, for the caller to set.
platform::HttpClientOptions web_client_options();

}  // namespace storage

// The Modrinth service addresses and the names of the market cache.

#include "commands/market/modrinth_service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/scoped_env.h"

namespace {

using namespace market;
using testing_support::ScopedEnv;

TEST(MarketDownloadAddresses, RealHostsByDefault) {
  ScopedEnv api("QUELLORIN_MODRINTH_API_URL", std::nullopt);
  ScopedEnv cdn("QUELLORIN_MODRINTH_CDN_URL", "");
  EXPECT_EQ(modrinth_api_url(), "https://api.modrinth.com");
  EXPECT_EQ(modrinth_cdn_host(), "cdn.modrinth.com");
  EXPECT_EQ(market_cache_hash("abc"), "ddaf35a193617abacc417349");
}

}  // namespace

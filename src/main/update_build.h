#pragma once

// The update settings of this program's build. The test builds of the program and the driver are
// compiled with a feed on the loopback address and a key of their own (QUELLORIN_TEST_UPDATE_HOST,
// QUELLORIN_TEST_UPDATE_PUBKEY); what ships keeps the build settings. Never read from the
// environment.

#include "commands/app_update/app_update.h"

inline void install_build_update_settings() {
#ifdef QUELLORIN_TEST_UPDATE_HOST
  app_update::install_update_settings({app_update::update_endpoint_for(QUELLORIN_TEST_UPDATE_HOST),
                                       app_update::download_page_for(QUELLORIN_PRODUCT_URL), QUELLORIN_DISCORD_URL,
                                       QUELLORIN_TEST_UPDATE_PUBKEY});
#endif
}

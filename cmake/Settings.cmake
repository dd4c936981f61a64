# Build settings with their real defaults; a test build may point them elsewhere.
set(QUELLORIN_PRODUCT_URL "https://quellorin.app" CACHE STRING "The product's web address")
set(QUELLORIN_UPDATE_HOST "https://quellorin.app" CACHE STRING "Host of the update feed")
set(QUELLORIN_UPDATE_PUBKEY "" CACHE STRING "minisign public key of update signatures (base64 of the key file)")
set(QUELLORIN_DISCORD_URL "https://discord.gg/quellorin" CACHE STRING "Community invitation link")
set(QUELLORIN_MODRINTH_ICON_HOST "https://cdn.modrinth.com" CACHE STRING "Host of market icons")

set(QUELLORIN_SETTING_DEFINES
  QUELLORIN_VERSION="${PROJECT_VERSION}"
  QUELLORIN_PRODUCT_URL="${QUELLORIN_PRODUCT_URL}"
  QUELLORIN_UPDATE_HOST="${QUELLORIN_UPDATE_HOST}"
  QUELLORIN_UPDATE_PUBKEY="${QUELLORIN_UPDATE_PUBKEY}"
  QUELLORIN_DISCORD_URL="${QUELLORIN_DISCORD_URL}"
  QUELLORIN_MODRINTH_ICON_HOST="${QUELLORIN_MODRINTH_ICON_HOST}")

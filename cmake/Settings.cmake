# Build settings with their real defaults; a test build may point them elsewhere.
set(QUELLORIN_PRODUCT_URL "https://quellorin.app" CACHE STRING "The product's web address")
set(QUELLORIN_UPDATE_HOST "https://quellorin.app" CACHE STRING "Host of the update feed")
set(QUELLORIN_UPDATE_PUBKEY "" CACHE STRING "minisign public key of update signatures (base64 of the key file)")
set(QUELLORIN_DISCORD_URL "https://discord.gg/quellorin" CACHE STRING "Community invitation link")
set(QUELLORIN_MODRINTH_ICON_HOST "https://cdn.modrinth.com" CACHE STRING "Host of market icons")

# The scheme the window serves its page on ("quellorin://app/"), which the map plugin's page lets
# frame it.
set(QUELLORIN_PAGE_SCHEME "quellorin")

set(QUELLORIN_SETTING_DEFINES
  QUELLORIN_VERSION="${PROJECT_VERSION}"
  QUELLORIN_PRODUCT_URL="${QUELLORIN_PRODUCT_URL}"
  QUELLORIN_PAGE_SCHEME="${QUELLORIN_PAGE_SCHEME}"
  QUELLORIN_UPDATE_HOST="${QUELLORIN_UPDATE_HOST}"
  QUELLORIN_UPDATE_PUBKEY="${QUELLORIN_UPDATE_PUBKEY}"
  QUELLORIN_DISCORD_URL="${QUELLORIN_DISCORD_URL}"
  QUELLORIN_MODRINTH_ICON_HOST="${QUELLORIN_MODRINTH_ICON_HOST}")

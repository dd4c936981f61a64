// The program's version and addresses, fixed when the page is built (the program's build settings
// of the same names).
export const APP_VERSION = __QUELLORIN_VERSION__;
export const PRODUCT_URL = __QUELLORIN_PRODUCT_URL__;
export const UPDATE_ENDPOINT = `${__QUELLORIN_UPDATE_HOST__}/updates/stable/latest.json`;
export const DOWNLOAD_PAGE = `${PRODUCT_URL}/#download`;
export const DISCORD_INVITE_URL = __QUELLORIN_DISCORD_URL__;

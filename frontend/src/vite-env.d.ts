/// <reference types="vite/client" />

declare const __QUELLORIN_VERSION__: string;
declare const __QUELLORIN_PRODUCT_URL__: string;
declare const __QUELLORIN_UPDATE_HOST__: string;
declare const __QUELLORIN_DISCORD_URL__: string;

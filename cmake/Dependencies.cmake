find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(date REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

add_library(quellorin_deps INTERFACE)
target_link_libraries(quellorin_deps INTERFACE
  fmt::fmt nlohmann_json::nlohmann_json CURL::libcurl OpenSSL::SSL OpenSSL::Crypto date::date-tz
  PkgConfig::LIBZIP PkgConfig::PCRE2 PkgConfig::YAML PkgConfig::BROTLI ZLIB::ZLIB Threads::Threads)

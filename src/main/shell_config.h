#pragma once

// The shell's configuration, fixed at build time: identity, the window "main", where the page
// lives and the content policy it is served with.

#include <string>
#include <string_view>

namespace shell_config {

inline constexpr std::string_view kVersion = QUELLORIN_VERSION;
inline constexpr std::string_view kIdentifier = "com.quellorin.desktop";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Quellorin";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 1024;
inline constexpr int kWindowMinHeight = 650;

// The page is served at quellorin://app/ from memory (the scheme is the build's, which the map
// plugin's page is built to let frame it).
inline constexpr std::string_view kScheme = QUELLORIN_PAGE_SCHEME;
inline constexpr std::string_view kHost = "app";
inline constexpr std::string_view kEntry = "/index.html";

// The text of a failure to build or run the application, followed by ": " and the reason.
inline constexpr std::string_view kRunFailedText = "Quellorin 실행에 실패했습니다.";
// The text of a failed set-up step, followed by the step's error text.
inline constexpr std::string_view kSetupFailedText = "Quellorin set-up failed: ";

// The page's content policy. The page reaches the back end only through the bridge, which no
// policy governs, so its own origin is all it may connect to; icons of the market come from
// `modrinth_icon_host`; frames only from the loopback address (the local web map).
std::string content_policy(std::string_view modrinth_icon_host);

}  // namespace shell_config

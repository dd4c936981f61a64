#pragma once

// The page side of the bridge: the script injected into the top-level document before its own
// scripts, which defines `window.__QUELLORIN__`.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::gtk {

// The name of the script-message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "quellorin";

// The size of each piece of an upload's body, but the last.
inline constexpr std::uint64_t kUploadPiece = 1 << 20;

// Where the page's own origin serves the worker that sends an upload's pieces, and its script.
inline constexpr std::string_view kUploadWorkerPath = "/quellorin-upload-worker.js";
std::string_view upload_worker_script();

// The script for one run: `secret` accompanies every call, so only this script's callers reach
// the program; `version` is what appVersion() answers.
std::string bridge_script(std::string_view secret, std::string_view version);

// A script that hands a batch of [name, payload-JSON] events to the page's listeners.
std::string deliver_script(const std::vector<std::pair<std::string, std::string>>& events);

// A script that hands one event (a JSON text) to the listener of the operation call `channel`.
std::string operation_event_script(int channel, std::string_view event_json);

// The body of an async function that runs the page's close-request listeners and returns
// whether one of them held the close back.
inline constexpr std::string_view kCloseRequestBody =
    "const shell = window.__quellorinShell; return shell ? await shell.closeRequested() : false;";

// `text` as a JSON (and so JavaScript) string literal.
std::string js_string(std::string_view text);

}  // namespace platform::gtk

#include "platform/gtk/bridge_script.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"

namespace platform::gtk {
namespace {

// The handler and the helpers are captured before any page script runs, so a page script that
// replaces them later cannot read the secret. Replies arrive as JSON texts; a refused call
// rejects with the program's error text itself, as the page expects.
constexpr std::string_view kBridge = R"JS((() => {
  const secret = %SECRET%;
  const version = %VERSION%;
  const handler = window.webkit.messageHandlers[%HANDLER%];
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify, parse = JSON.parse;
  const call = (kind, name, args) =>
    post({ secret, kind, name: String(name), args: stringify(args ?? {}) }).then(
      (reply) => parse(reply),
      (error) => { throw error instanceof Error ? error.message : error; });
  const listeners = new Map();
  const closeHandlers = new Set();
  const deliver = (batch) => {
    for (const [name, payload] of batch) {
      for (const listener of [...(listeners.get(name) ?? [])]) {
        try { listener(payload); } catch (error) { console.error(error); }
      }
    }
  };
  const closeRequested = async () => {
    let held = false;
    const event = { preventDefault: () => { held = true; } };
    for (const handler of [...closeHandlers]) {
      try { await handler(event); } catch (error) { console.error(error); }
    }
    return held;
  };
  Object.defineProperty(window, '__quellorinShell', { value: Object.freeze({ deliver, closeRequested }) });
  const operation = (name, args) => call('operation', name, args);
  Object.defineProperty(window, '__QUELLORIN__', {
    enumerable: true,
    value: Object.freeze({
      invoke: (command, args) => call('invoke', command, args),
      listen: async (event, handler) => {
        const set = listeners.get(event) ?? new Set();
        listeners.set(event, set);
        // A handler listened twice is released twice.
        const entry = (payload) => handler(payload);
        set.add(entry);
        return () => { set.delete(entry); };
      },
      onCloseRequested: async (handler) => {
        const entry = (event) => handler(event);
        closeHandlers.add(entry);
        return () => { closeHandlers.delete(entry); };
      },
      appVersion: async () => version,
      relaunch: () => operation('relaunch', {}).then(() => undefined),
      updater: Object.freeze({
        check: (options) => operation('updater.check', options ?? {}),
        download: (onEvent, options) => operation('updater.download', options ?? {}),
        install: () => operation('updater.install', {}),
        close: () => operation('updater.close', {}),
      }),
    }),
  });
})();
)JS";

void replace(std::string& text, std::string_view key, const std::string& value) {
  auto at = text.find(key);
  if (at != std::string::npos) text.replace(at, key.size(), value);
}

}  // namespace

std::string js_string(std::string_view text) { return json::write_compact(nlohmann::json(std::string(text))); }

std::string bridge_script(std::string_view secret, std::string_view version) {
  std::string script(kBridge);
  replace(script, "%SECRET%", js_string(secret));
  replace(script, "%VERSION%", js_string(version));
  replace(script, "%HANDLER%", js_string(kMessageHandler));
  return script;
}

std::string deliver_script(const std::vector<std::pair<std::string, std::string>>& events) {
  std::string script = "window.__quellorinShell && window.__quellorinShell.deliver([";
  bool first = true;
  for (const auto& [name, payload] : events) {
    if (!first) script += ',';
    first = false;
    // Payloads are compact JSON texts of the program's own writer, and JSON is a script expression.
    script += '[' + js_string(name) + ',' + payload + ']';
  }
  return script + "]);";
}

}  // namespace platform::gtk

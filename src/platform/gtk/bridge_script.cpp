/*
 * Builds the JavaScript texts through which a web page and the program around it talk. The bridge
 * text, run before page scripts, installs one frozen object for the page and another for the
 * program. Calls from the page leave through a WebKit message handler with the secret attached,
 * and their replies settle promises; file bytes go as POST requests, cut into pieces that a worker
 * sends. In the other direction the program evaluates short generated scripts that hand events to
 * the second object. The functions here keep no state: listeners, channels and pieces in flight
 * live in the page and are lost with it.
 */
#include "platform/gtk/bridge_script.h"

#include <fmt/format.h>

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
  const request = window.fetch.bind(window);
  // A long argument text (a file's bytes) goes over in parts ahead of its call: one message of
  // hundreds of megabytes holds the page and the program's event loop while it is copied. The
  // text comes as a list of pieces (the page's own JSON text) or one string.
  const partLength = 1 << 20;
  const partsInFlight = 16;
  let nextTransfer = 1;
  const sendParts = async (pieces) => {
    const transfer = nextTransfer++;
    const sent = [];
    for (const piece of pieces) {
      for (let at = 0; at < piece.length;) {
        let end = Math.min(piece.length, at + partLength);
        // A part never ends between the two halves of a surrogate pair.
        const last = piece.charCodeAt(end - 1);
        if (end < piece.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
        const part = post({ secret, kind: 'part', transfer, text: piece.slice(at, end) });
        part.catch(() => {});
        sent.push(part);
        at = end;
        if (sent.length >= partsInFlight) await sent.shift();
      }
    }
    await Promise.all(sent);
    return transfer;
  };
  const send = async (kind, name, text, channel) => {
    const message = { secret, kind, name: String(name), channel };
    const pieces = typeof text === 'string' ? [text] : text;
    let length = 0;
    for (const piece of pieces ?? []) length += piece.length;
    if (length > partLength) {
      message.transfer = await sendParts(pieces);
    } else if (pieces) {
      message.args = pieces.join('');
    }
    return post(message);
  };
  const call = (kind, name, text, channel) =>
    send(kind, name, text, channel).then(
      (reply) => parse(reply),
      (error) => { throw error instanceof Error ? error.message : error; });
  // A file's bytes go to the program as request bodies to its upload route, a piece at a time and
  // a few pieces in flight: no JSON text is made of them, and the page never holds the whole file.
  // The pieces are read and sent by a worker of the shell's own, so the page's thread never waits
  // on their bytes; the page only cuts the file (which reads nothing) and counts the answers.
  const uploadPiece = %UPLOAD_PIECE%;
  const uploadsInFlight = 4;
  const uploadHeaders = { 'X-Quellorin-Secret': secret };
  // Taken now, like the helpers above: the messages to the worker carry the secret.
  const Worker_ = window.Worker;
  const postToWorker = Worker_.prototype.postMessage;
  const apply = Reflect.apply;
  const post_ = async (path, headers, body) => {
    const response = await request(path, { method: 'POST', headers, body, cache: 'no-store' });
    const text = await response.text();
    if (!response.ok) throw text || `upload failed (${response.status})`;
    return text;
  };
  let sender = null;
  let nextPiece = 1;
  const waiting = new Map();
  const sendPiece = (path, blob) => {
    if (!sender) {
      sender = new Worker_(%UPLOAD_WORKER%);
      sender.onmessage = ({ data }) => {
        const answer = waiting.get(data.n);
        waiting.delete(data.n);
        if (answer) data.error === undefined ? answer.resolve() : answer.reject(data.error);
      };
      // A worker that could not start or stopped answers nothing: its pieces fail, the next
      // upload starts a new one.
      sender.onerror = (event) => {
        event.preventDefault();
        for (const answer of waiting.values()) answer.reject('upload failed (its sender stopped)');
        waiting.clear();
        sender.terminate();
        sender = null;
      };
    }
    const n = nextPiece++;
    return new Promise((resolve, reject) => {
      waiting.set(n, { resolve, reject });
      try {
        apply(postToWorker, sender, [{ n, path, secret, blob }]);
      } catch (error) {
        waiting.delete(n);
        throw error;
      }
    });
  };
  // A file the user chose in the window's file field is copied by the program from where it lies,
  // at file speed, when it is still as it was chosen; the program answers 404 for anything else (a
  // blob the page made, a dropped file, a file changed since), which comes in pieces as below.
  const File_ = window.File;
  const encode = encodeURIComponent;
  const copyChosen = async (file) => {
    const headers = {
      ...uploadHeaders,
      'X-Quellorin-Upload-Size': String(file.size),
      'X-Quellorin-Upload-Name': encode(file.name),
      'X-Quellorin-Upload-Modified': String(file.lastModified),
    };
    const response = await request('/upload/chosen', { method: 'POST', headers, cache: 'no-store' });
    const text = await response.text();
    if (response.ok) return text;
    if (response.status === 404) return null;
    throw text || `upload failed (${response.status})`;
  };
  const upload = async (blob) => {
    if (blob instanceof File_) {
      let copied;
      try {
        copied = await copyChosen(blob);
      } catch (error) {
        throw error instanceof Error ? error.message : error;
      }
      if (copied !== null) return copied;
    }
    const size = blob.size;
    const id = await post_('/upload', { ...uploadHeaders, 'X-Quellorin-Upload-Size': String(size) });
    const sent = [];
    try {
      for (let index = 0; index * uploadPiece < size; index++) {
        const at = index * uploadPiece;
        const piece = sendPiece(`/upload/${id}/${index}`, blob.slice(at, Math.min(size, at + uploadPiece)));
        piece.catch(() => {});
        sent.push(piece);
        if (sent.length >= uploadsInFlight) await sent.shift();
      }
      await Promise.all(sent);
      return await post_(`/upload/${id}/end`, uploadHeaders);
    } catch (error) {
      post_(`/upload/${id}/drop`, uploadHeaders).catch(() => {});
      throw error instanceof Error ? error.message : error;
    }
  };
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
  // The listeners of operation calls in flight (the updater's download events), by call.
  const channels = new Map();
  let nextChannel = 1;
  const operationEvent = (channel, event) => {
    const listener = channels.get(channel);
    if (!listener) return;
    try { listener(event); } catch (error) { console.error(error); }
  };
  Object.defineProperty(window, '__quellorinShell', { value: Object.freeze({ deliver, closeRequested, operationEvent }) });
  const operation = (name, args) => call('operation', name, stringify(args ?? {}));
  const operationWithEvents = (name, args, listener) => {
    const channel = nextChannel++;
    if (typeof listener === 'function') channels.set(channel, listener);
    return call('operation', name, stringify(args ?? {}), channel).finally(() => channels.delete(channel));
  };
  Object.defineProperty(window, '__QUELLORIN__', {
    enumerable: true,
    value: Object.freeze({
      invoke: (command, args) => call('invoke', command, stringify(args ?? {})),
      // The arguments as a JSON text the page made itself, in pieces.
      invokeJson: (command, pieces) => call('invoke', command, Array.from(pieces, String)),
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
      upload: (blob) => upload(blob),
      appVersion: async () => version,
      relaunch: () => operation('relaunch', {}).then(() => undefined),
      updater: Object.freeze({
        check: (options) => operation('updater.check', options ?? {}),
        download: (onEvent, options) =>
          operationWithEvents('updater.download', options ?? {}, onEvent).then(() => undefined),
        install: () => operation('updater.install', {}).then(() => undefined),
        close: () => operation('updater.close', {}).then(() => undefined),
      }),
    }),
  });
})();
)JS";

// The worker that reads and sends the pieces of an upload: each message names a piece's route
// and brings its bytes as a blob; the answer says the piece was taken or why not.
constexpr std::string_view kUploadWorker = R"JS(
self.onmessage = async ({ data: { n, path, secret, blob } }) => {
  try {
    const body = await blob.arrayBuffer();
    const response = await fetch(path, { method: 'POST', headers: { 'X-Quellorin-Secret': secret }, body, cache: 'no-store' });
    const text = await response.text();
    if (!response.ok) throw text || `upload failed (${response.status})`;
    self.postMessage({ n });
  } catch (error) {
    self.postMessage({ n, error: error instanceof Error ? error.message : String(error) });
  }
};
)JS";

// Puts a value in place of the first occurrence of a key and leaves any later occurrence as it is,
// so a placeholder must stand once in the template. The value goes in as it is given, which is why
// callers quote strings with js_string first.
void replace(std::string& text, std::string_view key, const std::string& value) {
  auto at = text.find(key);
  // A key that is not found leaves the text unchanged; without this test, std::string::replace
  // would throw out_of_range for npos.
  if (at != std::string::npos) text.replace(at, key.size(), value);
}

}  // namespace

// The result carries its own double quotes and escapes, so it can stand in a script wherever a
// string expression fits: say "hi" becomes "say \"hi\"", outer quotes included. Placeholders in
// the template therefore stand without quotes; adding them there would break the script.
std::string js_string(std::string_view text) { return json::write_compact(nlohmann::json(std::string(text))); }

// Fills the placeholders of the bridge template. They are replaced by hand because fmt would read
// the script's many braces as fields. In the result, an argument text of at most 1048576 UTF-16
// units travels inside its call, while a longer one goes ahead in parts: 2500000 units make parts
// of 1048576, 1048576 and 402848 when no surrogate pair lies on a cut. The call itself is posted
// after all its parts are answered, so the receiver can count on having the whole text when a
// transfer number arrives.
std::string bridge_script(std::string_view secret, std::string_view version) {
  std::string script(kBridge);
  // Each search starts at the beginning of the script and so also passes over values put in
  // earlier. A value must not contain a key that is replaced after it, or the later value would
  // land inside it.
  replace(script, "%SECRET%", js_string(secret));
  replace(script, "%VERSION%", js_string(version));
  // The name is used as a property key in brackets, so it need not be a valid identifier. The
  // handler must be registered under this name before the script runs: otherwise the lookup gives
  // undefined, taking its postMessage throws, and neither of the two window objects is installed.
  replace(script, "%HANDLER%", js_string(kMessageHandler));
  // Goes in as a bare number because the script calculates with it, and it must be above zero or
  // the loop that cuts a file would not end. With a piece size of 4, a file of 10 bytes gives
  // pieces 0, 1 and 2 covering bytes 0-4, 4-8 and 8-10, ends exclusive. The upload route carries
  // the index and not the offset, so the receiving side has to reckon with the same constant. An
  // empty file sends no piece and goes straight to the end request.
  replace(script, "%UPLOAD_PIECE%", std::to_string(kUploadPiece));
  // The page loads the worker from this path when the first piece is sent, and again for the next
  // piece after a worker has failed.
  replace(script, "%UPLOAD_WORKER%", js_string(kUploadWorkerPath));
  return script;
}

// The view points at static storage and stays valid for the life of the program. The text has no
// placeholders to fill: the secret reaches the worker with each message. Its answer repeats the
// piece number n, by which the bridge finds the waiting promise, and an answer without an error
// field means the piece was taken.
std::string_view upload_worker_script() { return kUploadWorker; }

// Makes a script that passes one event to the listener of a running operation call, such as
// operationEvent(3, {"a":1}) for channel 3. The channel must be the number the page sent with that
// call. The page forgets it once the call settles, so an event evaluated after the reply is
// dropped silently. The test before the call makes the script do nothing in a page where the
// bridge is not installed.
std::string operation_event_script(int channel, std::string_view event_json) {
  // The event is a compact JSON text of the program's own writer, and JSON is a script expression.
  return fmt::format("window.__quellorinShell && window.__quellorinShell.operationEvent({}, {});", channel, event_json);
}

// Packs several events into one script, so a batch costs a single evaluation. The pairs ("a", "1")
// and ("b", "null") become deliver([["a",1],["b",null]]), and an empty list gives deliver([]),
// which does nothing. Listeners are called in the order of the vector, and one that throws is
// logged without stopping the others.
std::string deliver_script(const std::vector<std::pair<std::string, std::string>>& events) {
  std::string script = "window.__quellorinShell && window.__quellorinShell.deliver([";
  bool first = true;
  for (const auto& [name, payload] : events) {
    // The comma goes before each entry except the first. A leading comma would leave a hole in the
    // array, and the page would throw when it tried to unpack that hole as a name and payload.
    if (!first) script += ',';
    first = false;
    // Payloads are compact JSON texts of the program's own writer, and JSON is a script expression.
    script += '[' + js_string(name) + ',' + payload + ']';
  }
  return script + "]);";
}

}  // namespace platform::gtk

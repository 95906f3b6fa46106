#include "platform/shell/bridge_script.hpp"

#include "tl-base/json.hpp"

namespace tl::platform::shell {

namespace {

// __ENDPOINT__, __KEY_HEADER__, __KEY_VALUE__ and __EVENTS__ become string literals (or null).
// An event stream is a fetch, not an EventSource, because only a fetch can carry the key
// header; its first comment block says the host has registered it, so a listen that resolved
// misses no later event.
constexpr std::string_view script_template = R"js((() => {
  const endpoint = __ENDPOINT__;
  const keyHeader = __KEY_HEADER__;
  const keyValue = __KEY_VALUE__;
  const eventsUrl = __EVENTS__;
  const listeners = new Map();
  const invoke = async (command, args, options) => {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const headers = raw ? { ...((options && options.headers) || {}) } : {};
    headers["Content-Type"] = raw ? "application/octet-stream" : "application/json";
    headers[keyHeader] = keyValue;
    const r = await fetch(endpoint + encodeURIComponent(command), {
      method: "POST", headers, body: raw ? args : JSON.stringify(args ?? {}) });
    if (!r.ok) throw await r.text();
    if ((r.headers.get("Content-Type") || "").startsWith("application/octet-stream"))
      return await r.arrayBuffer();
    return JSON.parse(await r.text());
  };
  const emit = (name, payload) => {
    for (const entry of [...(listeners.get(name) || [])]) {
      try { entry.handler(payload); } catch (e) { console.error(e); }
    }
  };
  let stream = null;
  const readEvents = () => new Promise((ready, failed) => {
    (async () => {
      const r = await fetch(eventsUrl, { headers: { [keyHeader]: keyValue }, cache: "no-store" });
      if (!r.ok || !r.body) throw new Error("The event stream could not be opened.");
      const reader = r.body.pipeThrough(new TextDecoderStream()).getReader();
      let buffer = "";
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += value;
        let end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          let name = null;
          const data = [];
          for (const line of block.split("\n")) {
            if (line.startsWith(":")) ready();
            else if (line.startsWith("event: ")) name = line.slice(7);
            else if (line.startsWith("data: ")) data.push(line.slice(6));
          }
          if (name !== null) emit(name, JSON.parse(data.join("\n")));
        }
      }
    })().then(() => { stream = null; }, (e) => { stream = null; failed(e); });
  });
  const listen = async (event, handler) => {
    if (eventsUrl) await (stream ??= readEvents());
    await invoke("plugin:event|listen", { event });
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = { handler };
    set.add(entry);
    return () => { set.delete(entry); };
  };
  Object.defineProperty(window, "__quillmereEmit", { value: emit });
  const win = Object.freeze({
    setTheme: (theme) => invoke("plugin:window|set_theme", { theme }),
    theme: () => invoke("plugin:window|theme", {}),
    onThemeChanged: (handler) => listen("theme-changed", handler),
    onDragDrop: (handler) => listen("drag-drop", handler),
  });
  Object.defineProperty(window, "__quillmereShell", {
    value: Object.freeze({ invoke, listen, window: win }) });
})();)js";

void put(std::string& script, std::string_view placeholder, std::string_view text, bool null) {
    std::string literal;
    if (null)
        literal = "null";
    else
        tl::json::write_string(literal, text);
    script.replace(script.find(placeholder), placeholder.size(), literal);
}

}  // namespace

std::string bridge_script(const BridgeTransport& transport) {
    std::string script(script_template);
    put(script, "__ENDPOINT__", transport.endpoint, false);
    put(script, "__KEY_HEADER__", transport.key_header, false);
    put(script, "__KEY_VALUE__", transport.key_value, false);
    put(script, "__EVENTS__", transport.events_url, transport.events_url.empty());
    return script;
}

}  // namespace tl::platform::shell

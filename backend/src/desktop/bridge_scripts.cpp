/*
 * Builds the page's half of the bridge as JavaScript source held in C++ strings. The core script
 * wraps whichever transport it is given and turns each call into a JSON text and each reply text
 * into a settled promise. The opener script calls the shell through the core's invoke, so it must
 * run after the core script in the same document and does nothing without it.
 */
#include "desktop/bridge_scripts.hpp"

#include "desktop/backend.hpp"
#include "desktop/page_address.hpp"

namespace ambrel::desktop {

// The reply arrives as a JSON text and is parsed here, so that an answer's members reach the
// page in the order the program wrote them; a rejection always carries a string, so the page
// can show it as it is.
std::string core_bridge_script(std::string_view post_snippet) {
  // A second run returns early, since redefining the fixed property would throw. Bytes become a
  // number array: a Uint8Array holding 1 and 2 is sent as "raw":[1,2], and a view of a larger
  // buffer sends only its own range. Arguments that JSON cannot express, such as a cyclic object,
  // reject the promise instead of throwing at the caller. A reply that does not parse, or has
  // neither ok true nor a string error, rejects with a fixed text.
  std::string script = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__AMBREL__')) return;
  const post = ()JS";
  // The snippet lands between parentheses, so it must be a single expression: a statement or a
  // closing semicolon would stop the whole script from parsing.
  script += post_snippet;
  script += R"JS();
  if (typeof post !== 'function') return;
  const asText = (error) => (typeof error === 'string' ? error : String(error && error.message || error));
  const bytesOf = (value) => {
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return null;
  };
  function invoke(command, args = {}) {
    let message;
    try {
      const bytes = bytesOf(args);
      message = JSON.stringify(bytes ? { command: String(command), raw: Array.from(bytes) }
                                     : { command: String(command), json: args === undefined ? null : args });
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return post(message).then((replyText) => {
      let reply;
      try { reply = JSON.parse(replyText); } catch (_) { reply = null; }
      if (reply && reply.ok === true) return reply.value;
      return Promise.reject(reply && typeof reply.error === 'string' ? reply.error : 'The shell sent no answer');
    }, (error) => Promise.reject(asText(error)));
  }
  const core = Object.freeze({ invoke });
  Object.defineProperty(window, '__AMBREL__', {
    value: Object.seal({ core, opener: undefined }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)JS";
  return script;
}

std::string core_bridge_script() {
  return core_bridge_script(backend_post_snippet());
}

// WebView2's channel: chrome.webview.postMessage one way, the "message" event the other. The
// bridge exists only in the top document of the page origin; anywhere else the page gets none.
std::string webview2_post_snippet() {
  // Replies are matched by number, so they may come in any order: with calls 1 and 2 waiting, a
  // reply with id 2 settles the second and leaves the first in the map. The entry is removed
  // before resolving, so a repeated reply finds nothing. The message is already JSON and is
  // carried as a string inside the envelope; the reply text is likewise passed on unparsed for the
  // core script to read.
  return "(() => {\n"
         "    const webview = window.chrome && window.chrome.webview;\n"
         "    if (!webview || window !== window.top || location.origin !== '" +
         std::string(http_page_origin) +
         "') return null;\n"
         "    const waiting = new Map();\n"
         "    let last = 0;\n"
         "    webview.addEventListener('message', (event) => {\n"
         "      let envelope;\n"
         "      try { envelope = JSON.parse(event.data); } catch (_) { return; }\n"
         "      const resolve = envelope && waiting.get(envelope.id);\n"
         "      if (!resolve || typeof envelope.reply !== 'string') return;\n"
         "      waiting.delete(envelope.id);\n"
         "      resolve(envelope.reply);\n"
         "    });\n"
         "    return (message) => new Promise((resolve) => {\n"
         "      const id = ++last;\n"
         "      waiting.set(id, resolve);\n"
         "      webview.postMessage(JSON.stringify({ id, message }));\n"
         "    });\n"
         "  })()";
}

std::string_view opener_bridge_script() {
  // The core script seals the bridge object with an undefined opener slot. Sealing forbids new
  // properties but lets this one take its value and then become read-only; enumerable has to stay
  // true, or defineProperty would throw. The click listener sits on window, so page handlers on
  // the link usually run first and can keep the click by preventing its default. An https link
  // with target _blank goes to openUrl, while a plain click on one without a target is left to the
  // web view.
  return R"JS((() => {
  'use strict';
  const bridge = window.__AMBREL__;
  if (!bridge || bridge.opener) return;
  const invoke = bridge.core.invoke;
  const done = () => null;
  const opener = Object.freeze({
    openUrl: (url, openWith) => invoke('plugin:opener|open_url',
        openWith === undefined ? { url } : { url, with: openWith }).then(done),
    openPath: (path, openWith) => invoke('plugin:opener|open_path',
        openWith === undefined ? { path } : { path, with: openWith }).then(done),
    revealItemInDir: (path) => invoke('plugin:opener|reveal_item_in_dir', { path }).then(done),
  });
  Object.defineProperty(bridge, 'opener', { value: opener, writable: false, configurable: false, enumerable: true });
  const handedOver = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch (_) { return; }
    if (!handedOver.includes(url.protocol)) return;
    const newWindow = link.target === '_blank' || event.ctrlKey || event.shiftKey || event.metaKey;
    if (!newWindow) return;
    event.preventDefault();
    opener.openUrl(url.href).catch(() => {});
  });
})();
)JS";
}

}  // namespace ambrel::desktop

// Copies text to the clipboard: through the window's bridge when the page runs
// in Quillstone's window, through the browser's clipboard otherwise.
// Usage: Quillstone.copyToClipboard(text) → Promise<boolean>.
(function () {
  "use strict";

  function waitForBridge(timeoutMs) {
    return new Promise(function (resolve) {
      var started = Date.now();
      (function poll() {
        if (window.quillstoneBridge) return resolve(window.quillstoneBridge);
        if (!window.qt || Date.now() - started > timeoutMs) return resolve(null);
        setTimeout(poll, 25);
      })();
    });
  }

  function browserCopy(text) {
    if (navigator.clipboard && navigator.clipboard.writeText) {
      return navigator.clipboard.writeText(text).then(function () { return true; });
    }
    var area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.className = "visually-hidden";
    document.body.appendChild(area);
    area.select();
    var ok = false;
    try { ok = document.execCommand("copy"); } catch (e) { ok = false; }
    document.body.removeChild(area);
    return ok ? Promise.resolve(true) : Promise.reject(new Error("Copie impossible"));
  }

  function copyToClipboard(text) {
    return waitForBridge(1000).then(function (bridge) {
      if (!bridge) return browserCopy(text);
      return new Promise(function (resolve, reject) {
        try {
          bridge.copy_to_clipboard(String(text), function (ok) {
            ok ? resolve(true) : reject(new Error("Copie impossible"));
          });
        } catch (e) {
          reject(e);
        }
      });
    });
  }

  window.Quillstone = window.Quillstone || {};
  window.Quillstone.copyToClipboard = copyToClipboard;
})();

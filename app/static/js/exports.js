// Exports into the Downloads folder (a pupil's records in Word or PDF, the
// time sheets in PDF). Each box marked data-exports holds buttons that post
// a JSON body to their data-export-url: the button's data-export-body, or the
// box's pupil ({"eleve_id": data-eleve-id}). While an export runs, the box's
// buttons are busy and cannot be pressed again; then the answer's message
// (or the box's data-export-done text, or the error) is shown with the file's
// path and a button that copies the path through the window's bridge.
(function () {
  "use strict";

  function setup(box) {
    var eleveId = parseInt(box.getAttribute("data-eleve-id"), 10);
    var buttons = Array.prototype.slice.call(box.querySelectorAll("[data-export-url]"));
    var status = box.querySelector("[data-export-status]");
    var message = box.querySelector("[data-export-message]");
    var pathBox = box.querySelector("[data-export-path]");
    var pathText = box.querySelector("[data-export-path-text]");
    var copy = box.querySelector("[data-copy-path]");
    var copyLabel = copy.textContent;
    var running = false;
    var lastPath = "";

    function show(ok, text, path) {
      message.textContent = text;
      message.className = "flash " + (ok ? "flash--success" : "flash--error");
      lastPath = path || "";
      pathText.textContent = lastPath;
      pathBox.hidden = !lastPath;
      copy.textContent = copyLabel;
      status.hidden = false;
    }

    function setBusy(active, busy) {
      buttons.forEach(function (button) {
        button.disabled = busy;
        if (busy && button === active) {
          button.dataset.label = button.textContent;
          button.textContent = button.getAttribute("data-busy-text") || button.textContent;
          button.setAttribute("aria-busy", "true");
        } else if (!busy) {
          if (button.dataset.label) button.textContent = button.dataset.label;
          button.removeAttribute("aria-busy");
        }
      });
    }

    function requestBody(button) {
      var body = button.getAttribute("data-export-body");
      return body !== null ? body : JSON.stringify({ eleve_id: eleveId });
    }

    function exportFile(button) {
      if (running) return;
      running = true;
      setBusy(button, true);
      fetch(button.getAttribute("data-export-url"), {
        method: "POST",
        credentials: "same-origin",
        cache: "no-store",
        headers: { "Content-Type": "application/json", "Accept": "application/json" },
        body: requestBody(button)
      })
        .then(function (response) {
          // A locked vault answers with the login page.
          if (response.redirected) return window.location.assign(response.url);
          return response.json().then(
            function (body) {
              if (response.ok && body && body.success) {
                show(true, body.message || box.getAttribute("data-export-done") || "Export terminé.", body.path);
              } else {
                show(false, (body && body.error) || "L'export a échoué.");
              }
            },
            function () { show(false, "L'export a échoué."); });
        })
        .catch(function () { show(false, "L'export n'a pas pu être envoyé."); })
        .then(function () {
          running = false;
          setBusy(button, false);
        });
    }

    buttons.forEach(function (button) {
      button.addEventListener("click", function () { exportFile(button); });
    });

    copy.addEventListener("click", function () {
      if (!lastPath) return;
      window.Quillstone.copyToClipboard(lastPath).then(
        function () { copy.textContent = "Chemin copié"; },
        function () { copy.textContent = "Copie impossible"; });
    });
  }

  document.querySelectorAll("[data-exports]").forEach(setup);
})();

// Time-sheet exports: the button posts its JSON body to its export route,
// which writes the PDF into the Downloads folder. While the export runs the
// button is busy and cannot be pressed again; then the file's path (or the
// error) is shown with a button that copies the path through the window's
// bridge.
(function () {
  "use strict";

  function setup(box) {
    var button = box.querySelector("[data-export-url]");
    var status = box.querySelector("[data-export-status]");
    var message = box.querySelector("[data-export-message]");
    var pathBox = box.querySelector("[data-export-path]");
    var pathText = box.querySelector("[data-export-path-text]");
    var copy = box.querySelector("[data-copy-path]");
    var copyLabel = copy.textContent;
    var label = button.textContent;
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

    function setBusy(busy) {
      button.disabled = busy;
      button.textContent = busy ? (button.getAttribute("data-busy-text") || label) : label;
      if (busy) button.setAttribute("aria-busy", "true");
      else button.removeAttribute("aria-busy");
    }

    button.addEventListener("click", function () {
      if (button.disabled) return;
      setBusy(true);
      fetch(button.getAttribute("data-export-url"), {
        method: "POST",
        credentials: "same-origin",
        cache: "no-store",
        headers: { "Content-Type": "application/json", "Accept": "application/json" },
        body: button.getAttribute("data-export-body") || "{}"
      })
        .then(function (response) {
          // A locked vault answers with the login page.
          if (response.redirected) return window.location.assign(response.url);
          return response.json().then(
            function (body) {
              if (body && body.success) show(true, "PDF enregistré dans le dossier Téléchargements.", body.path);
              else show(false, (body && body.error) || "L'export a échoué.");
            },
            function () { show(false, "L'export a échoué."); });
        })
        .catch(function () { show(false, "L'export n'a pas pu être envoyé."); })
        .then(function () { setBusy(false); });
    });

    copy.addEventListener("click", function () {
      if (!lastPath) return;
      window.Quillstone.copyToClipboard(lastPath).then(
        function () { copy.textContent = "Chemin copié"; },
        function () { copy.textContent = "Copie impossible"; });
    });
  }

  document.querySelectorAll("[data-calendar-export]").forEach(setup);
})();

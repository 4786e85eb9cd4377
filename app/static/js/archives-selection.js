// Archive pages: selecting archived pupils, and downloading their interviews.
// Forms marked data-archive-selection hold the pupils' ids as `eleve_ids`
// (checkboxes, or one hidden field). Their submit buttons marked data-export
// send the selected ids as JSON to the button's formaction and save the ZIP
// file answered; the form's other button posts it normally (restoration).
(function () {
  "use strict";

  function selectedIds(form) {
    var ids = [];
    form.querySelectorAll("input[name=eleve_ids]").forEach(function (input) {
      if (input.type !== "checkbox" || input.checked) ids.push(parseInt(input.value, 10));
    });
    return ids;
  }

  function messageBox(form) {
    return form.querySelector("[data-selection-message]") || document.querySelector("[data-selection-message]");
  }

  function showMessage(form, text) {
    var box = messageBox(form);
    if (!box) return window.alert(text);
    box.textContent = text;
    box.hidden = !text;
  }

  function updateCount(form) {
    var count = form.querySelector("[data-selection-count]");
    var boxes = form.querySelectorAll("input[type=checkbox][name=eleve_ids]");
    var n = selectedIds(form).length;
    if (count) {
      count.textContent = n === 0 ? "Aucun élève sélectionné" : n === 1 ? "1 élève sélectionné" : n + " élèves sélectionnés";
    }
    var all = form.querySelector("[data-select-all]");
    if (all) {
      all.checked = boxes.length > 0 && n === boxes.length;
      all.indeterminate = n > 0 && n < boxes.length;
    }
  }

  // The file name of a Content-Disposition header, or a default.
  function fileName(response) {
    var header = response.headers.get("Content-Disposition") || "";
    var match = /filename\*?=(?:UTF-8'')?"?([^";]+)"?/i.exec(header);
    return match ? decodeURIComponent(match[1]) : "entretiens_archives.zip";
  }

  function setBusy(button, busy) {
    if (busy) {
      button.dataset.label = button.textContent;
      button.textContent = button.getAttribute("data-busy-text") || button.textContent;
      button.setAttribute("aria-busy", "true");
      button.disabled = true;
    } else {
      if (button.dataset.label) button.textContent = button.dataset.label;
      button.removeAttribute("aria-busy");
      button.disabled = false;
    }
  }

  function download(form, button) {
    var ids = selectedIds(form);
    if (ids.length === 0) return showMessage(form, "Sélectionnez au moins un élève.");
    showMessage(form, "");
    setBusy(button, true);
    fetch(button.getAttribute("formaction"), {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ eleve_archive_ids: ids })
    })
      .then(function (response) {
        var type = response.headers.get("Content-Type") || "";
        if (response.ok && type.indexOf("application/zip") === 0) {
          return response.blob().then(function (blob) {
            var link = document.createElement("a");
            link.href = URL.createObjectURL(blob);
            link.download = fileName(response);
            document.body.appendChild(link);
            link.click();
            setTimeout(function () { URL.revokeObjectURL(link.href); link.remove(); }, 1000);
          });
        }
        if (response.redirected) return window.location.assign(response.url);
        return response.json().then(
          function (body) { showMessage(form, (body && body.error) || "Le téléchargement a échoué."); },
          function () { showMessage(form, "Le téléchargement a échoué."); });
      })
      .catch(function () { showMessage(form, "Le téléchargement n'a pas pu être envoyé."); })
      .then(function () { setBusy(button, false); });
  }

  document.querySelectorAll("form[data-archive-selection]").forEach(function (form) {
    // Listening on the form itself runs before the page-wide form behaviour,
    // which must not mark the form as sent for a download.
    form.addEventListener("submit", function (event) {
      var button = event.submitter;
      if (button && button.hasAttribute("data-export")) {
        event.preventDefault();
        event.stopPropagation();
        download(form, button);
      }
    });
    form.addEventListener("change", function (event) {
      var target = event.target;
      if (target.hasAttribute && target.hasAttribute("data-select-all")) {
        form.querySelectorAll("input[type=checkbox][name=eleve_ids]").forEach(function (box) {
          box.checked = target.checked;
        });
      }
      showMessage(form, "");
      updateCount(form);
    });
    updateCount(form);
  });
})();

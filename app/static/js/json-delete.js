// Deletion forms marked data-json-delete post through fetch, so that a refusal
// answered as JSON ({"message": ...}, status 400) is shown in the page instead
// of replacing it. The confirmation of forms.js has already been asked.
(function () {
  "use strict";

  var box = document.getElementById("etablissements-message");

  function show(message) {
    if (!box) return window.alert(message);
    box.textContent = message;
    box.hidden = false;
    box.focus && box.setAttribute("tabindex", "-1");
    box.scrollIntoView({ block: "nearest" });
  }

  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (!(form instanceof HTMLFormElement) || !form.hasAttribute("data-json-delete")) return;
    if (event.defaultPrevented) return;  // confirmation declined
    event.preventDefault();
    fetch(form.action, { method: "POST", credentials: "same-origin", redirect: "follow" })
      .then(function (res) {
        if (res.status === 400) {
          return res.json().then(function (body) {
            show(body && body.message ? body.message : "Suppression impossible.");
            delete form.dataset.sent;
            form.querySelectorAll("button").forEach(function (b) { b.disabled = false; b.removeAttribute("aria-busy"); });
          });
        }
        window.location.assign(res.url || window.location.href);
      })
      .catch(function () { show("La suppression n'a pas pu être envoyée."); });
  });
})();

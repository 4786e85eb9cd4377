// Behaviour shared by every page of the program:
// - QS.confirm(message): asks in the page, in a modal dialog with "Annuler"
//   and "Confirmer", and resolves to true when confirmed. The browser's own
//   confirmation box is not used: its title and buttons are not in French.
// - data-confirm="message" on a form or a link: asks before a destructive
//   post or a deletion link is followed;
// - data-busy="text": once sent, the submit button shows the text, is marked
//   busy and cannot be pressed again, so long work is never sent twice.
window.QS = window.QS || {};

(function () {
  "use strict";

  var dialog = null;
  var text = null;
  var cancel = null;
  var pending = null;

  function button(label, className, value) {
    var b = document.createElement("button");
    b.type = "button";
    b.className = className;
    b.textContent = label;
    b.addEventListener("click", function () { dialog.close(value); });
    return b;
  }

  function build() {
    dialog = document.createElement("dialog");
    dialog.className = "confirm-dialog";
    dialog.setAttribute("aria-labelledby", "confirm-dialog-text");
    text = document.createElement("p");
    text.id = "confirm-dialog-text";
    text.className = "confirm-dialog__text";
    var actions = document.createElement("div");
    actions.className = "confirm-dialog__actions";
    cancel = button("Annuler", "btn", "cancel");
    actions.appendChild(cancel);
    actions.appendChild(button("Confirmer", "btn btn--danger", "ok"));
    dialog.appendChild(text);
    dialog.appendChild(actions);
    // Closed by a button, or by Échap (returnValue stays empty).
    dialog.addEventListener("close", function () {
      var resolve = pending;
      pending = null;
      if (resolve) resolve(dialog.returnValue === "ok");
    });
    document.body.appendChild(dialog);
  }

  window.QS.confirm = function (message) {
    if (!dialog) build();
    if (pending) {
      // A question still open is declined and replaced by this one.
      var previous = pending;
      pending = null;
      previous(false);
    }
    dialog.returnValue = "";
    text.textContent = message;
    var answer = new Promise(function (resolve) { pending = resolve; });
    if (!dialog.open) dialog.showModal();
    cancel.focus();  // the safe answer is the default one
    return answer;
  };
})();

(function () {
  "use strict";

  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (!(form instanceof HTMLFormElement)) return;
    var message = form.getAttribute("data-confirm");
    if (message && form.dataset.confirmed !== "1") {
      // Held until answered, then sent again by the same button.
      event.preventDefault();
      var submitter = event.submitter && event.submitter.form === form ? event.submitter : null;
      window.QS.confirm(message).then(function (ok) {
        if (!ok) return;
        form.dataset.confirmed = "1";
        if (form.requestSubmit) form.requestSubmit(submitter); else form.submit();
      });
      return;
    }
    delete form.dataset.confirmed;  // each sending asks again
    if (form.dataset.sent === "1") {
      event.preventDefault();
      return;
    }
    form.dataset.sent = "1";
    var busy = form.getAttribute("data-busy");
    var buttons = form.querySelectorAll("button[type=submit], input[type=submit]");
    buttons.forEach(function (button) {
      button.setAttribute("aria-busy", "true");
      if (busy && button.tagName === "BUTTON") {
        button.dataset.label = button.textContent;
        button.textContent = busy;
      }
      // Disabled after the browser has collected the form's fields.
      setTimeout(function () { button.disabled = true; }, 0);
    });
  });

  // Coming back to a page from the history shows it ready to be used again.
  window.addEventListener("pageshow", function () {
    document.querySelectorAll("form[data-sent]").forEach(function (form) {
      delete form.dataset.sent;
      form.querySelectorAll("button[aria-busy]").forEach(function (button) {
        button.removeAttribute("aria-busy");
        button.disabled = false;
        if (button.dataset.label) button.textContent = button.dataset.label;
      });
    });
  });
})();

// Links that change data (deletions reached by a link) ask first too.
document.addEventListener("click", function (event) {
  var link = event.target instanceof Element ? event.target.closest("a[data-confirm]") : null;
  if (!link) return;
  event.preventDefault();
  window.QS.confirm(link.getAttribute("data-confirm")).then(function (ok) {
    if (ok) window.location.assign(link.href);
  });
});

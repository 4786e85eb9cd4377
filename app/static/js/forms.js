// Behaviour shared by every form of the program:
// - data-confirm="message": asks for confirmation before a destructive post;
// - data-busy="text": once sent, the submit button shows the text, is marked
//   busy and cannot be pressed again, so long work is never sent twice.
(function () {
  "use strict";

  document.addEventListener("submit", function (event) {
    var form = event.target;
    if (!(form instanceof HTMLFormElement)) return;
    var message = form.getAttribute("data-confirm");
    if (message && !window.confirm(message)) {
      event.preventDefault();
      return;
    }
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
  if (link && !window.confirm(link.getAttribute("data-confirm"))) event.preventDefault();
});

// Statistics page: the print button prints the page (tables and charts are
// laid out for paper by the print styles).
(function () {
  "use strict";
  document.querySelectorAll("[data-print]").forEach(function (button) {
    button.addEventListener("click", function () { window.print(); });
  });
})();

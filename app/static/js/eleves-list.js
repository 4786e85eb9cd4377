// Filters the pupil list as the user types or picks a school, without a round
// trip to the server.
(function () {
  "use strict";

  var text = document.getElementById("filtre-texte");
  var school = document.getElementById("filtre-etablissement");
  var count = document.getElementById("eleves-compte");
  var rows = Array.prototype.slice.call(document.querySelectorAll(".eleves-table tbody tr"));
  if (!text || !school) return;

  function fold(s) {
    return (s || "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
  }

  function apply() {
    var words = fold(text.value).split(/\s+/).filter(Boolean);
    var wanted = school.value;
    var shown = 0;
    rows.forEach(function (row) {
      var haystack = fold(row.getAttribute("data-texte"));
      var ok = (!wanted || row.getAttribute("data-etablissement") === wanted) &&
        words.every(function (w) { return haystack.indexOf(w) !== -1; });
      row.hidden = !ok;
      if (ok) shown += 1;
    });
    count.textContent = shown + (shown > 1 ? " élèves affichés" : " élève affiché") + " sur " + rows.length + ".";
  }

  document.querySelector("[data-eleves-filter]").addEventListener("submit", function (e) { e.preventDefault(); });
  text.addEventListener("input", apply);
  school.addEventListener("change", apply);
  apply();
})();

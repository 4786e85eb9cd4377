// The navigation's pupil search: type a few letters of a name, choose with the
// arrow keys and Enter (or the mouse) to open the pupil's page.
(function () {
  "use strict";

  var input = document.getElementById("nav-search");
  var list = document.getElementById("nav-search-results");
  if (!input || !list) return;
  var pupils = null;
  var shown = [];
  var active = -1;

  function fold(s) {
    return (s || "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
  }

  function load() {
    if (pupils) return Promise.resolve(pupils);
    return fetch("/api/eleves", { credentials: "same-origin", cache: "no-store" })
      .then(function (res) {
        if (res.status === 401 || res.redirected) { window.location.assign("/login"); return []; }
        return res.json();
      })
      .then(function (data) {
        pupils = (data || []).map(function (p) { p.key = fold(p.eleve_name); return p; });
        pupils.sort(function (a, b) { return a.eleve_name.localeCompare(b.eleve_name, "fr"); });
        return pupils;
      });
  }

  function close() {
    list.hidden = true;
    input.setAttribute("aria-expanded", "false");
    input.removeAttribute("aria-activedescendant");
    active = -1;
  }

  function highlight(index) {
    var items = list.querySelectorAll("[role=option]");
    items.forEach(function (item, i) { item.setAttribute("aria-selected", i === index ? "true" : "false"); });
    active = index;
    if (index >= 0 && items[index]) {
      input.setAttribute("aria-activedescendant", items[index].id);
      items[index].scrollIntoView({ block: "nearest" });
    }
  }

  function open(pupil) {
    window.location.assign("/eleve/" + pupil.id);
  }

  function render() {
    var words = fold(input.value).split(/\s+/).filter(Boolean);
    list.textContent = "";
    if (!words.length) return close();
    shown = pupils.filter(function (p) {
      return words.every(function (w) { return p.key.indexOf(w) !== -1; });
    }).slice(0, 12);
    if (!shown.length) {
      var none = document.createElement("li");
      none.className = "nav-search__empty";
      none.textContent = "Aucun élève trouvé.";
      list.appendChild(none);
    }
    shown.forEach(function (p, i) {
      var li = document.createElement("li");
      li.id = "nav-search-option-" + i;
      li.setAttribute("role", "option");
      li.setAttribute("aria-selected", "false");
      var img = document.createElement("img");
      img.src = p.profile_image;
      img.alt = "";
      img.width = 28;
      img.height = 28;
      li.appendChild(img);
      li.appendChild(document.createTextNode(p.eleve_name));
      li.addEventListener("mousedown", function (e) { e.preventDefault(); open(p); });
      list.appendChild(li);
    });
    list.hidden = false;
    input.setAttribute("aria-expanded", "true");
    highlight(shown.length ? 0 : -1);
  }

  input.addEventListener("input", function () { load().then(render); });
  input.addEventListener("focus", function () { load(); });
  input.addEventListener("blur", function () { setTimeout(close, 100); });
  input.addEventListener("keydown", function (e) {
    if (list.hidden) return;
    if (e.key === "ArrowDown") { e.preventDefault(); highlight(Math.min(active + 1, shown.length - 1)); }
    else if (e.key === "ArrowUp") { e.preventDefault(); highlight(Math.max(active - 1, 0)); }
    else if (e.key === "Enter") { if (active >= 0 && shown[active]) { e.preventDefault(); open(shown[active]); } }
    else if (e.key === "Escape") { close(); }
  });
  var searchForm = input.form;
  if (searchForm) searchForm.addEventListener("submit", function (e) { e.preventDefault(); });
})();

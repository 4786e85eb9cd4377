// The home page's draft: what the user types in the new-pupil form is saved
// while typing (a moment after the last key, and once more when the page is
// left), so that nothing is lost to a lock, a closed window or a refused form.
(function () {
  "use strict";

  var form = document.getElementById("home-form");
  if (!form) return;
  var status = document.getElementById("draft-status");
  var reset = document.getElementById("draft-reset");
  var url = form.getAttribute("data-save-url");
  var DELAY_MS = 800;
  var timer = null;
  var dirty = false;

  function value(name) {
    var field = form.elements[name];
    return field ? field.value : "";
  }

  function checked(name) {
    var field = form.querySelector('input[name="' + name + '"]');
    return Boolean(field && field.checked);
  }

  function draft() {
    var plans = [];
    var details = {};
    form.querySelectorAll('input[name="plans"]').forEach(function (box) {
      if (box.checked) plans.push(box.value);
      var text = value("details_" + box.value).trim();
      if (text) details[box.value] = text;
    });
    var gender = form.querySelector('input[name="gender"]:checked');
    var school = value("etablissement_id");
    return {
      nom: value("nom"),
      prenom: value("prenom"),
      date_naissance: value("birthdate") || null,
      gender: gender ? gender.value : null,
      classe: value("classe"),
      etablissement_id: school ? Number(school) : null,
      commentaire: value("commentaire"),
      presence_famille: checked("presence_famille"),
      entretien_telephonique: checked("entretien_telephonique"),
      contenu: value("contenu"),
      plans: plans,
      details: details
    };
  }

  function show(text) {
    if (status) status.textContent = text;
  }

  function send(body, leaving) {
    return fetch(url, {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      keepalive: Boolean(leaving)
    }).then(function (res) {
      if (res.status === 401 || res.redirected) {
        window.location.assign("/login");
        throw new Error("verrouillé");
      }
      if (!res.ok) throw new Error("HTTP " + res.status);
      return res.json();
    });
  }

  function save(leaving) {
    clearTimeout(timer);
    if (!dirty) return;
    dirty = false;
    show("Enregistrement du brouillon…");
    send(draft(), leaving)
      .then(function () {
        var now = new Date();
        show("Brouillon enregistré à " + now.toLocaleTimeString("fr-FR", { hour: "2-digit", minute: "2-digit" }) + ".");
      })
      .catch(function () {
        dirty = true;
        show("Le brouillon n'a pas pu être enregistré ; nouvel essai en cours…");
        timer = setTimeout(function () { save(false); }, 5000);
      });
  }

  function changed() {
    dirty = true;
    clearTimeout(timer);
    timer = setTimeout(function () { save(false); }, DELAY_MS);
  }

  form.addEventListener("input", changed);
  form.addEventListener("change", changed);
  window.addEventListener("pagehide", function () { save(true); });
  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState === "hidden") save(true);
  });
  // The form's own submission creates the pupil: no save is needed then.
  form.addEventListener("submit", function () { clearTimeout(timer); dirty = false; });

  if (reset) {
    reset.addEventListener("click", function () {
      window.QS.confirm("Vider le formulaire et effacer le brouillon ?").then(function (ok) {
        if (!ok) return;
        clearTimeout(timer);
        dirty = false;
        send({ reset: true }, false)
          .then(function () {
            ["nom", "prenom", "birthdate", "classe", "commentaire", "contenu"].forEach(function (name) {
              if (form.elements[name]) form.elements[name].value = "";
            });
            form.querySelectorAll('input[type="checkbox"], input[type="radio"]').forEach(function (box) { box.checked = false; });
            form.querySelectorAll('input[name^="details_"]').forEach(function (input) { input.value = ""; });
            show("Formulaire vidé.");
            if (form.elements.nom) form.elements.nom.focus();
          })
          .catch(function () { show("Le brouillon n'a pas pu être effacé."); });
      });
    });
  }
  if (value("contenu") || value("nom")) show("Brouillon repris.");
})();

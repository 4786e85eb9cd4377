// The pupil page's live parts: labels put on and taken off, the comment saved
// as it is typed, and the pupil's tasks listed, added and deleted.
(function () {
  "use strict";

  function json(url, options) {
    options = options || {};
    options.credentials = "same-origin";
    return fetch(url, options).then(function (res) {
      if (res.status === 401 || (res.redirected && res.url.indexOf("/login") !== -1)) {
        window.location.assign("/login");
        throw new Error("verrouillé");
      }
      return res.json().then(function (body) { return { ok: res.ok, status: res.status, body: body }; });
    });
  }

  // --- Labels -------------------------------------------------------------
  var labels = document.getElementById("labels");
  if (labels) {
    var eleve = labels.getAttribute("data-eleve");
    var selected = (labels.getAttribute("data-selected") || "").split(/\s+/).filter(Boolean);
    json("/api/label-types").then(function (res) {
      labels.textContent = "";
      if (!res.body.length) {
        labels.innerHTML = '<p class="muted">Aucune étiquette définie.</p>';
        return;
      }
      res.body.forEach(function (label) {
        var button = document.createElement("button");
        button.type = "button";
        button.className = "label-toggle";
        button.textContent = label.nom;
        button.setAttribute("aria-pressed", selected.indexOf(String(label.id)) !== -1 ? "true" : "false");
        button.addEventListener("click", function () {
          button.disabled = true;
          json("/api/eleves/" + eleve + "/toggle-label", {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            body: JSON.stringify({ label_id: label.id })
          }).then(function (r) {
            if (r.ok) button.setAttribute("aria-pressed", r.body.action === "added" ? "true" : "false");
          }).finally(function () { button.disabled = false; });
        });
        labels.appendChild(button);
      });
    });
  }

  // --- Comment --------------------------------------------------------------
  var comment = document.getElementById("commentaire");
  var commentStatus = document.getElementById("commentaire-status");
  if (comment) {
    var eleveId = comment.closest("[data-eleve]").getAttribute("data-eleve");
    var timer = null;
    var pending = false;
    var saveComment = function (leaving) {
      clearTimeout(timer);
      if (!pending) return;
      pending = false;
      commentStatus.textContent = "Enregistrement…";
      json("/api/eleves/" + eleveId + "/commentaire", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ commentaire: comment.value }),
        keepalive: Boolean(leaving)
      }).then(function (r) {
        commentStatus.textContent = r.ok ? "Commentaire enregistré." : "Le commentaire n'a pas pu être enregistré.";
        if (!r.ok) pending = true;
      }).catch(function () {
        pending = true;
        commentStatus.textContent = "Le commentaire n'a pas pu être enregistré.";
      });
    };
    comment.addEventListener("input", function () {
      pending = true;
      clearTimeout(timer);
      timer = setTimeout(function () { saveComment(false); }, 800);
    });
    comment.addEventListener("blur", function () { saveComment(false); });
    window.addEventListener("pagehide", function () { saveComment(true); });
  }

  // --- Tasks ----------------------------------------------------------------
  var taskForm = document.getElementById("task-form");
  var taskList = document.getElementById("task-list");
  var taskError = document.getElementById("task-error");
  if (taskForm && taskList) {
    var pupil = taskForm.getAttribute("data-eleve");
    var base = "/tasks/eleve/" + pupil + "/tasks";
    var KNOWN = ["gray", "blue", "green", "yellow", "orange", "red", "purple"];

    var renderTask = function (task) {
      var li = document.createElement("li");
      li.className = "task task--" + (KNOWN.indexOf(task.color) !== -1 ? task.color : "gray");
      var body = document.createElement("div");
      body.className = "task__body";
      var text = document.createElement("p");
      text.className = "task__text";
      text.textContent = task.contenu;
      body.appendChild(text);
      if (task.date_realisation_formatted) {
        var meta = document.createElement("p");
        meta.className = "task__meta";
        meta.textContent = "Pour le " + task.date_realisation_formatted;
        body.appendChild(meta);
      }
      var remove = document.createElement("button");
      remove.type = "button";
      remove.className = "btn btn--ghost";
      remove.textContent = "Supprimer";
      remove.setAttribute("aria-label", "Supprimer la tâche " + task.contenu);
      remove.addEventListener("click", function () {
        window.QS.confirm("Supprimer cette tâche ?").then(function (ok) {
          if (!ok) return;
          json(base + "/" + task.id, { method: "DELETE" }).then(function (r) {
            if (r.ok) li.remove(); else showError(r.body.error);
            if (!taskList.children.length) empty();
          });
        });
      });
      li.appendChild(body);
      li.appendChild(remove);
      return li;
    };
    var empty = function () {
      var li = document.createElement("li");
      li.className = "muted task-empty";
      li.textContent = "Aucune tâche pour cet élève.";
      taskList.appendChild(li);
    };
    var showError = function (message) {
      taskError.textContent = message || "L'opération a échoué.";
      taskError.hidden = false;
    };
    var refresh = function () {
      json(base).then(function (r) {
        taskList.textContent = "";
        if (!r.ok) return showError(r.body.error);
        if (!r.body.length) empty();
        r.body.forEach(function (t) { taskList.appendChild(renderTask(t)); });
      });
    };
    taskForm.addEventListener("submit", function (e) {
      e.preventDefault();
      taskError.hidden = true;
      var button = taskForm.querySelector("button[type=submit]");
      button.disabled = true;
      json(base, { method: "POST", body: new URLSearchParams(new FormData(taskForm)) })
        .then(function (r) {
          if (!r.ok) return showError(r.body.error);
          taskForm.reset();
          refresh();
        })
        .finally(function () { button.disabled = false; taskForm.querySelector("input").focus(); });
    });
    refresh();
  }
})();

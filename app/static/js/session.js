// Follows the vault's inactivity delay on every unlocked page: asks the server
// how much time is left, shows a warning with a button to stay during the last
// minute, and goes to the login page once the vault is locked.
(function () {
  "use strict";

  var POLL_MS = 30000;
  var WARN_POLL_MS = 5000;
  var timer = null;
  var warning = document.getElementById("session-warning");
  var stay = document.getElementById("session-stay");

  function goToLogin() {
    window.location.assign("/login");
  }

  function schedule(ms) {
    clearTimeout(timer);
    timer = setTimeout(check, ms);
  }

  function showWarning(show) {
    if (!warning) return;
    var wasHidden = warning.hidden;
    warning.hidden = !show;
    if (show && wasHidden && stay) stay.focus();
  }

  function check() {
    fetch("/api/session/status", { credentials: "same-origin", cache: "no-store" })
      .then(function (res) {
        if (res.status === 401) return goToLogin();
        if (res.redirected) return goToLogin();
        return res.json().then(function (body) {
          if (!body || body.status !== "active") return goToLogin();
          showWarning(Boolean(body.should_warn));
          var remainingMs = Math.max(0, body.remaining_minutes * 60000);
          if (body.should_warn) {
            schedule(Math.min(WARN_POLL_MS, remainingMs + 500));
          } else {
            schedule(Math.min(POLL_MS, Math.max(1000, remainingMs - 60000 + 500)));
          }
        });
      })
      .catch(function () { schedule(POLL_MS); });
  }

  function keepAlive() {
    fetch("/api/session/keepalive", { method: "POST", credentials: "same-origin", cache: "no-store" })
      .then(function (res) {
        if (res.status === 401) return goToLogin();
        showWarning(false);
        schedule(POLL_MS);
      })
      .catch(function () { schedule(WARN_POLL_MS); });
  }

  if (stay) stay.addEventListener("click", keepAlive);
  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState === "visible") check();
  });
  schedule(POLL_MS);
})();

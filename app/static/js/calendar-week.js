// The week form of the time sheet: hours of each period, day totals, the
// week's total, balance and running balance follow what is typed, computed
// as the server computes them ("HH:MM" times, hours rounded to hundredths, a
// period ending before it starts counts 0). A vacation week counts nothing.
// The delete button asks first, deletes through JSON and returns to the list.
(function () {
  "use strict";

  var form = document.querySelector("[data-week-form]");
  if (!form) return;

  var previous = parseFloat(form.getAttribute("data-previous")) || 0;
  var target = form.querySelector("[data-target]");
  var vacation = form.querySelector("[data-vacation]");
  var note = form.querySelector("[data-vacation-note]");

  function minutes(text) {
    var m = /^(\d{1,2}):(\d{1,2})$/.exec(text || "");
    if (!m) return null;
    var h = parseInt(m[1], 10), min = parseInt(m[2], 10);
    return h <= 23 && min <= 59 ? h * 60 + min : null;
  }

  function hours(start, end) {
    var a = minutes(start), b = minutes(end);
    if (a === null || b === null || b <= a) return 0;
    return Math.round((b - a) * 100 / 60) / 100;
  }

  function text(value) { return (Math.round(value * 100) / 100).toFixed(2); }
  function signed(value) {
    var cents = Math.round(value * 100);
    return (cents < 0 ? "-" : "+") + (Math.abs(cents) / 100).toFixed(2);
  }

  function show(element, value, withSign) {
    element.textContent = (withSign ? signed(value) : text(value)) + " h";
    if (withSign) {
      element.classList.toggle("hours--negative", Math.round(value * 100) < 0);
      element.classList.toggle("hours--positive", Math.round(value * 100) >= 0);
    }
  }

  function update() {
    var isVacation = vacation.checked;
    var week = 0;
    form.querySelectorAll("[data-day]").forEach(function (row) {
      var day = 0;
      row.querySelectorAll("[data-period]").forEach(function (period) {
        var h = hours(period.querySelector("[data-start]").value, period.querySelector("[data-end]").value);
        show(period.querySelector("[data-period-hours]"), h, false);
        day += h;
      });
      show(row.querySelector("[data-day-total]"), day, false);
      week += day;
    });
    var goal = parseFloat(target.value);
    if (isNaN(goal)) goal = 0;
    var total = isVacation ? 0 : week;
    var balance = isVacation ? 0 : week - goal;
    show(form.querySelector("[data-week-total]"), total, false);
    show(form.querySelector("[data-week-balance]"), balance, true);
    show(form.querySelector("[data-week-cumulative]"), previous + balance, true);
    form.classList.toggle("is-vacation", isVacation);
    note.hidden = !isVacation;
    target.disabled = isVacation;  // a vacation week's target is not read
  }

  form.addEventListener("input", update);
  form.addEventListener("change", update);
  update();

  var remove = document.querySelector("[data-delete-week]");
  var message = document.querySelector("[data-delete-message]");
  if (remove) {
    remove.addEventListener("click", function () {
      window.QS.confirm(remove.getAttribute("data-confirm-text")).then(function (ok) {
        if (!ok) return;
        remove.disabled = true;
        remove.setAttribute("aria-busy", "true");
        fetch(remove.getAttribute("data-delete-week"), {
          method: "POST",
          credentials: "same-origin",
          headers: { "Accept": "application/json" }
        })
          .then(function (response) {
            if (response.redirected) return window.location.assign(response.url);
            return response.json().then(function (body) {
              if (body && body.success) return window.location.assign(remove.getAttribute("data-back"));
              message.textContent = (body && body.message) || "La suppression a échoué.";
              message.hidden = false;
            });
          })
          .catch(function () {
            message.textContent = "La suppression n'a pas pu être envoyée.";
            message.hidden = false;
          })
          .then(function () {
            remove.disabled = false;
            remove.removeAttribute("aria-busy");
          });
      });
    });
  }
})();

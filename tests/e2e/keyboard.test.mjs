// The pages used with the keyboard alone: every element reached with Tab
// shows where the focus is, a pupil is created and a task deleted without the
// mouse, and the confirmation dialog is answered from the keyboard.
import { test } from "node:test";
import assert from "node:assert/strict";
import { start, createVault, addSchool } from "./harness.mjs";

// A description of the focused element, and whether its focus can be seen.
function focusState(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return { id: "body", visible: true };
    const style = getComputedStyle(el);
    const outline = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
    const shadow = style.boxShadow && style.boxShadow !== "none";
    const name = el.id || el.getAttribute("name") || el.getAttribute("aria-label") || (el.textContent || "").trim().slice(0, 40);
    return { id: el.id, name: `${el.tagName.toLowerCase()} ${name}`, visible: outline || shadow };
  });
}

// Presses Tab until `matches(state)` holds; every element met on the way must
// show its focus. Returns the elements met.
async function tabTo(page, matches, invisible) {
  const met = [];
  for (let i = 0; i < 80; i += 1) {
    await page.keyboard.press("Tab");
    const state = await focusState(page);
    met.push(state.name);
    if (!state.visible) invisible.add(state.name);
    if (matches(state)) return met;
  }
  throw new Error(`not reached with Tab; met: ${met.join(" | ")}`);
}

test("a pupil created and a task deleted with the keyboard alone", async (t) => {
  const app = await start(t);
  const { page, base } = app;
  const invisible = new Set();
  await createVault(app);
  await addSchool(app, "Collège Jean Moulin");

  await page.goto(base + "/");
  // The skip link comes first and leads to the page's content.
  await page.keyboard.press("Tab");
  assert.equal((await focusState(page)).name, "a Aller au contenu");
  await page.keyboard.press("Enter");
  await tabTo(page, (s) => s.id === "nom", invisible);
  await page.keyboard.type("Durand");
  await page.keyboard.press("Tab");
  await page.keyboard.type("Paul");
  await tabTo(page, (s) => s.id === "contenu", invisible);
  await page.keyboard.type("Entretien mené au clavier.");
  await tabTo(page, (s) => s.name.startsWith("button Créer l'élève"), invisible);
  await Promise.all([page.waitForURL(/\/eleve\/\d+$/), page.keyboard.press("Enter")]);
  await page.getByRole("heading", { level: 1, name: /DURAND\s+Paul/ }).waitFor();

  // A task added on the pupil page, then deleted from the task list.
  await tabTo(page, (s) => s.id === "task-contenu", invisible);
  await page.keyboard.type("Rappeler l'infirmière");
  await page.keyboard.press("Enter");
  await page.getByText("Rappeler l'infirmière").waitFor();
  await page.goto(base + "/tasks/");
  await tabTo(page, (s) => s.name.startsWith("button Supprimer"), invisible);
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  assert.equal((await focusState(page)).name, "button Annuler", "the safe answer has the focus");
  await page.keyboard.press("Tab");
  assert.equal((await focusState(page)).name, "button Confirmer");
  if (!(await focusState(page)).visible) invisible.add("button Confirmer");
  await Promise.all([page.waitForEvent("load"), page.keyboard.press("Enter")]);
  await page.getByText("Tâche supprimée avec succès.").waitFor();
  assert.equal(await page.getByText("Rappeler l'infirmière").count(), 0);

  // Every element of the navigation and of the settings page shows its focus.
  await page.goto(base + "/settings");
  await tabTo(page, (s) => s.name.startsWith("a Changer le mot de passe"), invisible);
  assert.deepEqual([...invisible], [], "elements whose focus cannot be seen");
  assert.deepEqual(app.errors, []);
});

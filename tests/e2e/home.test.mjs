// The home form keeps what is typed, creates the pupil, and the pupil page's
// labels and tasks work, in a real browser.
import { test } from "node:test";
import assert from "node:assert/strict";
import { start, createVault, addSchool, login } from "./harness.mjs";

const NOTE = "Entretien long : l'élève décrit sa semaine.\nDeuxième ligne avec « guillemets » & <symboles>.";

test("the draft survives a reload and a lock, then becomes a pupil", async (t) => {
  const app = await start(t);
  const { page, base } = app;
  await createVault(app);
  await addSchool(app, "Collège Jean Moulin");

  await page.goto(base + "/");
  await page.getByLabel("Nom", { exact: true }).fill("Dupont");
  await page.getByLabel("Prénom").fill("jean");
  await page.getByLabel("Classe", { exact: true }).fill("3c");
  await page.getByLabel("Compte rendu").fill(NOTE);
  await page.getByText(/Brouillon enregistré/).waitFor();
  await app.shot("accueil-brouillon");

  await page.reload();
  assert.equal(await page.getByLabel("Compte rendu").inputValue(), NOTE);
  assert.equal(await page.getByLabel("Nom", { exact: true }).inputValue(), "Dupont");

  // Locked, then unlocked: the note is still there.
  await page.goto(base + "/lock");
  await login(app, "Eva_Noel", "mot-de-passe-long");
  assert.equal(await page.getByLabel("Compte rendu").inputValue(), NOTE);

  await page.getByLabel("Établissement").selectOption({ label: "Collège Jean Moulin" });
  await Promise.all([page.waitForURL(/\/eleve\/\d+$/), page.getByRole("button", { name: "Créer l'élève et l'entretien" }).click()]);
  await page.getByRole("heading", { level: 1, name: /DUPONT\s+Jean/ }).waitFor();
  assert.ok(await page.getByText("Élève et entretien créés avec succès.").isVisible());
  assert.ok(await page.getByText("Deuxième ligne avec « guillemets » & <symboles>.").isVisible());
  await app.shot("fiche-eleve");

  await page.goto(base + "/");
  assert.equal(await page.getByLabel("Compte rendu").inputValue(), "");
  assert.equal(await page.getByLabel("Nom", { exact: true }).inputValue(), "");
  assert.equal(await page.getByLabel("Établissement").inputValue(), "1", "the new pupil's school is preselected");
  assert.deepEqual(app.errors, []);
});

test("labels and tasks on the pupil page", async (t) => {
  const app = await start(t);
  const { page, base } = app;
  await createVault(app);
  await addSchool(app, "Lycée Victor Hugo");
  await page.goto(base + "/");
  await page.getByLabel("Nom", { exact: true }).fill("Martin");
  await page.getByLabel("Prénom").fill("Léa");
  await page.getByLabel("Compte rendu").fill("Premier entretien.");
  await Promise.all([page.waitForURL(/\/eleve\/\d+$/), page.getByRole("button", { name: "Créer l'élève et l'entretien" }).click()]);

  const ulis = page.getByRole("button", { name: "ULIS" });
  await ulis.click();
  await page.waitForFunction(() => document.querySelector(".label-toggle[aria-pressed=true]"));
  await page.reload();
  assert.equal(await page.getByRole("button", { name: "ULIS" }).getAttribute("aria-pressed"), "true");

  await page.getByLabel("Nouvelle tâche").fill("Appeler la famille");
  await page.getByLabel("À faire pour le").fill("2026-01-15");
  await page.getByRole("button", { name: "Ajouter", exact: true }).click();
  await page.getByText("Appeler la famille").waitFor();
  assert.ok(await page.getByText("Pour le 15/01/2026").isVisible());

  await page.getByLabel("Commentaire").fill("Suivi hebdomadaire");
  await page.getByText("Commentaire enregistré.").waitFor();
  await page.reload();
  assert.equal(await page.getByLabel("Commentaire").inputValue(), "Suivi hebdomadaire");
  await app.shot("fiche-eleve-taches");

  // The navigation's search finds the pupil with the keyboard.
  await page.goto(base + "/eleves");
  await page.getByRole("combobox", { name: "Rechercher un élève" }).fill("mar");
  await page.getByRole("option", { name: /MARTIN Léa/ }).waitFor();
  await page.keyboard.press("ArrowDown");
  await Promise.all([page.waitForURL(/\/eleve\/\d+$/), page.keyboard.press("Enter")]);
  assert.deepEqual(app.errors, []);
});

// A practitioner's whole school year, through the real pages of the running
// application: every page met is kept as a screenshot in the artefacts folder
// and checked for accessibility (no serious or critical axe-core violation).
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ARTIFACTS, start, accessibilityProblems, addSchool, answerConfirmation, login } from "./harness.mjs";

const PASSWORD = "mot-de-passe-long";
const NEW_PASSWORD = "nouveau-mot-de-passe";

// Files of the Downloads folder whose name matches `pattern`.
function downloaded(app, pattern) {
  return readdirSync(app.downloads).filter((name) => pattern.test(name));
}

// Waits until a file matching `pattern` is in the Downloads folder.
async function waitForDownload(app, pattern) {
  for (let i = 0; i < 200; i += 1) {
    const found = downloaded(app, pattern);
    if (found.length) return found;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no file matching ${pattern} in Downloads: ${readdirSync(app.downloads).join(", ")}`);
}

// Saves the browser download that `action` starts into the Downloads folder,
// as the window does, and returns its path.
async function saveDownload(app, action, name) {
  const [download] = await Promise.all([app.page.waitForEvent("download"), action()]);
  const path = join(app.downloads, name || download.suggestedFilename());
  await download.saveAs(path);
  return path;
}

test("a school year, from the first run to the copy of the vault", async (t) => {
  const app = await start(t, {}, { movableClock: true });
  const { page, base } = app;
  writeFileSync(join(ARTIFACTS, "accessibility.txt"), "");
  const problems = {};
  const seen = [];
  // The posts the page sent, by path.
  const posts = [];
  page.on("request", (r) => { if (r.method() === "POST") posts.push(new URL(r.url()).pathname); });
  const posted = (path) => posts.filter((p) => p.endsWith(path)).length;
  // Runs `action`, which leads to another page, and waits until that page
  // has loaded with its scripts: a button the scripts drive does nothing
  // before. (Waiting for an address would not do when the new page has the
  // address of the old one.)
  const nav = async (action) => (await Promise.all([page.waitForEvent("load"), action()]))[1];
  // Screenshot and accessibility check of the page as it stands.
  async function look(name) {
    await page.waitForLoadState("load");
    await app.shot(name);
    seen.push(name);
    const found = await accessibilityProblems(page, name);
    if (found.length) problems[name] = found;
  }

  await t.test("first run: creating the vault", async () => {
    await page.goto(base + "/");
    await page.waitForURL("**/nouvel_utilisateur");
    await look("01-premier-lancement");
    await page.getByLabel("Prénom").fill("Éva");
    await page.getByLabel("Nom", { exact: true }).fill("Noël");
    await page.getByLabel("Mot de passe", { exact: true }).fill(PASSWORD);
    await page.getByLabel("Confirmer le mot de passe").fill(PASSWORD);
    await Promise.all([page.waitForURL("**/etablissements/"), page.getByRole("button", { name: "Créer le coffre" }).click()]);
  });

  await t.test("two schools", async () => {
    await addSchool(app, "Collège Jean Moulin");
    await addSchool(app, "Lycée Victor Hugo");
    assert.equal(await page.getByRole("textbox", { name: /^Nom de l'établissement .+/ }).count(), 2);
    await look("02-etablissements");
  });

  await t.test("a pupil from the home form, with a reload in the middle of typing", async () => {
    await nav(() => page.getByRole("link", { name: "Accueil" }).click());
    await page.getByLabel("Nom", { exact: true }).fill("Dupont");
    await page.getByLabel("Prénom").fill("jean");
    await page.getByLabel("Compte rendu").fill("Première rencontre : Jean parle de ses");
    await page.getByText(/Brouillon enregistré/).waitFor();
    await page.reload();
    assert.equal(await page.getByLabel("Compte rendu").inputValue(), "Première rencontre : Jean parle de ses");
    await page.getByLabel("Compte rendu").press("End");
    await page.getByLabel("Compte rendu").pressSequentially(" difficultés en mathématiques.");
    await page.getByLabel("Classe", { exact: true }).fill("4b");
    await page.getByLabel("Établissement").selectOption({ label: "Collège Jean Moulin" });
    await look("03-accueil");
    await Promise.all([page.waitForURL(/\/eleve\/\d+$/), page.getByRole("button", { name: "Créer l'élève et l'entretien" }).click()]);
    await page.getByRole("heading", { level: 1, name: /DUPONT\s+Jean/ }).waitFor();
    assert.ok(await page.getByText("Première rencontre : Jean parle de ses difficultés en mathématiques.").isVisible());
  });

  await t.test("a second interview, labels, comment and tasks", async () => {
    await page.getByLabel("Compte rendu").fill("Deuxième entretien : progrès constatés.");
    await page.getByLabel("Famille présente").check();
    await nav(() => page.getByRole("button", { name: "Enregistrer l'entretien" }).click());
    await page.getByText("Deuxième entretien : progrès constatés.").waitFor();
    await page.getByRole("button", { name: "ULIS" }).click();
    await page.waitForFunction(() => document.querySelector(".label-toggle[aria-pressed=true]"));
    await page.getByLabel("Commentaire").fill("Suivi tous les quinze jours");
    await page.getByText("Commentaire enregistré.").waitFor();
    await page.getByLabel("Nouvelle tâche").fill("Appeler la famille");
    await page.getByRole("button", { name: "Ajouter", exact: true }).click();
    await page.getByText("Appeler la famille").waitFor();
    await page.reload();
    assert.equal(await page.getByRole("button", { name: "ULIS" }).getAttribute("aria-pressed"), "true");
    assert.equal(await page.getByLabel("Commentaire").inputValue(), "Suivi tous les quinze jours");
    await look("04-fiche-eleve");

    await page.goto(base + "/tasks/");
    await page.getByLabel("Tâche", { exact: true }).fill("Préparer la réunion de rentrée");
    await page.getByLabel("Établissement").selectOption({ label: "Lycée Victor Hugo" });
    await nav(() => page.getByRole("button", { name: "Ajouter la tâche" }).click());
    await page.getByText("Préparer la réunion de rentrée", { exact: true }).waitFor();
    await look("05-taches");
    // Deleting asks in the page first.
    await page.getByRole("button", { name: "Supprimer la tâche Préparer la réunion de rentrée" }).click();
    await app.shot("05b-confirmation");
    await nav(() => answerConfirmation(page, "Supprimer cette tâche ?"));
    await page.getByText("Tâche supprimée").waitFor();
    assert.equal(await page.getByText("Préparer la réunion de rentrée", { exact: true }).count(), 0);
  });

  await t.test("Word and PDF records in the Downloads folder", async () => {
    await page.goto(base + "/eleves");
    await look("06-eleves");
    await nav(() => page.getByRole("link", { name: /DUPONT/ }).first().click());
    // A double click exports once.
    await page.getByRole("button", { name: "Exporter en Word" }).dblclick();
    const [docx] = await waitForDownload(app, /\.docx$/);
    await page.getByRole("button", { name: "Exporter en Word" }).waitFor();  // back from its busy text
    assert.equal(posted("/export-entretiens"), 1);
    await page.getByRole("button", { name: "Exporter en PDF" }).click();
    const [pdf] = await waitForDownload(app, /\.pdf$/);
    assert.equal(readFileSync(join(app.downloads, docx)).subarray(0, 2).toString(), "PK");
    assert.equal(readFileSync(join(app.downloads, pdf)).subarray(0, 5).toString(), "%PDF-");
    await page.getByText("Copier le chemin").waitFor();
    await look("07-fiche-eleve-exports");
    // Declining, with the button or the Escape key, keeps the interview.
    await page.getByRole("link", { name: "Supprimer", exact: true }).last().click();
    await answerConfirmation(page, "Supprimer cet entretien ?", false);
    await page.getByRole("link", { name: "Supprimer", exact: true }).last().click();
    await page.getByRole("dialog").waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "hidden" });
    assert.match(page.url(), /\/eleve\/\d+$/);
    assert.equal(await page.getByText("Deuxième entretien : progrès constatés.").count(), 1);
    await nav(() => page.getByRole("link", { name: "Modifier" }).first().click());
    await look("08-modifier-eleve");
    await page.goBack();
    await nav(() => page.getByRole("link", { name: "Modifier", exact: true }).last().click());
    await look("09-modifier-entretien");
  });

  await t.test("a pupil of last school year", async () => {
    await page.goto(base + "/");
    await page.getByLabel("Nom", { exact: true }).fill("Martin");
    await page.getByLabel("Prénom").fill("Léa");
    await page.getByLabel("Date", { exact: true }).fill("2026-03-10");
    await page.getByLabel("Établissement").selectOption({ label: "Lycée Victor Hugo" });
    await page.getByLabel("Compte rendu").fill("Entretien de mars avec Léa.");
    await Promise.all([page.waitForURL(/\/eleve\/\d+$/), page.getByRole("button", { name: "Créer l'élève et l'entretien" }).click()]);
    await page.getByRole("heading", { level: 1, name: /MARTIN\s+Léa/ }).waitFor();
  });

  await t.test("the time sheet of two weeks and its PDF", async () => {
    await page.goto(base + "/calendar/");
    await look("10-horaires-vide");
    await nav(() => page.getByRole("link", { name: /^Ajouter la semaine en cours/ }).click());
    await page.getByLabel("Lundi matin : lieu").fill("Collège Jean Moulin");
    await page.getByLabel("Lundi matin : début").fill("08:30");
    await page.getByLabel("Lundi matin : fin").fill("12:00");
    await page.getByLabel("Mardi après-midi : début").fill("13:30");
    await page.getByLabel("Mardi après-midi : fin").fill("17:00");
    await look("11-semaine");
    await nav(() => page.getByRole("button", { name: "Enregistrer la semaine" }).click());
    await nav(() => page.getByRole("link", { name: /^Ajouter la semaine suivante/ }).click());
    await page.getByLabel("Mercredi matin : début").fill("09:00");
    await page.getByLabel("Mercredi matin : fin").fill("12:00");
    await nav(() => page.getByRole("button", { name: "Enregistrer la semaine" }).click());
    await page.getByRole("button", { name: "Exporter l'année en PDF" }).click();
    await page.getByText("PDF enregistré dans le dossier Téléchargements.").waitFor();
    await page.getByText("Copier le chemin").waitFor();
    assert.equal(downloaded(app, /\.pdf$/).length, 2, readdirSync(app.downloads).join(", "));
    await look("12-horaires");
  });

  await t.test("statistics and the other pages", async () => {
    await page.goto(base + "/stats");
    await page.getByRole("heading", { level: 1, name: "Statistiques" }).waitFor();
    await look("13-statistiques");
    await page.goto(base + "/changelog");
    await look("14-nouveautes");
  });

  await t.test("archiving last school year and restoring one pupil", async () => {
    await page.goto(base + "/archives");
    await look("15-archives");
    await page.getByRole("button", { name: "Archiver 2025-2026" }).click();
    await nav(() => answerConfirmation(page, "Archiver l'année 2025-2026 ?"));
    await page.getByText(/^Archivage réussi/).waitFor();
    await page.goto(base + "/eleves");
    assert.equal(await page.getByRole("link", { name: /MARTIN/ }).count(), 0, "Léa left the live records");
    await page.goto(base + "/archives");
    await nav(() => page.getByRole("link", { name: "2025-2026" }).first().click());
    await look("16-annee-archivee");
    await page.getByRole("checkbox", { name: "Sélectionner Léa MARTIN" }).check();
    const zip = await saveDownload(app, () => page.getByRole("button", { name: "PDF (ZIP)" }).click());
    assert.equal(readFileSync(zip).subarray(0, 2).toString(), "PK");
    await nav(() => page.getByRole("link", { name: "MARTIN" }).click());
    await look("17-eleve-archive");
    await page.getByRole("button", { name: "Restaurer l'élève" }).click();
    await nav(() => answerConfirmation(page, "Restaurer Léa MARTIN"));
    assert.doesNotMatch(page.url(), /\/archives\/eleve\//);
    await look("18-apres-restauration");
    await page.goto(base + "/eleves");
    assert.equal(await page.getByRole("link", { name: /MARTIN/ }).count(), 1, "Léa is back");
  });

  await t.test("settings: a 5-minute delay, then the lock after it", async () => {
    await nav(() => page.getByRole("link", { name: "Paramètres" }).click());
    await look("19-parametres");
    await page.getByLabel("Grand").check();
    await nav(() => page.getByRole("button", { name: "Enregistrer les paramètres" }).click());
    await page.getByLabel("Délai d'inactivité, en minutes").fill("5");
    await nav(() => page.getByRole("button", { name: "Enregistrer le délai" }).click());
    await page.goto(base + "/eleves");
    assert.equal(await page.evaluate(() => document.documentElement.className), "font-grand");
    assert.ok(await page.evaluate(() => parseFloat(getComputedStyle(document.querySelector("td")).fontSize) >= 19),
              "the list's text is larger");
    await look("20-eleves-grand");
    await page.goto(base + "/settings/etiquettes");
    await look("21-etiquettes");

    // The page's session script keeps asking for the status, which is not
    // activity: 4 min 10 s later the vault is still open and a warning is
    // due; 5 min 30 s after the last page, the next page is the login page,
    // with the reason.
    app.moveClock(4 * 60 + 10);
    const status = await page.evaluate(() => fetch("/api/session/status").then((r) => r.json()));
    assert.equal(status.status, "active");
    assert.equal(status.should_warn, true);
    app.moveClock(5 * 60 + 30);
    await page.goto(base + "/eleves");
    await page.waitForURL("**/login**");
    await page.getByText("Votre coffre a été verrouillé pour inactivité.").waitFor();
    await look("22-verrouille");
    await login(app, "Eva_Noel", PASSWORD);
  });

  await t.test("password change", async () => {
    await nav(() => page.getByRole("link", { name: "Paramètres" }).click());
    await nav(() => page.getByRole("link", { name: "Changer le mot de passe" }).click());
    await look("23-mot-de-passe");
    await page.getByLabel("Mot de passe actuel").fill(PASSWORD);
    await page.getByLabel("Nouveau mot de passe", { exact: true }).fill(NEW_PASSWORD);
    await page.getByLabel("Confirmer le nouveau mot de passe").fill(NEW_PASSWORD);
    await nav(() => page.getByRole("button", { name: "Changer le mot de passe" }).dblclick());
    await page.getByText("Mot de passe modifié avec succès.").waitFor();
    assert.equal(posted("/settings/changer_mot_de_passe"), 1, "a double click changes the password once");
    await look("24-mot-de-passe-change");
    await page.goto(base + "/lock");
    await login(app, "Eva_Noel", NEW_PASSWORD);
  });

  await t.test("export of the vault, import under another name, login to the copy", async () => {
    await page.goto(base + "/archives");
    const exported = await saveDownload(app, () => page.getByRole("link", { name: "Exporter le coffre" }).click());
    const copy = join(app.downloads, "Copie d'Éva.quill");
    renameSync(exported, copy);
    await nav(() => page.getByRole("link", { name: "Verrouiller" }).click());
    assert.match(page.url(), /\/login/);
    await Promise.all([page.waitForURL("**/import"), page.getByRole("link", { name: "Importer un coffre (.quill)" }).click()]);
    await look("25-import");
    await page.getByLabel("Archive du coffre (.quill)").setInputFiles(copy);
    await Promise.all([page.waitForURL("**/login"), page.getByRole("button", { name: "Importer" }).click()]);
    await look("26-apres-import");
    const vaults = await page.getByLabel("Coffre", { exact: true }).locator("option").allTextContents();
    assert.deepEqual(vaults.map((v) => v.trim()).sort(), ["Copie_dEva", "Eva_Noel"].sort());
    await login(app, "Copie_dEva", NEW_PASSWORD);
    await page.goto(base + "/eleves");
    assert.equal(await page.getByRole("link", { name: /DUPONT/ }).count(), 1);
    assert.equal(await page.getByRole("link", { name: /MARTIN/ }).count(), 1);
    await page.goto(base + "/lock");
    await nav(() => page.getByRole("link", { name: "Gérer les coffres" }).click());
    await look("27-gerer-coffres");
  });

  await t.test("every page passes the accessibility check", () => {
    assert.deepEqual(problems, {}, `pages seen: ${seen.join(", ")}`);
    assert.deepEqual(app.errors, []);
  });
});

// Starts the application server and Chromium for a browser test, in folders of
// their own, and gives the helpers every test needs.
import { spawn } from "node:child_process";
import { appendFileSync, existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import net from "node:net";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const SERVER = process.env.QS_SERVER_BIN;
const APP_DIR = process.env.QS_APP_DIR;
export const ARTIFACTS = process.env.QS_ARTIFACTS || join(tmpdir(), "quillstone-e2e-artifacts");
const CHROMIUM = process.env.QS_CHROMIUM || "/usr/bin/chromium";
const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// The accessibility rules checked on every page: WCAG 2.1 A and AA and the
// usual best practices.
const AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"];

// Runs axe-core on the page as it stands and returns its violations of
// serious or critical impact, each as one readable line. Every violation,
// whatever its impact, is added to accessibility.txt in the artefacts.
export async function accessibilityProblems(page, name = page.url()) {
  if (!(await page.evaluate(() => typeof window.axe !== "undefined"))) {
    // Evaluated through the debugging protocol: the page's script policy does not apply.
    await page.evaluate(AXE_SOURCE);
  }
  const violations = await page.evaluate(
    (tags) => window.axe.run(document, { runOnly: { type: "tag", values: tags }, resultTypes: ["violations"] })
      .then((r) => r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help,
        targets: v.nodes.slice(0, 5).map((n) => n.target.join(" ")) }))),
    AXE_TAGS);
  appendFileSync(join(ARTIFACTS, "accessibility.txt"),
    violations.map((v) => `${name}: ${v.id} (${v.impact}) ${v.help}: ${v.targets.join(", ")}\n`).join("")
    || `${name}: aucune violation\n`);
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id} (${v.impact}) ${v.help}: ${v.targets.join(", ")}`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

async function waitForServer(base, child) {
  for (let i = 0; i < 200; i += 1) {
    if (child.exitCode !== null) throw new Error(`server exited with ${child.exitCode}`);
    try {
      await fetch(base + "/login", { redirect: "manual" });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  throw new Error("server did not answer");
}

// libfaketime, which moves the clock of the server alone (the browser keeps
// the real one) by the offset written in a file.
const FAKETIME_LIBS = ["/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                       "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1",
                       "/usr/lib/faketime/libfaketimeMT.so.1"];

function clockEnv(file) {
  const lib = FAKETIME_LIBS.find((p) => existsSync(p));
  if (!lib) throw new Error("libfaketime is missing: run scripts/install-deps");
  writeFileSync(file, "+0\n");
  return { LD_PRELOAD: lib, FAKETIME_TIMESTAMP_FILE: file, FAKETIME_NO_CACHE: "1", FAKETIME_DONT_FAKE_MONOTONIC: "1" };
}

// A running application with an empty data folder, and a browser page on it.
// `extraEnv` is added to the server's environment. With `movableClock`, the
// server's clock can be moved forward by app.moveClock(seconds).
export async function start(t, extraEnv = {}, { movableClock = false } = {}) {
  if (!SERVER || !APP_DIR) throw new Error("QS_SERVER_BIN and QS_APP_DIR must be set");
  const root = mkdtempSync(join(tmpdir(), "quillstone-e2e-"));
  const clockFile = join(root, "clock-offset");
  mkdirSync(join(root, "home", "Downloads"), { recursive: true });
  mkdirSync(ARTIFACTS, { recursive: true });
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const child = spawn(SERVER, [], {
    env: {
      ...process.env,
      HOME: join(root, "home"),
      XDG_DATA_HOME: join(root, "data"),
      QUILLSTONE_PORT: String(port),
      QUILLSTONE_RESOURCES: APP_DIR,
      QUILLSTONE_SECRET_KEY: "secret-des-tests-navigateur",
      ...(movableClock ? clockEnv(clockFile) : {}),
      ...extraEnv,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stdout.on("data", (d) => { log += d; });
  child.stderr.on("data", (d) => { log += d; });
  await waitForServer(base, child);

  // French like the window: date and time fields show 16/12/2026 and 14:30.
  // (Chromium's interface language comes from LANGUAGE; LANG stays a UTF-8
  // locale every system has, so file names with accents keep working.)
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    env: { ...process.env, LANG: "C.UTF-8", LC_ALL: "", LANGUAGE: "fr" },
    args: ["--no-sandbox", "--lang=fr-FR", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: "fr-FR" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  // The pages ask in dialogs of their own; a box of the browser is a fault.
  page.on("dialog", (d) => { errors.push(`browser dialog: ${d.message()}`); d.dismiss(); });

  t.after(async () => {
    await browser.close();
    child.kill("SIGTERM");
    await new Promise((r) => child.once("exit", r));
    rmSync(root, { recursive: true, force: true });
  });
  return {
    base, page, context, root, errors,
    downloads: join(root, "home", "Downloads"),
    log: () => log,
    shot: (name) => page.screenshot({ path: join(ARTIFACTS, `${name}.png`), fullPage: true }),
    moveClock: (seconds) => writeFileSync(clockFile, `+${seconds}\n`),
  };
}

// Creates a vault through the first-run page and lands on the schools page.
export async function createVault(app, prenom = "Éva", nom = "Noël", password = "mot-de-passe-long") {
  const { page, base } = app;
  await page.goto(base + "/login");
  await page.waitForURL("**/nouvel_utilisateur");
  await page.getByLabel("Prénom").fill(prenom);
  await page.getByLabel("Nom", { exact: true }).fill(nom);
  await page.getByLabel("Mot de passe", { exact: true }).fill(password);
  await page.getByLabel("Confirmer le mot de passe").fill(password);
  await Promise.all([page.waitForURL("**/etablissements/"), page.getByRole("button", { name: "Créer le coffre" }).click()]);
}

export async function addSchool(app, name) {
  const { page, base } = app;
  await page.goto(base + "/etablissements/");
  await page.getByLabel("Nom de l'établissement", { exact: true }).fill(name);
  // The list is on the page the form is sent from: wait for the new one.
  await Promise.all([page.waitForEvent("load"), page.getByRole("button", { name: "Ajouter" }).click()]);
}

export async function login(app, vault, password) {
  const { page, base } = app;
  await page.goto(base + "/login");
  await page.getByLabel("Coffre", { exact: true }).selectOption(vault);
  await page.getByLabel("Mot de passe", { exact: true }).fill(password);
  await Promise.all([page.waitForURL(base + "/"), page.getByRole("button", { name: "Déverrouiller" }).click()]);
}

// Answers the page's own confirmation dialog, which must show `text`.
export async function answerConfirmation(page, text, confirm = true) {
  const dialog = page.getByRole("dialog");
  await dialog.waitFor();
  assert.equal((await dialog.textContent()).includes(text), true, `dialog says: ${await dialog.textContent()}`);
  await dialog.getByRole("button", { name: confirm ? "Confirmer" : "Annuler" }).click();
  await dialog.waitFor({ state: "hidden" });
}

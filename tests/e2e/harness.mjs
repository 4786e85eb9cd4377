// Starts the application server and Chromium for a browser test, in folders of
// their own, and gives the helpers every test needs.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import net from "node:net";
import { chromium } from "playwright-core";

const SERVER = process.env.QS_SERVER_BIN;
const APP_DIR = process.env.QS_APP_DIR;
export const ARTIFACTS = process.env.QS_ARTIFACTS || join(tmpdir(), "quillstone-e2e-artifacts");
const CHROMIUM = process.env.QS_CHROMIUM || "/usr/bin/chromium";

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

// A running application with an empty data folder, and a browser page on it.
export async function start(t, extraEnv = {}) {
  if (!SERVER || !APP_DIR) throw new Error("QS_SERVER_BIN and QS_APP_DIR must be set");
  const root = mkdtempSync(join(tmpdir(), "quillstone-e2e-"));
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
      ...extraEnv,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stdout.on("data", (d) => { log += d; });
  child.stderr.on("data", (d) => { log += d; });
  await waitForServer(base, child);

  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: "fr-FR" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });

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
  await Promise.all([page.waitForURL("**/etablissements/"), page.getByRole("button", { name: "Ajouter" }).click()]);
}

export async function login(app, vault, password) {
  const { page, base } = app;
  await page.goto(base + "/login");
  await page.getByLabel("Coffre", { exact: true }).selectOption(vault);
  await page.getByLabel("Mot de passe", { exact: true }).fill(password);
  await Promise.all([page.waitForURL(base + "/"), page.getByRole("button", { name: "Déverrouiller" }).click()]);
}

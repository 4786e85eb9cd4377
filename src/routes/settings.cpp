// Route group `settings`: the vault's settings and its password.
//
//   GET, POST /settings/changer_mot_de_passe  settings.change_password
#include <iostream>

#include "routes/routes.h"
#include "text/unicode.h"
#include "vault/store.h"
#include "vault/unlock.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using web::RequestContext;
using web::Response;

namespace {

constexpr std::size_t kMinPasswordLength = 8;

Response password_page(RequestContext& ctx, const nlohmann::json& error, const nlohmann::json& success) {
  return web::render_page(ctx, "settings/change_password.html",
                          {{"title", "Changer le mot de passe"}, {"page", "settings"}, {"error", error}, {"success", success}});
}

// The first failed check, in order, or nullopt.
std::optional<std::string> check_change(RequestContext& ctx, const std::string& current, const std::string& pw1,
                                        const std::string& pw2) {
  if (current.empty() || pw1.empty() || pw2.empty()) return "Tous les champs sont requis.";
  if (text::length(pw1) < kMinPasswordLength) return "Le nouveau mot de passe doit contenir au moins 8 caractères.";
  if (pw1 != pw2) return "Les nouveaux mots de passe ne concordent pas.";
  if (current == pw1) return "Le nouveau mot de passe doit être différent de l'actuel.";
  const auto vault_dir = web::current_vault_dir(ctx);
  if (!vault_dir) throw web::Unauthorized();
  if (!vault::password_matches(*vault_dir, current)) return "Mot de passe actuel incorrect.";
  return std::nullopt;
}

Response change_password(RequestContext& ctx) {
  if (ctx.request.method != "POST") return password_page(ctx, nullptr, nullptr);
  const std::string current = ctx.request.form_value("current_pw");
  const std::string pw1 = ctx.request.form_value("new_pw1");
  const std::string pw2 = ctx.request.form_value("new_pw2");
  if (auto error = check_change(ctx, current, pw1, pw2)) return password_page(ctx, *error, nullptr);

  // The request connection (opened by the hooks) would keep the old key.
  web::close_db(ctx);
  try {
    const auto old_key = vault::get_runtime_key();
    if (!old_key) throw std::runtime_error("coffre verrouillé");
    const vault::SecretString new_key = vault::change_vault_password(*web::current_vault_dir(ctx), *old_key, pw1);
    vault::set_runtime_key(new_key.str());
  } catch (const std::exception& e) {
    return password_page(ctx, std::string("Erreur lors de la modification : ") + e.what(), nullptr);
  }
  return password_page(ctx, nullptr, "Mot de passe modifié avec succès.");
}

}  // namespace

void register_settings(web::Router& router) {
  web::RouteGroup settings(router, "settings");
  settings.guarded({"GET", "POST"}, "/settings/changer_mot_de_passe", "change_password", change_password);
}

}  // namespace qs::routes

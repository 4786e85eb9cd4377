/*
 * Imports a vault from an uploaded .quill archive for two pages, the login flavour and the
 * archives flavour. import_vault shows the form for any method but POST; otherwise
 * choose_vault_name derives a folder name from the upload's file name, refusing a missing upload,
 * a wrong extension, an unusable name or a name already taken. unpack then extracts the archive
 * into that folder and turns each extraction failure into an ImportError. A refusal re-renders the
 * flavour's form with its message, and success flashes a message and redirects to the login page.
 */
#include "routes/vault_import.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "text/filename.h"
#include "vault/quill_archive.h"
#include "vault/store.h"
#include "web/frame.h"

namespace qs::routes {

using web::RequestContext;
using web::Response;

namespace {

constexpr std::string_view kExtension = ".quill";
constexpr const char* kFileRequired = "Fichier .quill requis.";
constexpr const char* kInvalidName = "Nom d'archive invalide.";
constexpr const char* kAlreadyExists = "Un coffre portant ce nom existe déjà.";
constexpr const char* kImportFailed = "Échec de l'import.";

// A refused import: the message shown, and whether the unpacking step refused it.
struct ImportError {
  std::string message;
  // Read only by refuse: the archives flavour also flashes the message, but only for refusals of
  // the unpacking step.
  bool unpacking = false;
};

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  // Compares the last suffix.size() characters without regard to case; e.g. "Classe.QUILL" matches
  // ".quill".
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

// A folder name an import may create. Names ending in ".tmpimport" are refused
// besides the pattern: they are the temporary folders of other imports.
bool is_importable_name(std::string_view name) {
  return text::is_valid_vault_name(name) && name != "." && name != ".." &&
         !ends_with_ignoring_case(name, vault::kTempImportSuffix);
}

bool name_taken(const std::string& name) {
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link with that name counts as taken even
  // when its target is missing.
  return std::filesystem::exists(std::filesystem::symlink_status(vault::vault_path(name), ec));
}

// The folder name of the upload (its file name sanitised, ".quill" removed),
// or why the upload is refused before anything is unpacked.
std::variant<std::string, ImportError> choose_vault_name(const web::UploadedFile* upload) {
  if (!upload || !ends_with_ignoring_case(upload->filename, kExtension)) return ImportError{kFileRequired};
  // The extension was checked on the raw name; it is removed again after sanitising, e.g. a name
  // ending in ".QUILL" loses its last 6 characters.
  std::string name = text::secure_filename(upload->filename);
  if (ends_with_ignoring_case(name, kExtension)) name.resize(name.size() - kExtension.size());
  if (!is_importable_name(name)) return ImportError{kInvalidName};
  // Checked before anything is unpacked; an existing destination reported later by the extraction
  // maps to the same message.
  if (name_taken(name)) return ImportError{kAlreadyExists};
  return name;
}

std::optional<ImportError> unpack(std::string_view archive, const std::string& name) {
  try {
    vault::extract_quill_archive(archive, vault::vault_path(name));
    return std::nullopt;
  } catch (const vault::DestinationExists&) {
    return ImportError{kAlreadyExists, true};
  } catch (const vault::InvalidArchive& e) {
    return ImportError{std::string("Archive invalide: ") + e.what(), true};
  } catch (const std::exception& e) {
    // Unexpected errors are logged with their detail, while the page shows only the generic
    // failure message.
    std::cout << "Échec de l'import d'une archive : " << e.what() << std::endl;
    return ImportError{kImportFailed, true};
  }
}

const char* template_for(ImportFlavor flavor) {
  // Login uses auth/import.html; every other flavour uses login/import.html.
  return flavor == ImportFlavor::Login ? "auth/import.html" : "login/import.html";
}

std::string success_message(ImportFlavor flavor, const std::string& name) {
  return flavor == ImportFlavor::Login ? "Coffre '" + name + "' importé avec succès."
                                      : "Coffre " + name + " importé avec succès.";
}

Response render_import(RequestContext& ctx, ImportFlavor flavor, const ImportError* error) {
  return web::render_page(ctx, template_for(flavor),
                          {{"title", "Importer un coffre"},
                           {"error", error ? nlohmann::json(error->message) : nlohmann::json(nullptr)}});
}

Response refuse(RequestContext& ctx, ImportFlavor flavor, const ImportError& error) {
  if (flavor == ImportFlavor::Archives && error.unpacking) ctx.flash("error", error.message);
  return render_import(ctx, flavor, &error);
}

}  // namespace

Response import_vault(RequestContext& ctx, ImportFlavor flavor) {
  if (ctx.request.method != "POST") return render_import(ctx, flavor, nullptr);
  const web::UploadedFile* upload = ctx.request.file("quill");
  auto chosen = choose_vault_name(upload);
  if (const auto* error = std::get_if<ImportError>(&chosen)) return refuse(ctx, flavor, *error);
  const std::string& name = std::get<std::string>(chosen);
  // upload is not null here, because choose_vault_name refuses a null upload.
  if (const auto error = unpack(upload->content, name)) return refuse(ctx, flavor, *error);
  ctx.flash("success", success_message(flavor, name));
  return ctx.redirect_to("auth.login");
}

}  // namespace qs::routes

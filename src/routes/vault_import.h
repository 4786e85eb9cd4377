// The import of a vault archive, shared by the two import pages: the one of
// the login side (auth.import_vault) and the one of the archives group
// (archives.import_vault).
#pragma once

#include "web/context.h"
#include "web/http.h"

namespace qs::routes {

// What differs between the two import pages.
enum class ImportFlavor {
  // auth.import_vault, the login side: auth/import.html;
  // success "Coffre '<nom>' importé avec succès."
  Login,
  // archives.import_vault: login/import.html; success without the quotes, and
  // failures of the unpacking step also flashed (category error).
  Archives,
};

// GET: the import page with no error. POST: takes the upload of the field
// `quill`, unpacks it into a new vault folder of the data directory named after
// the upload, then flashes the success and redirects to the login page; on
// failure renders the page again (status 200) with the reason in `error`.
// Never changes an existing vault. Throws only what rendering throws.
// Thread-safe: concurrent imports are serialised by extract_quill_archive.
web::Response import_vault(web::RequestContext& ctx, ImportFlavor flavor);

}  // namespace qs::routes

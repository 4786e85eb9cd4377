#include "documents/pdf/haru.h"

#include <cstdio>

namespace qs::documents::pdf {

namespace {

// The library calls this on every error and then returns an error status
// from the failing function; the status is checked by the caller, so the
// callback only records the codes (nothing may be thrown through C code).
void record_error(HPDF_STATUS error, HPDF_STATUS detail, void* user_data) {
  auto* state = static_cast<HaruErrorState*>(user_data);
  state->error = error;
  state->detail = detail;
}

std::string hex(HPDF_STATUS code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(code));
  return buffer;
}

}  // namespace

HaruDocument::HaruDocument() : last_error_(std::make_unique<HaruErrorState>()) {
  doc_.reset(HPDF_New(record_error, last_error_.get()));
  if (!doc_) throw PdfError("document PDF impossible à créer");
  check(HPDF_SetCompressionMode(get(), HPDF_COMP_ALL), "compression");
}

void HaruDocument::check(HPDF_STATUS status, const char* what) const {
  if (status == HPDF_OK) return;
  throw PdfError(std::string("erreur PDF (") + what + ", " + hex(last_error_->error) + "/" +
                 hex(last_error_->detail) + ")");
}

HPDF_Font HaruDocument::font(Font font) {
  HPDF_Font& slot = fonts_[static_cast<std::size_t>(font)];
  if (!slot) {
    slot = HPDF_GetFont(get(), font_name(font), is_symbol(font) ? nullptr : "WinAnsiEncoding");
    if (!slot) check(HPDF_GetError(get()) ? HPDF_GetError(get()) : HPDF_FAILD_TO_ALLOC_MEM, "police");
  }
  return slot;
}

std::string HaruDocument::bytes() {
  check(HPDF_SaveToStream(get()), "enregistrement");
  check(HPDF_ResetStream(get()), "lecture");
  std::string out(HPDF_GetStreamSize(get()), '\0');
  HPDF_UINT32 size = static_cast<HPDF_UINT32>(out.size());
  const HPDF_STATUS status = HPDF_ReadFromStream(get(), reinterpret_cast<HPDF_BYTE*>(out.data()), &size);
  if (status != HPDF_OK && status != HPDF_STREAM_EOF) check(status, "lecture");
  out.resize(size);
  return out;
}

}  // namespace qs::documents::pdf

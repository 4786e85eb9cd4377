// RAII over the drawing library's document handle (libharu), with its errors
// turned into exceptions. Internal to the PDF layout.
//
// Thread-safety: one HaruDocument per thread; distinct documents share
// nothing.
#pragma once

#include <hpdf.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "documents/pdf/fonts.h"

namespace qs::documents::pdf {

// A failure reported by the drawing library.
class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The last error the library reported for one document.
struct HaruErrorState {
  HPDF_STATUS error = 0;
  HPDF_STATUS detail = 0;
};

class HaruDocument {
 public:
  // A new, empty document with compressed content streams. Throws PdfError.
  HaruDocument();
  HaruDocument(const HaruDocument&) = delete;
  HaruDocument& operator=(const HaruDocument&) = delete;

  HPDF_Doc get() const { return doc_.get(); }

  // The standard font, loaded at first use (WinAnsiEncoding, or the Symbol
  // font's own encoding). Throws PdfError.
  HPDF_Font font(Font font);

  // Throws PdfError naming `what` unless `status` is HPDF_OK.
  void check(HPDF_STATUS status, const char* what) const;

  // The whole document as PDF bytes. Throws PdfError.
  std::string bytes();

 private:
  // Filled by the library's error callback; read by check(). On the heap so
  // that its address stays fixed for the callback.
  std::unique_ptr<HaruErrorState> last_error_;
  struct Free {
    void operator()(HPDF_Doc doc) const noexcept { HPDF_Free(doc); }
  };
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, Free> doc_;
  std::array<HPDF_Font, kFontCount> fonts_{};
};

}  // namespace qs::documents::pdf

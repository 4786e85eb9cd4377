// Reading what the document writers produce, with the real clients that will
// read it: ZIP entries (libzip), PDF text and fonts (poppler), PDF structure
// (qpdf), Word documents laid out by a word processor (LibreOffice).
#pragma once

#include <pugixml.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qs::test {

struct ZipEntry {
  std::string name;
  std::string content;
  bool deflated = false;
};

// The entries of a ZIP in their stored order. Fails the test (ADD_FAILURE)
// and returns nothing when `bytes` is no ZIP.
std::vector<ZipEntry> read_zip(std::string_view bytes);

// The content of the entry `name`, or "" when there is none.
std::string zip_entry(std::string_view bytes, const std::string& name);

// `xml` parsed; fails the test when it is not well-formed.
pugi::xml_document parse_xml(const std::string& xml);

// Writes `bytes` to `path` and returns the path.
std::filesystem::path write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string read_bytes(const std::filesystem::path& path);

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs `command` through the shell.
CommandResult run_command(const std::string& command);

// The file name quoted for the shell.
std::string shell_quote(const std::string& text);

// The text of a PDF by pdftotext (all pages, or page `page` only when > 0).
std::string pdf_text(const std::filesystem::path& pdf, int page = 0);
int pdf_page_count(const std::filesystem::path& pdf);

// Converts Word documents to PDF with LibreOffice in one run, with a profile
// of its own under `work_dir`; returns the PDFs (same names, ".pdf") in
// `work_dir`/pdf. The conversion's output is added to failures.
std::vector<std::filesystem::path> libreoffice_to_pdf(const std::filesystem::path& work_dir,
                                                      const std::vector<std::filesystem::path>& documents);

// True when every needle occurs in `text`, each after the previous one.
bool in_order(const std::string& text, const std::vector<std::string>& needles);

std::size_t count_of(const std::string& text, const std::string& needle);

}  // namespace qs::test

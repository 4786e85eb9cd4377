/*
 * Test helpers that open what the document writers produce. read_zip unpacks an in-memory ZIP
 * through libzip, zip_entry picks one entry from it, and parse_xml parses that entry with pugixml.
 * run_command runs a shell command through popen with standard error merged into the output. The
 * PDF helpers build on it, passing every path through shell_quote, for pdftotext, pdfinfo and a
 * headless LibreOffice conversion. Problems are reported with EXPECT_* or ADD_FAILURE, which do
 * not stop the calling test, and the helpers still return whatever they have. in_order and
 * count_of search the extracted text.
 */
#include "documents/doc_tools.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace qs::test {

std::vector<ZipEntry> read_zip(std::string_view bytes) {
  std::vector<ZipEntry> entries;
  zip_error_t error;
  zip_error_init(&error);
  // A last argument of 0 keeps libzip from freeing the buffer, so `bytes` must stay alive until
  // zip_discard, which happens before returning.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // ZIP_CHECKCONS adds libzip's consistency checks, so a damaged archive fails here rather than
  // while reading entries.
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (!archive) {
    ADD_FAILURE() << "not a ZIP: " << zip_error_strerror(&error);
    // When opening fails, the source still belongs to the caller and is freed here. On success,
    // the archive owns it and zip_discard releases both.
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return entries;
  }
  zip_error_fini(&error);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    // content is sized from the entry's uncompressed size and filled by zip_fread. deflated is
    // true only for entries stored with the deflate method.
    ZipEntry entry{st.name, std::string(st.size, '\0'), st.comp_method == ZIP_CM_DEFLATE};
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    // If an entry cannot be opened, its content stays as st.size zero bytes.
    if (file) {
      zip_fread(file, entry.content.data(), entry.content.size());
      zip_fclose(file);
    }
    entries.push_back(std::move(entry));
  }
  // zip_discard closes without writing anything back to the buffer.
  zip_discard(archive);
  return entries;
}

std::string zip_entry(std::string_view bytes, const std::string& name) {
  for (auto& entry : read_zip(bytes)) {
    // The first entry of that name wins. A missing entry and an empty one both give "".
    if (entry.name == name) return entry.content;
  }
  return "";
}

pugi::xml_document parse_xml(const std::string& xml) {
  pugi::xml_document doc;
  const auto result = doc.load_string(xml.c_str());
  // On a parse error the test is marked failed but the partly loaded document is still returned,
  // so the caller runs on.
  EXPECT_TRUE(result) << result.description();
  return doc;
}

std::filesystem::path write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Wraps in single quotes and turns each embedded ' into '\'' (close, escaped quote, reopen). For
// example, it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

CommandResult run_command(const std::string& command) {
  CommandResult result;
  // Appending " 2>&1" merges standard error into output. If popen fails, the result keeps status
  // −1 and empty output.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  // A process killed by a signal has no exit code and is reported as −1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string pdf_text(const std::filesystem::path& pdf, int page) {
  std::string command = "pdftotext -enc UTF-8";
  // -f and -l both set to `page` restrict extraction to that one page. The trailing "-" sends the
  // text to standard output, where run_command collects it.
  if (page > 0) command += " -f " + std::to_string(page) + " -l " + std::to_string(page);
  const CommandResult r = run_command(command + " " + shell_quote(pdf.string()) + " -");
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

int pdf_page_count(const std::filesystem::path& pdf) {
  const CommandResult r = run_command("pdfinfo " + shell_quote(pdf.string()));
  const auto at = r.output.find("Pages:");
  if (at == std::string::npos) return 0;
  // 6 is the length of "Pages:". stoi skips the spaces after it and reads the count. Output
  // without that label gives 0.
  return std::stoi(r.output.substr(at + 6));
}

std::vector<std::filesystem::path> libreoffice_to_pdf(const std::filesystem::path& work_dir,
                                                      const std::vector<std::filesystem::path>& documents) {
  const auto out_dir = work_dir / "pdf";
  std::filesystem::create_directories(out_dir);
  // -env:UserInstallation gives this run a LibreOffice profile of its own under work_dir. All
  // documents go to soffice in a single call.
  std::string command = "soffice -env:UserInstallation=file://" + (work_dir / "lo-profile").string() +
                        " --headless --norestore --convert-to pdf --outdir " + shell_quote(out_dir.string());
  for (const auto& doc : documents) command += " " + shell_quote(doc.string());
  const CommandResult r = run_command(command);
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::filesystem::path> pdfs;
  for (const auto& doc : documents) {
    // Each expected PDF name is the input's file name with its extension replaced. The path is
    // returned even when the file is missing, after the EXPECT has failed.
    auto pdf = out_dir / doc.filename().replace_extension(".pdf");
    EXPECT_TRUE(std::filesystem::exists(pdf)) << "no PDF for " << doc << ": " << r.output;
    pdfs.push_back(pdf);
  }
  return pdfs;
}

bool in_order(const std::string& text, const std::vector<std::string>& needles) {
  std::size_t at = 0;
  for (const auto& needle : needles) {
    // Each search starts after the end of the previous match, so needles may not overlap: in
    // "abc", {"ab", "bc"} is false.
    at = text.find(needle, at);
    if (at == std::string::npos) return false;
    at += needle.size();
  }
  return true;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  // Counts matches that do not overlap, resuming after each one: "aaa" holds "aa" once.
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace qs::test

// Interview records: a record of 200 interviews built as Word and as PDF by
// the program, next to LibreOffice converting that Word record to PDF, in one
// run. The conversion is the baseline: how much faster the program lays out
// and writes a record than a word processor prints the same one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "report.h"

#include "documents/entretiens_docx.h"
#include "documents/entretiens_pdf.h"

namespace {

namespace fs = std::filesystem;
using qs::documents::EleveRecord;
using qs::documents::EntretienRecord;
using qs::documents::Entretiens;
using Clock = std::chrono::steady_clock;

// Times building an interview record of 200 synthetic interviews as Word and as PDF, 15 runs each,
// and compares both with LibreOffice converting the Word record to PDF. The conversion runs three
// timed times after one untimed start, in a throwaway profile under a temporary directory. The
// results are printed with the ratio against a 50x target, then reported. The exit status is 1
// only when a conversion command failed. Missing the target just prints MISSED.
Entretiens interviews(int count) {
  Entretiens out;
  for (int i = count; i >= 1; --i) {
    EntretienRecord e;
    e.date = "2024-" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "-" +
             std::to_string(10 + i % 18) + " 14:30:00";
    e.contenu = "Entretien " + std::to_string(i) + " : l'élève revient sur sa semaine.\n";
    for (int s = 0; s < 5; ++s) {
      e.contenu += "Il décrit ses progrès en français (note < 10 & moyenne > 8), ses relations en classe et "
                   "les objectifs fixés avec l'équipe → suivi ≥ 2 séances. ";
    }
    e.contenu += "\nÀ revoir le mois prochain.";
    e.presence_famille = i % 3 == 0;
    e.ess = i % 5 == 0;
    out.push_back(e);
  }
  return out;
}

std::string docx_record(const EleveRecord& eleve, const Entretiens& entretiens) {
  qs::documents::EntretiensDocxGenerator g;
  // classe is dereferenced without a check, so the pupil record must carry a class.
  g.add_header(*eleve.classe, "2023-2025");
  g.add_title(eleve.nom, eleve.prenom);
  g.add_student_info(eleve, {{"PAI"}}, entretiens.size());
  g.add_info_separator();
  for (std::size_t i = 0; i < entretiens.size(); ++i) {
    // Separators go only between interviews: 200 interviews get 199 of them.
    if (i > 0) g.add_entretien_separator();
    g.add_entretien(entretiens[i]);
  }
  return g.to_bytes();
}

// The median of `runs` timings of `work`, in milliseconds.
double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    work();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  const EleveRecord eleve{"dupont", "jean", std::string("2010-05-20"), std::string("5ème A"), std::string("male"),
                          std::string("Collège Jean Moulin")};
  const Entretiens entretiens = interviews(200);

  std::string docx, pdf;
  const double docx_ms = median_ms(15, [&] { docx = docx_record(eleve, entretiens); });
  const double pdf_ms = median_ms(15, [&] {
    pdf = qs::documents::EntretiensPdfGenerator(eleve, {{"PAI"}}, entretiens, "2023-2025").to_bytes();
  });

  // The clock count in the directory name separates runs. The directory holds the Word file, the
  // LibreOffice profile and its output.
  const fs::path dir = fs::temp_directory_path() / ("quillstone-documents-bench-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  std::ofstream(dir / "record.docx", std::ios::binary) << docx;
  // A private UserInstallation keeps the conversion away from any existing LibreOffice profile.
  // The single-quoted paths allow spaces, and all output is discarded.
  const std::string convert = "soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                              " --headless --norestore --convert-to pdf --outdir '" + dir.string() + "' '" +
                              (dir / "record.docx").string() + "' > /dev/null 2>&1";
  bool converted = true;
  std::system(convert.c_str());  // first start: builds the profile, not timed
  // converted stays true only if each of the three timed conversions returned 0. The untimed first
  // run's result is not checked.
  const double office_ms = median_ms(3, [&] { converted = std::system(convert.c_str()) == 0 && converted; });
  // The size is reported as 0 when no PDF was produced.
  const auto office_pdf_size = fs::exists(dir / "record.pdf") ? fs::file_size(dir / "record.pdf") : 0;
  fs::remove_all(dir);

  std::printf("Interview record of %zu interviews (medians)\n", entretiens.size());
  std::printf("  Word record built and packed      %9.2f ms  (%zu bytes)\n", docx_ms, docx.size());
  std::printf("  PDF record laid out and written   %9.2f ms  (%zu bytes)\n", pdf_ms, pdf.size());
  std::printf("  LibreOffice, Word record to PDF   %9.2f ms  (%ju bytes)%s\n", office_ms,
              static_cast<std::uintmax_t>(office_pdf_size), converted ? "" : "  !! conversion failed");
  // The printed ratio is conversion over generation (times faster). The report call passes the
  // inverse, generation over conversion.
  const double ratio = office_ms / pdf_ms;
  std::printf("  PDF record vs conversion          %9.1fx faster  (target: at least 50x) %s\n", ratio,
              ratio >= 50 ? "ok" : "MISSED");
  std::printf("  Word record vs conversion         %9.1fx faster\n", office_ms / docx_ms);
  qs::bench::report("dossier PDF (200 entretiens)", qs::bench::ms(pdf_ms), "conversion LibreOffice " + qs::bench::ms(office_ms),
                    pdf_ms / office_ms);
  qs::bench::report("dossier Word (200 entretiens)", qs::bench::ms(docx_ms), "conversion LibreOffice " + qs::bench::ms(office_ms),
                    docx_ms / office_ms);
  return converted ? 0 : 1;
}

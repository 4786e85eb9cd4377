/*
 * Builds the Word and PDF records of an archived pupil and packs several finished records into one
 * archive. Both builders lay out the same sequence: the record_title heading, then the badge with
 * the two school years, then the lines from info_lines. Each interview follows as a dated heading,
 * an optional details line and its content, with a separator between two interviews, or
 * kNoInterview when the list is empty. entry_name gives the entry names, and pack makes them
 * distinct before handing the entries to vault::pack_quill_archive.
 */
#include "documents/archived_documents.h"

#include <map>

#include "documents/pdf/document.h"
#include "documents/record_rules.h"
#include "text/unicode.h"
#include "vault/quill_archive.h"

namespace qs::documents {

namespace {

using docx::RunStyle;

// A run of the document's body font at `size`.
RunStyle sized(double size, bool bold, bool italic = false) {
  // Only the size and the two flags are set; font, colour and superscript stay unset, so
  // apply_run_style writes nothing for them and the document's defaults apply.
  RunStyle style;
  style.size = size;
  style.bold = bold;
  style.italic = italic;
  return style;
}

constexpr const char* kNoInterview = "Aucun entretien archivé pour cet élève.";

std::string badge(const EleveRecord& eleve) {
  // Serves both as the visible badge and, in the Word version, as the document subject; the two
  // years are printed as given.
  return "ARCHIVE " + std::to_string(eleve.annee_debut) + "-" + std::to_string(eleve.annee_fin);
}

// The archived documents' details line: "Appel téléphonique", "Présence de
// la famille", "ESS", "WISC", joined by ", ".
std::string archive_details_line(const EntretienRecord& e) {
  // Example: with the telephone and WISC flags set the result is "Appel téléphonique, WISC"; with
  // no flag set it is empty, and both builders then leave out the details paragraph.
  std::string line;
  const std::pair<bool, const char*> flags[] = {{e.entretien_telephonique, "Appel téléphonique"},
                                                {e.presence_famille, "Présence de la famille"},
                                                {e.ess, "ESS"},
                                                {e.wisc, "WISC"}};
  for (const auto& [set, label] : flags) {
    if (!set) continue;
    if (!line.empty()) line += ", ";
    line += label;
  }
  return line;
}

// One labelled value; the Word builder joins label and value with one blank, the PDF builder draws
// the label bold in its own span and puts the blank before the value.
struct InfoLine {
  std::string label;  // without the trailing blank
  std::string value;
};

// The information lines, each only when its value is not empty, the number
// of interviews always.
std::vector<InfoLine> info_lines(const EleveRecord& eleve, std::size_t count) {
  // Example: a known birth date, no classe and a non-empty etablissement give three lines, the
  // interview count last.
  std::vector<InfoLine> lines;
  if (const std::string date = format_date_fr(eleve.date_naissance); !date.empty()) {
    lines.push_back({"Date de naissance :", date});
  }
  if (eleve.classe && !eleve.classe->empty()) lines.push_back({"Classe :", *eleve.classe});
  if (eleve.etablissement && !eleve.etablissement->empty()) lines.push_back({"Établissement :", *eleve.etablissement});
  lines.push_back({"Nombre d'entretiens :", std::to_string(count)});
  return lines;
}

// Only the ' ' character is replaced here, after stripping; each part then passes through
// file_name_part before the years and extension are appended.
std::string entry_name(std::string_view nom, std::string_view prenom, long long annee_debut, long long annee_fin,
                       const char* extension) {
  auto part = [](std::string_view name) {
    std::string s = text::strip(name);
    for (char& c : s) {
      if (c == ' ') c = '_';
    }
    return file_name_part(s);
  };
  return part(nom) + "_" + part(prenom) + "_" + std::to_string(annee_debut) + "-" + std::to_string(annee_fin) +
         extension;
}

// Entry names made distinct: a repeated name gets " (2)", " (3)"... before
// its extension.
std::vector<std::string> distinct_names(const std::vector<std::string>& names) {
  // seen holds every name already handed out, generated ones included, so ["A.pdf", "A.pdf", "A
  // (2).pdf"] gives "A.pdf", "A (2).pdf" and "A (2) (2).pdf", and no two outputs are equal.
  std::map<std::string, int> seen;
  std::vector<std::string> out;
  for (const std::string& name : names) {
    std::string candidate = name;
    // The split is at the last dot, so "a.b.docx" keeps ".docx" as its extension; a name without
    // any dot gets its suffix at the very end.
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    for (int n = 2; seen.count(candidate) > 0; ++n) candidate = stem + " (" + std::to_string(n) + ")" + extension;
    seen[candidate] = 1;
    out.push_back(candidate);
  }
  return out;
}

// Entries are taken by value so their names can be rewritten in place; index i of names stays
// aligned with entry i, so the output order is the input order.
std::string pack(std::vector<vault::ArchiveEntry> entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  names = distinct_names(names);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].name = names[i];
  return vault::pack_quill_archive(entries);
}

// ---------------------------------------------------------------------------
// Word

void add_word_entretien(docx::Story body, const EntretienRecord& e) {
  // Heading bold at 12 pt, details italic at 10 pt indented less than the content; the content
  // goes through Run::text, so line breaks and tabs in contenu become Word breaks and tabs.
  body.add_paragraph().add_run("Entretien du " + format_date_fr(e.date), sized(12.0, true));
  if (const std::string details = archive_details_line(e); !details.empty()) {
    docx::Paragraph p = body.add_paragraph();
    p.left_indent(docx::inches(0.3));
    p.add_run(details, sized(10.0, false, true));
  }
  docx::Paragraph content = body.add_paragraph();
  content.left_indent(docx::inches(0.5)).spacing(6.0, 6.0);
  content.add_run(e.contenu);
}

// ---------------------------------------------------------------------------
// PDF

using pdf::ParagraphStyle;

struct PdfStyles {
  ParagraphStyle title, badge, info, entretien_title, details, content, normal;
};

// Built afresh on each call; normal must be set first because badge, info, details and content are
// derived from it.
PdfStyles pdf_styles() {
  const pdf::Color blue = pdf::Color::hex("#1e3a8a");
  PdfStyles s;
  s.normal = pdf::standard_style("Normal");
  s.title = pdf::derive_style(pdf::standard_style("Heading1"), "CustomTitle");
  s.title.size = 18;
  s.title.color = blue;
  s.title.space_after = 6;
  s.title.align = pdf::Align::Center;
  s.badge = pdf::derive_style(s.normal, "Badge");
  s.badge.face.bold = true;
  s.badge.size = 10;
  s.badge.color = pdf::Color::hex("#b91c1c");
  s.badge.space_after = 12;
  s.badge.align = pdf::Align::Center;
  s.info = pdf::derive_style(s.normal, "Info");
  s.info.size = 10;
  s.info.leading = 12;
  s.info.space_after = 4;
  s.entretien_title = pdf::derive_style(pdf::standard_style("Heading2"), "EntretienTitle");
  s.entretien_title.size = 12;
  s.entretien_title.color = blue;
  s.entretien_title.space_before = 12;
  s.entretien_title.space_after = 6;
  s.details = pdf::derive_style(s.normal, "Details");
  s.details.face.italic = true;
  s.details.size = 9;
  s.details.color = pdf::Color::hex("#666666");
  s.details.space_after = 6;
  s.details.left_indent = pdf::inch(0.2);
  s.details.keep_with_next = true;  // the details line stays with its interview's text
  s.content = pdf::derive_style(s.normal, "Content");
  s.content.size = 10;
  s.content.leading = 14;
  s.content.space_after = 8;
  s.content.left_indent = pdf::inch(0.3);
  return s;
}

// Forwards its arguments to a pdf::Paragraph constructor, so it takes either a text and a style or
// a span list and a style.
template <typename... Args>
void add(pdf::Story& story, Args&&... args) {
  story.push_back(std::make_unique<pdf::Paragraph>(std::forward<Args>(args)...));
}

}  // namespace

docx::Document create_entretiens_document(const EleveRecord& eleve, const Entretiens& entretiens) {
  docx::Document doc;
  // Title is the pupil's record title, subject is the badge and creator is "Quillstone"; to_bytes
  // writes them into docProps/core.xml.
  doc.set_properties(docx::Properties{record_title(eleve.nom, eleve.prenom), badge(eleve), "Quillstone"});
  docx::Story body = doc.body();
  docx::Paragraph title = body.add_paragraph();
  title.align(docx::Align::Center);
  title.add_run(record_title(eleve.nom, eleve.prenom), sized(16.0, true));
  docx::Paragraph archive = body.add_paragraph();
  archive.align(docx::Align::Center);
  RunStyle red = sized(10.0, true);
  red.color = "B91C1C";
  archive.add_run(badge(eleve), red);

  // All info lines share one paragraph: each line after the first is preceded by an empty run
  // holding a w:br, so three lines become run, break, run, break, run.
  docx::Paragraph info = body.add_paragraph();
  info.spacing(6.0, 6.0).line_spacing(1.0);
  const auto lines = info_lines(eleve, entretiens.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) info.add_run().line_break();
    info.add_run(lines[i].label + " " + lines[i].value);
  }
  // An empty paragraph separates the info block from the first interview.
  body.add_paragraph();

  // Interviews are written in the order given; the 40-dash line and the blank paragraph go only
  // between two interviews, never after the last.
  for (std::size_t i = 0; i < entretiens.size(); ++i) {
    add_word_entretien(body, entretiens[i]);
    if (i + 1 < entretiens.size()) {
      body.add_paragraph().add_run(std::string(40, '-'));
      body.add_paragraph();
    }
  }
  if (entretiens.empty()) body.add_paragraph().add_run(kNoInterview);
  return doc;
}

std::string create_pdf_document(const EleveRecord& eleve, const Entretiens& entretiens) {
  const PdfStyles s = pdf_styles();
  pdf::Story story;
  // The PDF story mirrors the Word layout with Spacers in place of empty paragraphs; the last
  // interview is followed by a 0.2 inch spacer instead of the 80-underscore separator.
  add(story, record_title(eleve.nom, eleve.prenom), s.title);
  add(story, badge(eleve), s.badge);
  story.push_back(std::make_unique<pdf::Spacer>(pdf::inch(0.1)));
  for (const InfoLine& line : info_lines(eleve, entretiens.size())) {
    add(story, std::vector<pdf::Span>{pdf::Span{line.label, true}, pdf::Span{" " + line.value}}, s.info);
  }
  story.push_back(std::make_unique<pdf::Spacer>(pdf::inch(0.2)));
  for (std::size_t i = 0; i < entretiens.size(); ++i) {
    const EntretienRecord& e = entretiens[i];
    add(story, "Entretien du " + format_date_fr(e.date), s.entretien_title);
    if (const std::string details = archive_details_line(e); !details.empty()) add(story, details, s.details);
    add(story, e.contenu, s.content);
    if (i + 1 < entretiens.size()) {
      story.push_back(std::make_unique<pdf::Spacer>(pdf::inch(0.15)));
      add(story, std::string(80, '_'), s.normal);
      story.push_back(std::make_unique<pdf::Spacer>(pdf::inch(0.15)));
    } else {
      story.push_back(std::make_unique<pdf::Spacer>(pdf::inch(0.2)));
    }
  }
  if (entretiens.empty()) add(story, kNoInterview, s.info);
  const pdf::Margins margins{pdf::inch(0.75), pdf::inch(0.75), pdf::inch(0.75), pdf::inch(0.75)};
  // The PDF title is "Entretiens nom prenom", built from the raw names rather than from
  // record_title.
  pdf::PdfDocument doc(pdf::kA4, margins,
                       pdf::DocumentInfo{"Entretiens " + eleve.nom + " " + eleve.prenom, "", "", "Quillstone"});
  return doc.build(std::move(story));
}

std::string generate_filename(std::string_view nom, std::string_view prenom, long long annee_debut,
                              long long annee_fin) {
  return entry_name(nom, prenom, annee_debut, annee_fin, ".docx");
}

std::string generate_pdf_filename(std::string_view nom, std::string_view prenom, long long annee_debut,
                                  long long annee_fin) {
  return entry_name(nom, prenom, annee_debut, annee_fin, ".pdf");
}

std::string create_zip_with_documents(const std::vector<std::pair<docx::Document, std::string>>& documents) {
  std::vector<vault::ArchiveEntry> entries;
  // Each document is serialised to its package bytes here; each pair holds the document first and
  // the entry name second.
  for (const auto& [document, name] : documents) entries.push_back({name, document.to_bytes()});
  return pack(std::move(entries));
}

std::string create_zip_with_pdf_documents(const std::vector<std::pair<std::string, std::string>>& documents) {
  std::vector<vault::ArchiveEntry> entries;
  // Here each pair holds the PDF bytes first and the entry name second; the bytes go into the
  // entry unchanged.
  for (const auto& [bytes, name] : documents) entries.push_back({name, bytes});
  return pack(std::move(entries));
}

}  // namespace qs::documents

/*
 * Read-only queries over the archive tables, plus two helpers that turn stored dates into what the
 * pages show. Each query takes one id and returns rows or an optional row; the helpers only parse
 * text and never touch the database.
 */
#include "archive/browse.h"

#include <chrono>
#include <cstdio>

#include "platform/clock.h"
#include "text/normalize.h"

namespace qs::archive {

std::optional<vault::Row> lire_annee_archivee(vault::Database& db, long long annee_id) {
  return db.query_one(
      "SELECT id, annee_debut, annee_fin, date_archivage, nombre_eleves, nombre_entretiens "
      "FROM archives_annees_scolaires WHERE id = ?",
      {annee_id});
}

// The correlated subquery counts each copy's interviews, which gives 0 for a copy without any.
std::vector<vault::Row> lister_eleves_archives(vault::Database& db, long long annee_id) {
  return db.query(
      "SELECT ea.*, (SELECT count(*) FROM entretiens_archives en WHERE en.eleve_archive_id = ea.id) AS nb_entretiens "
      "FROM eleves_archives ea WHERE ea.annee_scolaire_id = ? ORDER BY ea.nom, ea.prenom, ea.id",
      {annee_id});
}

std::optional<vault::Row> lire_eleve_archive(vault::Database& db, long long eleve_archive_id) {
  return db.query_one(
      "SELECT ea.*, a.annee_debut, a.annee_fin FROM eleves_archives ea "
      "JOIN archives_annees_scolaires a ON a.id = ea.annee_scolaire_id WHERE ea.id = ?",
      {eleve_archive_id});
}

std::vector<vault::Row> lister_entretiens_archives(vault::Database& db, long long eleve_archive_id) {
  return db.query("SELECT * FROM entretiens_archives WHERE eleve_archive_id = ? ORDER BY date DESC, id DESC",
                  {eleve_archive_id});
}

std::optional<int> age_a_la_copie(const std::optional<std::string>& date_naissance,
                                  const std::optional<std::string>& date_archivage) {
  if (!date_naissance || date_naissance->empty() || !date_archivage) return std::nullopt;
  const auto naissance = text::parse_date(*date_naissance);
  // Takes the text before the first space; with no space, find returns npos and the whole text is
  // parsed.
  const auto copie = text::parse_date(std::string_view(*date_archivage).substr(0, date_archivage->find(' ')));
  if (!naissance || !copie) return std::nullopt;
  // Born "2010-05-20" and copied "2024-03-01 12:00:00" gives 13 whole years.
  return text::age_in_years(*naissance, *copie);
}

std::string heure_locale(const std::string& utc) {
  const auto tm = text::parse_iso_datetime(utc);
  if (!tm) return utc;
  using namespace std::chrono;
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted back to a calendar date that
  // is read as a UTC day.
  const sys_days day{year{tm->tm_year + 1900} / month{static_cast<unsigned>(tm->tm_mon + 1)} /
                     std::chrono::day{static_cast<unsigned>(tm->tm_mday)}};
  // Seconds since the epoch for the stored UTC time; platform::local_time then applies the local
  // zone to that instant.
  const auto seconds = day.time_since_epoch() + hours{tm->tm_hour} + minutes{tm->tm_min} + std::chrono::seconds{tm->tm_sec};
  const std::tm local = platform::local_time(static_cast<double>(duration_cast<std::chrono::seconds>(seconds).count()));
  return text::normalize_datetime(local);
}

}  // namespace qs::archive

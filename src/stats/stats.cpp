#include "stats/stats.h"

namespace qs::stats {

namespace {

using vault::Database;

// The sex split of the rows counted, as three columns.
constexpr const char* kTriple =
    "count(*), coalesce(sum(e.sexe = 'female'), 0), coalesce(sum(e.sexe = 'male'), 0)";

constexpr const char* kNiveau = "CASE WHEN coalesce(e.niveau, '') = '' THEN 'Non renseigné' ELSE e.niveau END";

// Rank of a level row; among the family interviews, other levels come before
// "Non renseigné" so that it always ends the list.
std::string rang(bool parents) {
  return std::string("CASE libelle WHEN 'Sixième' THEN 1 WHEN 'Cinquième' THEN 2 WHEN 'Quatrième' THEN 3 "
                     "WHEN 'Troisième' THEN 4 WHEN 'Seconde' THEN 5 WHEN 'Première' THEN 6 WHEN 'Terminale' THEN 7 ") +
         (parents ? "WHEN 'Non renseigné' THEN 99 ELSE 98 END" : "ELSE 99 END");
}

// The query's scope: every pupil, or the pupils of one school (bound as ?1).
struct Portee {
  std::optional<long long> etablissement_id;
  std::string clause() const { return etablissement_id ? " AND e.etablissement_id = ?1" : ""; }
  // Interviews with their pupil. For one school the pupils come first (CROSS
  // JOIN fixes the order): their school has no index, but the interviews'
  // pupil index then reaches only that school's interviews, where the
  // planner's own order would scan every interview of the vault.
  std::string entretiens() const {
    return etablissement_id ? " FROM eleves e CROSS JOIN entretiens en ON en.eleve_id = e.id WHERE 1"
                            : " FROM entretiens en JOIN eleves e ON e.id = en.eleve_id WHERE 1";
  }
  template <typename Stmt>
  void bind(Stmt& stmt) const {
    if (etablissement_id) stmt.bind(1, *etablissement_id);
  }
};

Comptes lire_comptes(const vault::Statement& stmt, int first) {
  return {stmt.column(first).as_int(), stmt.column(first + 1).as_int(), stmt.column(first + 2).as_int()};
}

Comptes compter(Database& db, const std::string& sql, const Portee& portee) {
  auto stmt = db.prepare(sql);
  portee.bind(stmt);
  return stmt.step() ? lire_comptes(stmt, 0) : Comptes{};
}

std::vector<LigneNiveau> par_niveau(Database& db, const std::string& condition, bool parents, const Portee& portee) {
  auto stmt = db.prepare(std::string("SELECT ") + kNiveau + " AS libelle, " + kTriple + portee.entretiens() + " AND " +
                         condition + portee.clause() + " GROUP BY 1 ORDER BY " + rang(parents) + ", libelle");
  portee.bind(stmt);
  std::vector<LigneNiveau> rows;
  while (stmt.step()) rows.push_back({stmt.column(0).as_text(), lire_comptes(stmt, 1)});
  return rows;
}

nlohmann::json comptes_json(const Comptes& c) {
  return {{"total", c.total}, {"filles", c.filles}, {"garcons", c.garcons}};
}

nlohmann::json lignes_json(const std::vector<LigneNiveau>& rows) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& r : rows) {
    out.push_back(
        {{"niveau", r.niveau}, {"total", r.comptes.total}, {"filles", r.comptes.filles}, {"garcons", r.comptes.garcons}});
  }
  return out;
}

}  // namespace

Statistiques calculer_stats(Database& db, std::optional<long long> etablissement_id) {
  const Portee p{etablissement_id};
  const std::string entretiens = p.entretiens();
  Statistiques s;
  s.beneficiaires = compter(db,
                            std::string("SELECT ") + kTriple +
                                " FROM eleves e WHERE EXISTS (SELECT 1 FROM entretiens en WHERE en.eleve_id = e.id)" +
                                p.clause(),
                            p);
  s.entretiens_par_niveau = par_niveau(db, "en.presence_famille = 0", false, p);
  s.entretiens_parents = par_niveau(db, "en.presence_famille = 1", true, p);
  s.wisc_par_niveau = par_niveau(db, "en.wisc = 1", false, p);
  s.entretiens_ess = par_niveau(db, "en.ess = 1", false, p);
  for (const auto& row : s.wisc_par_niveau) s.wisc_total += row.comptes.total;
  s.appels_total = compter(db, "SELECT count(*), 0, 0" + entretiens + " AND en.entretien_telephonique = 1" + p.clause(), p).total;
  s.totaux = compter(db, std::string("SELECT ") + kTriple + entretiens + p.clause(), p);
  return s;
}

nlohmann::json to_json(const Statistiques& s) {
  return {{"beneficiaires", comptes_json(s.beneficiaires)},
          {"entretiens_par_niveau", lignes_json(s.entretiens_par_niveau)},
          {"entretiens_parents", lignes_json(s.entretiens_parents)},
          {"wisc_par_niveau", lignes_json(s.wisc_par_niveau)},
          {"entretiens_ess", lignes_json(s.entretiens_ess)},
          {"wisc_total", s.wisc_total},
          {"appels_total", s.appels_total},
          {"totaux", comptes_json(s.totaux)}};
}

}  // namespace qs::stats

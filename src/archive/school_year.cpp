/*
 * Reckons school years by the September rule, from a date or from stored date text, and builds an
 * SQL condition that applies the same rule to a date column.
 */
#include "archive/school_year.h"

#include "text/normalize.h"

namespace qs::archive {

std::string AnneeScolaire::libelle() const { return std::to_string(debut) + "-" + std::to_string(fin); }

AnneeScolaire get_annee_scolaire_from_date(const std::chrono::year_month_day& date) {
  const int year = static_cast<int>(date.year());
  if (static_cast<unsigned>(date.month()) >= 9) return {year, year + 1};
  return {year - 1, year};
}

std::optional<AnneeScolaire> get_annee_scolaire_from_date(std::string_view stored) {
  // Handles both a blank and a T separator; when neither is present, find gives npos and substr
  // keeps the whole text.
  stored = stored.substr(0, stored.find(' '));
  stored = stored.substr(0, stored.find('T'));
  const auto date = text::parse_date(stored);
  if (!date) return std::nullopt;
  return get_annee_scolaire_from_date(*date);
}

std::string sql_date_dans_annee(std::string_view column) {
  const std::string c(column);
  const std::string year = "CAST(strftime('%Y', " + c + ") AS INTEGER)";
  const std::string month = "CAST(strftime('%m', " + c + ") AS INTEGER)";
  // CAST turns strftime's text month, such as '09', into an integer for these comparisons.
  return "((" + year + " = ?1 AND " + month + " >= 9) OR (" + year + " = ?2 AND " + month + " <= 8))";
}

}  // namespace qs::archive

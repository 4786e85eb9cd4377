// School years as the archives count them: a year is a pair of civil years
// (2024-2025), and a date belongs to the year that starts in the September
// before it. The settings' start month and day play no part here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qs::archive {

struct AnneeScolaire {
  int debut = 0;
  int fin = 0;

  // "2024-2025".
  std::string libelle() const;
  auto operator<=>(const AnneeScolaire&) const = default;
};

// The school year of `date` by the September rule: September to December of
// Y give Y-(Y+1), January to August of Y give (Y-1)-Y.
AnneeScolaire get_annee_scolaire_from_date(const std::chrono::year_month_day& date);

// The same for a stored date or timestamp: the text before the first blank,
// then before the first "T", read as "YYYY-MM-DD". nullopt when that is not a
// valid date.
std::optional<AnneeScolaire> get_annee_scolaire_from_date(std::string_view stored);

// An SQL condition that holds when the date column `column` lies in September
// to December of the start year (bound as ?1) or in January to August of the
// end year (bound as ?2), reading month and year with the database's date
// functions. Statements using it number their other parameters from ?3.
std::string sql_date_dans_annee(std::string_view column);

}  // namespace qs::archive

// A large vault for benchmarks: thousands of pupils and interviews spread over
// several school years, generated deterministically.
#pragma once

#include <cstdint>

#include "vault/db.h"

namespace qs::bench {

struct LargeVaultOptions {
  int schools = 12;
  int pupils = 2000;
  int interviews = 20000;
  int first_school_year = 2021;  // interviews from September of this year...
  int school_years = 5;          // ...over this many school years
  std::uint32_t seed = 20261216;
};

// Fills a vault database that already has its schema (init_schema and the
// migrations) with schools, pupils, plans, labels and interviews, in one
// transaction. Pupil 1 gets exactly 50 interviews. Throws vault::DbError.
void generate_large_vault(vault::Database& db, const LargeVaultOptions& options = {});

}  // namespace qs::bench

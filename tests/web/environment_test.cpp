/*
 * Checks that load_env_file copies a dotenv-style file into the process environment. Comments,
 * blank lines, an export prefix and single or double quotes are handled, and lines without a name
 * or an equals sign are skipped. A variable already set keeps its value, and a missing file raises
 * nothing.
 */
#include "web/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"

namespace qs::web {
namespace {

TEST(EnvironmentFile, AddsVariablesWithoutOverridingSetOnes) {
  test::TempDir dir;
  const auto path = dir.path() / ".env";
  std::ofstream(path) << "# réglages\n\nQS_ESSAI_A=valeur a\nexport QS_ESSAI_B=\"entre guillemets\"\n"
                         "QS_ESSAI_DEJA=remplacée\nQS_ESSAI_C='simples'\nligne sans égal\n=sans nom\n";
  // Set beforehand so the file's line for it must not replace it; the other three are cleared so
  // they can only come from the file.
  setenv("QS_ESSAI_DEJA", "d'origine", 1);
  unsetenv("QS_ESSAI_A");
  unsetenv("QS_ESSAI_B");
  unsetenv("QS_ESSAI_C");
  load_env_file(path);
  EXPECT_STREQ(std::getenv("QS_ESSAI_A"), "valeur a");
  EXPECT_STREQ(std::getenv("QS_ESSAI_B"), "entre guillemets");
  EXPECT_STREQ(std::getenv("QS_ESSAI_C"), "simples");
  EXPECT_STREQ(std::getenv("QS_ESSAI_DEJA"), "d'origine");
  EXPECT_NO_THROW(load_env_file(dir.path() / "absent.env"));
}

}  // namespace
}  // namespace qs::web

/*
 * Checks the folder-name sanitisers against typed names. Accents fold to ASCII, white space and
 * path separators become single underscores, traversal dots and non-Latin scripts drop out, and an
 * fi ligature or full-width letters become plain letters. sanitize_vault_dir gives empty text when
 * only underscores remain, and is_valid_vault_name rejects spaces, accents and empty names.
 */
#include "text/filename.h"

#include <gtest/gtest.h>

namespace qs::text {
namespace {

TEST(FileNameSanitiser, TurnsTypedNamesIntoSafeFolderNames) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Éva Marie_Noël", "Eva_Marie_Noel"},
      {"Jo_O'Hara", "Jo_OHara"},
      {"Мария_Иванова", ""},
      {"李_王", ""},
      {"Mon coffre.QUILL", "Mon_coffre.QUILL"},
      {"  espaces   multiples\tet\nlignes ", "espaces_multiples_et_lignes"},
      {"../../etc/passwd", "etc_passwd"},
      {"..\\..\\x", "x"},
      {"._caché_.", "cache"},
      {"ﬁchier œuvre", "fichier_uvre"},
      {"Ａｌｉｃｅ", "Alice"},
      {"a/b c", "a_b_c"},
      {"x.quill", "x.quill"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(secure_filename(c.in), c.out) << c.in;
}

TEST(FileNameSanitiser, VaultFolderNamesFallBackToEmpty) {
  EXPECT_EQ(sanitize_vault_dir("Éva Marie_Noël"), "Eva_Marie_Noel");
  EXPECT_EQ(sanitize_vault_dir("Мария_Иванова"), "");
  EXPECT_EQ(sanitize_vault_dir("___"), "");
  EXPECT_TRUE(is_valid_vault_name("A-b_c.d9"));
  EXPECT_FALSE(is_valid_vault_name("a b"));
  EXPECT_FALSE(is_valid_vault_name(""));
  EXPECT_FALSE(is_valid_vault_name("é"));
}

}  // namespace
}  // namespace qs::text

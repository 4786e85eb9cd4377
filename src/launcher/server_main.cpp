// quillstone-server: the application without its window.
#include <cstdio>
#include <iostream>

#include "vault/store.h"

int main() {
  using namespace qs::vault;
  ensure_vaults_dir();
  std::cout << "Dossier des données persistantes :\n" << vaults_dir().string() << std::endl;
  const auto vaults = list_vaults();
  std::cout << vaults.size() << " coffre(s) trouvé(s)." << std::endl;
  return 0;
}

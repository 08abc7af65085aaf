// Writes the seed inputs that a seed tool made into a fuzz target's corpus directory, one file a
// seed under its name. Used by the programs that regenerate committed seed corpora.
#ifndef TESTING_FUZZ_SEED_FILES_H_
#define TESTING_FUZZ_SEED_FILES_H_

#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace testing_fuzz {

// Writes each (name, bytes) pair to `directory`/name. Returns false, after saying which file on
// standard error, when a file cannot be written.
inline bool WriteSeedFiles(const std::string& directory,
                           const std::vector<std::pair<std::string, std::string>>& seeds) {
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(directory + "/" + name, std::ios::binary);
    out << bytes;
    if (!out) {
      std::cerr << "cannot write " << name << "\n";
      return false;
    }
  }
  return true;
}

}  // namespace testing_fuzz

#endif  // TESTING_FUZZ_SEED_FILES_H_

// Process start-up on demand. Transliteration reads its configuration and rule files from the
// "/memfile" store, which exists only once InitVorpex has run the module initialisers. Hosts may or
// may not run InitVorpex themselves; code that touches "/memfile" calls PortableInitVorpex first.
//
//   nlp_plenk::utils::PortableInitVorpex();
//   RETURN_IF_ERROR(file::GetBinaryProto(kPath, &config, file::Defaults()));
#ifndef NLP_PLENK_TRANSLIT_API_PORTABLE_INIT_VORPEX_H_
#define NLP_PLENK_TRANSLIT_API_PORTABLE_INIT_VORPEX_H_

#include <atomic>

namespace nlp_plenk {
namespace utils {

// Set by the module initialiser "CheckVorpexInitDone" when InitVorpex runs, whoever calls it.
extern std::atomic<bool> kInitVorpexDone;

// Runs InitVorpex (program name "util_cc", no flags) unless it has run. Concurrent first calls
// are safe: one of them starts the process and the others wait for it.
void PortableInitVorpex();

}  // namespace utils
}  // namespace nlp_plenk

#endif  // NLP_PLENK_TRANSLIT_API_PORTABLE_INIT_VORPEX_H_

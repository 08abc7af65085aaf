// The particles and endings that the Korean postprocessor attaches to the word before them.
#ifndef NLP_POSTPROC_LEGACY_KOREAN_PARTICLES_H_
#define NLP_POSTPROC_LEGACY_KOREAN_PARTICLES_H_

namespace nlp {
namespace legacy_postproc {

// One entry per line; the text begins and ends with a line feed, so splitting it at line feeds
// (empty pieces kept) also yields the empty string. 690 entries, 6,256 bytes.
extern const char kKoreanParticles[];

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_KOREAN_PARTICLES_H_

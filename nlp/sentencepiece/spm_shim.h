/* The C interface of the SentencePiece shim, a small shared library that links the system's
 * SentencePiece library and is loaded with dlopen (see sentencepiece_processor.h for why). All
 * buffers belong to the caller. Errors are written, NUL-terminated and cut to fit, into `error`.
 */
#ifndef NLP_SENTENCEPIECE_SPM_SHIM_H_
#define NLP_SENTENCEPIECE_SPM_SHIM_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NvoSpmProcessor NvoSpmProcessor;

/* A processor loaded from a model file, or from the bytes of a serialized model; null on
 * failure. */
NvoSpmProcessor* nvo_spm_load_file(const char* path, char* error, size_t error_size);
NvoSpmProcessor* nvo_spm_load_bytes(const char* data, size_t size, char* error,
                                    size_t error_size);
void nvo_spm_free(NvoSpmProcessor* processor);

/* Encodes `text` (best segmentation when `sample` is 0, else sampled with `nbest_size` and
 * `alpha`) into `out`: per piece, its begin and end byte offsets in `text` and its byte length,
 * each a little-endian uint32, then the piece's bytes. Returns 0 and sets `*used`; 1 when `out`
 * is too small, with `*used` set to the size needed; -1 on an encoder error. */
int nvo_spm_encode(const NvoSpmProcessor* processor, const char* text, size_t text_size,
                   int sample, int nbest_size, float alpha, char* out, size_t out_size,
                   size_t* used, char* error, size_t error_size);

#ifdef __cplusplus
}
#endif

#endif /* NLP_SENTENCEPIECE_SPM_SHIM_H_ */

/* The C interface of the SentencePiece shim, a small shared library that links the system's
 * SentencePiece library and is loaded with dlopen (see sentencepiece_processor.h for why). All
 * buffers belong to the caller.
 *
 * Errors: a failing call sets `*code` to SentencePiece's status code (numbered as absl's) and
 * writes its message, NUL-terminated and cut to fit, into `error`.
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
NvoSpmProcessor* nvo_spm_load_file(const char* path, int* code, char* error, size_t error_size);
NvoSpmProcessor* nvo_spm_load_bytes(const char* data, size_t size, int* code, char* error,
                                    size_t error_size);
void nvo_spm_free(NvoSpmProcessor* processor);

/* Sets the encoder's extra options (such as "eos" or "bos:eos"). Returns 0, or -1 on error. */
int nvo_spm_set_encode_extra_options(NvoSpmProcessor* processor, const char* options, int* code,
                                     char* error, size_t error_size);

/* Encodes `text` (best segmentation when `sample` is 0, else sampled with `nbest_size` and
 * `alpha`) into `out`: per piece, its begin and end byte offsets in `text`, its id, its byte
 * length and its surface's byte length, each a little-endian uint32, then the piece's bytes and
 * the surface's bytes. Returns 0 and sets `*used`; 1 when `out` is too small, with `*used` set to
 * the size needed; -1 on an encoder error. */
int nvo_spm_encode(const NvoSpmProcessor* processor, const char* text, size_t text_size,
                   int sample, int nbest_size, float alpha, char* out, size_t out_size,
                   size_t* used, int* code, char* error, size_t error_size);

/* Decodes `ids` into `out`: per decoded piece, its id and its surface's byte length, each a
 * little-endian uint32, then the surface's bytes. Returns as nvo_spm_encode does. An id outside
 * the vocabulary is an OUT_OF_RANGE error. */
int nvo_spm_decode_ids(const NvoSpmProcessor* processor, const int32_t* ids, size_t id_count,
                       char* out, size_t out_size, size_t* used, int* code, char* error,
                       size_t error_size);

/* The vocabulary size, the end-of-sentence id (-1 when the model has none) and whether `id` is
 * the unknown piece's id. */
int nvo_spm_piece_size(const NvoSpmProcessor* processor);
int nvo_spm_eos_id(const NvoSpmProcessor* processor);
int nvo_spm_is_unknown(const NvoSpmProcessor* processor, int id);

#ifdef __cplusplus
}
#endif

#endif /* NLP_SENTENCEPIECE_SPM_SHIM_H_ */

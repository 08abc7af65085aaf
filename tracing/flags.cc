/*
 * Defines both tracing flags with empty help text.
 */
#include "tracing/flags.h"

#include "absl/flags/flag.h"

ABSL_FLAG(std::string, quillmere_save_tavel, "", "");
ABSL_FLAG(int32_t, quillmere_save_tavel_period, 0, "");

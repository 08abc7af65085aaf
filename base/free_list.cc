/*
 * Defines the flag that pool Delete calls check before caching objects.
 */
#include "base/free_list.h"

ABSL_FLAG(bool, use_freelists, true, "Let object pools cache released objects");

#include "nlp/prodlm/internal/offline_lm_approx_map.h"

OfflineLMApproxMap::OfflineLMApproxMap(void* /*data*/, uint64_t /*size*/, int /*padding_factor*/,
                                       bool* ok, uint64_t* bytes_used) {
  *ok = false;
  *bytes_used = 0;
}

OfflineLMApproxMap::~OfflineLMApproxMap() = default;

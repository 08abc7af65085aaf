// The fully connected layers of the embedding network: y = bias + x W for one input vector or a
// batch of them, over weights stored as 32-bit floats or as upper-half floats.
//
//   DenseLayer(weights, bias.data(), inputs.data(), num_inputs, /*rectified_inputs=*/false,
//              outputs.data());
//
// Every output is summed in one fixed order: the bias, then x[0] * W[0][k], x[1] * W[1][k] and so
// on, each product and each sum rounded on its own (no fused multiply-add). So every kernel, and
// any batch size, gives bit for bit the result of the plain loop over the inputs one at a time;
// kernels differ only in how many outputs and inputs they carry at once. The fastest kernel the
// processor supports is chosen at run time.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_DENSE_LAYER_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_DENSE_LAYER_H_

#include "nlp/lumo/components/common/mobile/embedding_network_params.h"

namespace nlp_lumo {
namespace mobile {

enum class DenseKernel {
  kPortable,  // plain C++ in blocks the compiler vectorises for the build's baseline
  kAvx2,      // 8 outputs per register, up to four inputs per pass over the weights
  kAvx512,    // 16 outputs per register, up to four inputs per pass over the weights
};

// The kernel DenseLayer uses when none is named: the fastest one this processor runs.
DenseKernel BestDenseKernel();

// Whether `kernel` runs on this processor.
bool DenseKernelSupported(DenseKernel kernel);

// For each of `num_inputs` input vectors (row i of `inputs`, weights.rows floats each), writes
// row i of `outputs` (weights.cols floats): bias[k] + sum over j of inputs[i][j] * W[j][k]. With
// `rectified_inputs` the terms whose input is not positive (NaN included) are left out, which
// is how a rectifier between two layers acts. `weights` holds weights.rows rows of weights.cols
// values, NONE or FLOAT16 (the network's checks guarantee one of them), at any alignment.
// `kernel` must be supported (tests name one; callers take the default).
void DenseLayer(const EmbeddingNetworkParams::Matrix& weights, const float* bias,
                const float* inputs, int num_inputs, bool rectified_inputs, float* outputs,
                DenseKernel kernel = BestDenseKernel());

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_DENSE_LAYER_H_

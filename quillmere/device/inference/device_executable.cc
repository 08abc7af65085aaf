/*
 * Checks an executable table from a pipeline file, then builds a `DeviceExecutable`'s variants
 * from it. `ValidateExecutableDef` walks the target, the variants and each variant's input and
 * output edges. It stops at the first fault with an INVALID_ARGUMENT whose text, built by `Where`,
 * names the executable, variant and edge. The constructor reruns the check fatally, so its later
 * reads of variants, inputs, outputs and attr need no null tests. The destructor drops the
 * variants, which point into the file, before releasing the file.
 */
#include "quillmere/device/inference/device_executable.h"

#include <cmath>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/shape.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

// Flatbuffer strings may be absent, which gives an empty string; the copy uses `size()`, so
// embedded zero bytes are kept.
std::string Text(const flatbuffers::String* text) {
  return text == nullptr ? std::string() : std::string(text->c_str(), text->size());
}

// "Executable '<name>' variant <v> <input|output> <e> '<edge name>'" without the edge part when
// `edge_kind` is null, and without the variant part when `variant` is negative.
std::string Where(const ExecutableDef& def, int variant, const char* edge_kind = nullptr,
                  int edge = 0, const ExecutableEdgeDef* edge_def = nullptr) {
  std::string where = absl::StrCat("Executable '", Text(def.name()), "'");
  // Executable-level checks pass -1, so their message stops after the name, e.g. "Executable
  // 'conv' has no target".
  if (variant >= 0) absl::StrAppend(&where, " variant ", variant);
  if (edge_kind != nullptr) {
    // `edge_def` must be non-null whenever `edge_kind` is given; every call in `ValidateEdges`
    // passes both.
    absl::StrAppend(&where, " ", edge_kind, " ", edge, " '", Text(edge_def->name()), "'");
  }
  return where;
}

absl::Status ValidateEdges(const ExecutableDef& def, int variant, const char* edge_kind,
                           const flatbuffers::Vector<flatbuffers::Offset<ExecutableEdgeDef>>& edges) {
  for (flatbuffers::uoffset_t i = 0; i < edges.size(); ++i) {
    const ExecutableEdgeDef* edge = edges.Get(i);
    const TensorAttrDef* attr = edge->attr();
    // Every later step reads `attr`, and the `Variant` constructor builds a `TensorAttr` from it,
    // so this test must come first.
    if (attr == nullptr) {
      return util::InvalidArgumentErrorBuilder()
             << Where(def, variant, edge_kind, i, edge) << " has no tensor attributes";
    }
    // The stored integer is cast before checking, so `IsValidDataType` alone decides which values
    // pass; a rejected value is printed as its number.
    const DataType type = static_cast<DataType>(attr->data_type());
    if (!IsValidDataType(type)) {
      return util::InvalidArgumentErrorBuilder()
             << Where(def, variant, edge_kind, i, edge) << " has unsupported data type "
             << static_cast<int>(attr->data_type());
    }
    // A scale of NaN equals nothing, not even itself, and an infinite or negative one maps no
    // range; 0 means the edge is not quantized.
    if (attr->quantization() != nullptr) {
      const float scale = attr->quantization()->scale();
      // Example: 0.5 and 0 pass, while -0.25 and +inf fail; NaN is caught by `isfinite`, not by
      // the comparison.
      if (!std::isfinite(scale) || scale < 0) {
        return util::InvalidArgumentErrorBuilder()
               << Where(def, variant, edge_kind, i, edge) << " has quantization scale " << scale;
      }
    }
    // A missing shape is allowed and skips the rank and dimension checks.
    if (attr->shape() == nullptr) continue;
    // The cast brings `kMaxRank` to the unsigned type of `size()`; a rank equal to `kMaxRank`
    // passes.
    if (attr->shape()->size() > static_cast<flatbuffers::uoffset_t>(Shape::kMaxRank)) {
      return util::InvalidArgumentErrorBuilder()
             << Where(def, variant, edge_kind, i, edge) << " has rank " << attr->shape()->size()
             << " above the maximum of " << Shape::kMaxRank;
    }
    for (int32_t dim : *attr->shape()) {
      // -1 is the smallest dimension accepted, and zero passes: {-1, 3} passes, while {2, -2}
      // fails on -2.
      if (dim < -1) {
        return util::InvalidArgumentErrorBuilder()
               << Where(def, variant, edge_kind, i, edge) << " has dimension " << dim
               << " below -1";
      }
    }
  }
  return absl::OkStatus();
}

}  // namespace

absl::Status ValidateExecutableDef(const ExecutableDef& def) {
  // Checked first because `TargetOf` reads the target straight after validation.
  if (def.target() == nullptr) {
    return util::InvalidArgumentErrorBuilder() << Where(def, -1) << " has no target";
  }
  // A missing vector fails, but an empty one passes and gives an executable with no variants.
  if (def.variants() == nullptr) {
    return util::InvalidArgumentErrorBuilder() << Where(def, -1) << " has no variants";
  }
  for (flatbuffers::uoffset_t v = 0; v < def.variants()->size(); ++v) {
    const ExecutableVariantDef* variant = def.variants()->Get(v);
    if (variant->inputs() == nullptr) {
      return util::InvalidArgumentErrorBuilder() << Where(def, v) << " has no inputs";
    }
    if (variant->outputs() == nullptr) {
      return util::InvalidArgumentErrorBuilder() << Where(def, v) << " has no outputs";
    }
    // A stride of 0 fails here; unlike the checks above, this one tests a value rather than a
    // field's presence.
    if (variant->dispatch_stride() < 1) {
      return util::InvalidArgumentErrorBuilder()
             << Where(def, v) << " has dispatch stride " << variant->dispatch_stride()
             << " below 1";
    }
    // Inputs are fully checked before outputs, so an executable with faults in both reports the
    // input fault.
    RETURN_IF_ERROR(ValidateEdges(def, v, "input", *variant->inputs()));
    RETURN_IF_ERROR(ValidateEdges(def, v, "output", *variant->outputs()));
  }
  return absl::OkStatus();
}

DeviceExecutable::Variant::Variant(const ExecutableVariantDef* def) : def_(def) {
  // Each `TensorAttr` is built from an edge's `attr` in order, so index i of `inputs()` matches
  // edge i of the definition.
  inputs_.reserve(def->inputs()->size());
  for (const ExecutableEdgeDef* edge : *def->inputs()) inputs_.emplace_back(edge->attr());
  outputs_.reserve(def->outputs()->size());
  for (const ExecutableEdgeDef* edge : *def->outputs()) outputs_.emplace_back(edge->attr());
}

namespace {

Target TargetOf(const ExecutableDef* def) {
  // A definition that fails kills the process rather than yielding an executable, and a failing
  // `Target::FromDef` is fatal in the same way.
  CHECK_OK(ValidateExecutableDef(*def));
  absl::StatusOr<Target> target = Target::FromDef(def->target());
  CHECK_OK(target.status());
  return *std::move(target);
}

}  // namespace

// Members initialise in declaration order, so `target_` reads the `file` parameter before `file_`
// moves it, and `def_` reads `file_` afterwards. Reordering these members in the class would leave
// `target_` reading a null pointer.
DeviceExecutable::DeviceExecutable(DeviceDriver* driver, std::unique_ptr<File> file)
    : driver_(driver),
      target_(TargetOf(file->root())),
      file_(std::move(file)),
      def_(file_->root()) {
  variants_.reserve(def_->variants()->size());
  // Each variant keeps raw pointers into the buffer owned by `file_`.
  for (const ExecutableVariantDef* variant : *def_->variants()) variants_.emplace_back(variant);
}

DeviceExecutable::~DeviceExecutable() {
  // Variants point into the file: they go first.
  variants_.clear();
  file_.reset();
}

}  // namespace inference
}  // namespace device
}  // namespace quillmere

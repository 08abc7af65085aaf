// Options an application applies to a built interpreter (Interpreter::ApplyOptions).

#ifndef TENSORFLOW_LITE_INTERPRETER_OPTIONS_H_
#define TENSORFLOW_LITE_INTERPRETER_OPTIONS_H_

namespace tflite {

class InterpreterOptions {
 public:
  // When on, Invoke frees each dynamic tensor's heap block right after the last node that reads
  // it, unless the tensor is an output of the graph. Off by default.
  void SetEnsureDynamicTensorsAreReleased(bool value = true) {
    ensure_dynamic_tensors_are_released_ = value;
  }
  bool GetEnsureDynamicTensorsAreReleased() const { return ensure_dynamic_tensors_are_released_; }

 private:
  bool ensure_dynamic_tensors_are_released_ = false;
};

}  // namespace tflite

#endif  // TENSORFLOW_LITE_INTERPRETER_OPTIONS_H_

// The kernel interface: tensors, nodes, the context a kernel talks to, and the registration
// record through which a kernel is found. A kernel is four callbacks (init, free, prepare,
// invoke); the interpreter calls prepare for every node in order when tensors are allocated, and
// invoke for every node in order on each run. Kernels report errors through the context and
// answer with kTfLiteError; the check macros below do both at once.
//
// Member order and enum values follow the published C interface. Arrays (TfLiteIntArray,
// TfLiteFloatArray) are single heap blocks made by the *Create functions and released by the
// matching *Free functions.

#ifndef TENSORFLOW_LITE_C_COMMON_H_
#define TENSORFLOW_LITE_C_COMMON_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "tensorflow/lite/c/c_api_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A length followed by that many ints, in one block.
typedef struct TfLiteIntArray {
  int size;
  int data[];
} TfLiteIntArray;

// Bytes needed for an array of `size` ints.
size_t TfLiteIntArrayGetSizeInBytes(int size);
// A new array of `size` uninitialised entries; null when `size` is negative or memory runs out.
TfLiteIntArray* TfLiteIntArrayCreate(int size);
// A copy of `src`; null for a null `src`.
TfLiteIntArray* TfLiteIntArrayCopy(const TfLiteIntArray* src);
void TfLiteIntArrayFree(TfLiteIntArray* a);
// True when both arrays hold the same values (two nulls are equal).
int TfLiteIntArrayEqual(const TfLiteIntArray* a, const TfLiteIntArray* b);
int TfLiteIntArrayEqualsArray(const TfLiteIntArray* a, int b_size, const int b_data[]);

typedef struct TfLiteFloatArray {
  int size;
  float data[];
} TfLiteFloatArray;

TfLiteFloatArray* TfLiteFloatArrayCreate(int size);
void TfLiteFloatArrayFree(TfLiteFloatArray* a);

typedef struct TfLiteFloat16 {
  uint16_t data;
} TfLiteFloat16;

// The element type's name, "FLOAT32" for kTfLiteFloat32 and so on; "Unknown type" otherwise.
const char* TfLiteTypeGetName(TfLiteType type);

// Bytes of one element; 0 for types without a fixed size (strings, resources, variants, INT4).
size_t TfLiteTypeGetSize(TfLiteType type);

// Where a tensor's bytes live and who owns them.
typedef enum TfLiteAllocationType {
  kTfLiteMemNone = 0,
  kTfLiteMmapRo,             // read-only, inside the model or lent by the caller
  kTfLiteArenaRw,            // in the interpreter's arena, laid out by AllocateTensors
  kTfLiteArenaRwPersistent,  // in the arena, kept across invocations
  kTfLiteDynamic,            // heap block owned by the tensor, resized during invocation
  kTfLitePersistentRo,       // computed once during prepare, then read-only
  kTfLiteCustom,             // supplied by the caller; never freed or reallocated here
  kTfLiteVariantObject,
} TfLiteAllocationType;

typedef enum TfLiteQuantizationType {
  kTfLiteNoQuantization = 0,
  kTfLiteAffineQuantization = 1,
} TfLiteQuantizationType;

// Per-tensor or per-channel affine quantization along `quantized_dimension`.
typedef struct TfLiteAffineQuantization {
  TfLiteFloatArray* scale;
  TfLiteIntArray* zero_point;
  int32_t quantized_dimension;
} TfLiteAffineQuantization;

typedef struct TfLiteQuantization {
  TfLiteQuantizationType type;
  void* params;  // a TfLiteAffineQuantization for kTfLiteAffineQuantization, owned
} TfLiteQuantization;

typedef union TfLitePtrUnion {
  int32_t* i32;
  uint32_t* u32;
  int64_t* i64;
  uint64_t* u64;
  float* f;
  TfLiteFloat16* f16;
  double* f64;
  char* raw;
  const char* raw_const;
  uint8_t* uint8;
  bool* b;
  int16_t* i16;
  uint16_t* ui16;
  int8_t* int8;
  void* data;
} TfLitePtrUnion;

typedef struct TfLiteTensor {
  TfLiteType type;
  TfLitePtrUnion data;
  TfLiteIntArray* dims;  // owned; never null once the tensor is set up
  TfLiteQuantizationParams params;
  TfLiteAllocationType allocation_type;
  size_t bytes;
  const void* allocation;
  const char* name;  // points into the model; may be null
  bool is_variable;
  TfLiteQuantization quantization;
  const TfLiteIntArray* dims_signature;  // owned; -1 marks a dimension unknown at conversion
} TfLiteTensor;

// Releases the tensor's bytes when the tensor owns them (dynamic and persistent read-only
// tensors) and clears the data pointer in every case. Arena, read-only and caller-supplied bytes
// are never freed here.
void TfLiteTensorDataFree(TfLiteTensor* t);
// Releases the tensor's owned bytes, dimensions and quantization parameters.
void TfLiteTensorFree(TfLiteTensor* t);
void TfLiteQuantizationFree(TfLiteQuantization* quantization);
// Grows or shrinks the heap block of a dynamic tensor; other tensors are left alone.
TfLiteStatus TfLiteTensorRealloc(size_t num_bytes, TfLiteTensor* tensor);

typedef struct TfLiteNode {
  TfLiteIntArray* inputs;         // tensor indices; -1 marks an omitted optional input
  TfLiteIntArray* outputs;
  TfLiteIntArray* intermediates;
  TfLiteIntArray* temporaries;    // tensors the kernel added for its own use
  void* user_data;                // what the kernel's init returned
  void* builtin_data;             // parsed options of a builtin operator, owned by the interpreter
  const void* custom_initial_data;  // custom options bytes of a custom operator
  int custom_initial_data_size;
} TfLiteNode;

typedef enum TfLiteExternalContextType {
  kTfLiteEigenContext = 0,
  kTfLiteGemmLowpContext = 1,
  kTfLiteEdgeTpuContext = 2,
  kTfLiteCpuBackendContext = 3,
  kTfLiteMaxExternalContexts = 4
} TfLiteExternalContextType;

struct TfLiteContext;

// Shared state (thread pools, caches) that the application lends to an interpreter.
typedef struct TfLiteExternalContext {
  TfLiteExternalContextType type;
  TfLiteStatus (*Refresh)(struct TfLiteContext* context);
} TfLiteExternalContext;

struct TfLiteRegistration;

typedef struct TfLiteContext {
  size_t tensors_size;
  TfLiteTensor* tensors;  // may move when tensors are added
  void* impl_;            // the interpreter's own state

  // Gives `tensor` the dimensions `new_size` (taking ownership of it) and resizes its storage:
  // arena tensors are laid out again after preparation, dynamic tensors are reallocated at once,
  // caller-supplied tensors may only keep or shrink their byte size.
  TfLiteStatus (*ResizeTensor)(struct TfLiteContext*, TfLiteTensor* tensor,
                               TfLiteIntArray* new_size);
  // printf-style message to the interpreter's error reporter.
  void (*ReportError)(struct TfLiteContext*, const char* msg, ...);
  // Appends `tensors_to_add` empty tensors; the first new index goes to `first_new_tensor_index`.
  TfLiteStatus (*AddTensors)(struct TfLiteContext*, int tensors_to_add,
                             int* first_new_tensor_index);
  TfLiteStatus (*GetNodeAndRegistration)(struct TfLiteContext*, int node_index,
                                         TfLiteNode** node,
                                         struct TfLiteRegistration** registration);
  int recommended_num_threads;
  TfLiteExternalContext* (*GetExternalContext)(struct TfLiteContext*, TfLiteExternalContextType);
  void (*SetExternalContext)(struct TfLiteContext*, TfLiteExternalContextType,
                             TfLiteExternalContext*);
  void* profiler;  // a tflite::Profiler, or null
} TfLiteContext;

// Opaque types of the newer registration members; this runtime never sets them.
typedef struct TfLiteOperator TfLiteOperator;
struct TfLiteAsyncKernel;

typedef struct TfLiteRegistration {
  // Called once per node when the interpreter is built. `buffer` is the custom options bytes of a
  // custom operator (length bytes), or the parsed builtin options (length 0). Returns user_data.
  void* (*init)(TfLiteContext* context, const char* buffer, size_t length);
  // Releases what init returned.
  void (*free)(TfLiteContext* context, void* buffer);
  // Checks the node's tensors and resizes its outputs; called by AllocateTensors.
  TfLiteStatus (*prepare)(TfLiteContext* context, TfLiteNode* node);
  // Computes the outputs; called by Invoke.
  TfLiteStatus (*invoke)(TfLiteContext* context, TfLiteNode* node);
  const char* (*profiling_string)(const TfLiteContext* context, const TfLiteNode* node);
  int32_t builtin_code;     // a BuiltinOperator; 32 (CUSTOM) for custom operators
  const char* custom_name;  // set for custom operators
  int version;
  TfLiteOperator* registration_external;
  struct TfLiteAsyncKernel* (*async_kernel)(TfLiteContext* context, TfLiteNode* node);
  uint64_t inplace_operator;
} TfLiteRegistration;

#ifdef __cplusplus
}  // extern "C"
#endif

// Kernel checks: each reports "<file>:<line> ..." through the context and returns kTfLiteError
// from the calling function when the condition fails.
#define TF_LITE_KERNEL_LOG(context, ...)            \
  do {                                              \
    (context)->ReportError((context), __VA_ARGS__); \
  } while (false)

#define TF_LITE_ENSURE_MSG(context, value, msg)        \
  do {                                                 \
    if (!(value)) {                                    \
      TF_LITE_KERNEL_LOG((context), __FILE__ " " msg); \
      return kTfLiteError;                             \
    }                                                  \
  } while (false)

#define TF_LITE_ENSURE(context, a)                                      \
  do {                                                                  \
    if (!(a)) {                                                         \
      TF_LITE_KERNEL_LOG((context), "%s:%d %s was not true.", __FILE__, \
                         __LINE__, #a);                                 \
      return kTfLiteError;                                              \
    }                                                                   \
  } while (false)

#define TF_LITE_ENSURE_STATUS(a) \
  do {                           \
    const TfLiteStatus s = (a);  \
    if (s != kTfLiteOk) {        \
      return s;                  \
    }                            \
  } while (false)

#define TF_LITE_ENSURE_OK(context, status) TF_LITE_ENSURE_STATUS(status)

// The two values are printed with %d: use it for integral values.
#define TF_LITE_ENSURE_EQ(context, a, b)                                   \
  do {                                                                     \
    if ((a) != (b)) {                                                      \
      TF_LITE_KERNEL_LOG((context), "%s:%d %s != %s (%d != %d)", __FILE__, \
                         __LINE__, #a, #b, (int)(a), (int)(b));          \
      return kTfLiteError;                                                 \
    }                                                                      \
  } while (false)

#define TF_LITE_ENSURE_TYPES_EQ(context, a, b)                             \
  do {                                                                     \
    if ((a) != (b)) {                                                      \
      TF_LITE_KERNEL_LOG((context), "%s:%d %s != %s (%s != %s)", __FILE__, \
                         __LINE__, #a, #b, TfLiteTypeGetName(a),           \
                         TfLiteTypeGetName(b));                            \
      return kTfLiteError;                                                 \
    }                                                                      \
  } while (false)

#endif  // TENSORFLOW_LITE_C_COMMON_H_

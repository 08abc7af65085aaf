/*
 * Checks three things. The kernel check macros send the failing expression and its values through
 * the context's error hook. The int-array helpers create, copy and compare arrays correctly.
 * Freeing tensor data drops caller-owned bytes but releases runtime-owned ones. The first test
 * builds a one-node model through ModelWriter, so the report reaches the interpreter's
 * ErrorCollector. The second drives TF_LITE_ENSURE against a bare context whose ReportError is
 * RecordReport, which stores the text in last_report.
 */
#include "tensorflow/lite/c/common.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tensorflow/lite/kernels/kernel_util.h"
#include "tensorflow/lite/mutable_op_resolver.h"
#include "tensorflow/lite/testing/model_writer.h"
#include "tensorflow/lite/testing/test_interpreter.h"

namespace tflite {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Set by PrepareOneInput to the line of its TF_LITE_ENSURE_EQ, so the test can match ":<line>"
// without hard-coding a number.
int ensure_eq_line = 0;
std::string last_report;

// Formats into a 256-byte buffer, and vsnprintf cuts longer messages. Any suffix a test expects
// must fit in that buffer.
void RecordReport(TfLiteContext*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[256];
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  last_report = buffer;
}

TfLiteStatus PrepareOneInput(TfLiteContext* context, TfLiteNode* node) {
  // Must stay directly above the macro. A line inserted between them would shift the expected
  // ":<line>" suffix.
  ensure_eq_line = __LINE__ + 1;
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 1);
  return kTfLiteOk;
}

TEST(KernelChecksTest, EnsureEqReportsFileLineAndBothValues) {
  TfLiteRegistration custom = {};
  custom.prepare = PrepareOneInput;
  MutableOpResolver resolver;
  resolver.AddCustom("OneInput", &custom);
  testing::ModelWriter writer;
  int a = writer.AddTensor(TensorType_FLOAT32, {1}, "a");
  int b = writer.AddTensor(TensorType_FLOAT32, {1}, "b");
  // Gives two inputs to an operator whose prepare demands one, which produces the "(2 != 1)"
  // values.
  writer.AddCustomOperator("OneInput", {a, b}, {writer.AddTensor(TensorType_FLOAT32, {1}, "c")});
  testing::ErrorCollector errors;
  // Building still succeeds because the check runs only in prepare, which AllocateTensors reaches.
  auto built = testing::BuildTestInterpreter(writer.Finish(), resolver, &errors);
  ASSERT_EQ(built->build_status, kTfLiteOk) << errors.all();
  EXPECT_EQ(built->interpreter->AllocateTensors(), kTfLiteError);
  ASSERT_FALSE(errors.messages().empty());
  // The macro's own report comes first. The subgraph's "failed to prepare" line follows it, which
  // is why the test checks that line in all().
  const std::string& message = errors.messages().front();
  EXPECT_THAT(message, StartsWith(__FILE__));
  EXPECT_THAT(message, EndsWith(":" + std::to_string(ensure_eq_line) +
                                " NumInputs(node) != 1 (2 != 1)"));
  EXPECT_THAT(errors.all(), HasSubstr("Node number 0 (OneInput) failed to prepare."));
}

TEST(KernelChecksTest, EnsureReportsTheExpression) {
  TfLiteContext context = {};
  context.ReportError = RecordReport;
  auto check = [](TfLiteContext* context, int value) -> TfLiteStatus {
    TF_LITE_ENSURE(context, value > 0);
    return kTfLiteOk;
  };
  EXPECT_EQ(check(&context, 1), kTfLiteOk);
  // With 0, `value > 0` fails, so the lambda returns kTfLiteError after reporting through
  // RecordReport.
  EXPECT_EQ(check(&context, 0), kTfLiteError);
  EXPECT_THAT(last_report, EndsWith(" value > 0 was not true."));
}

TEST(IntArrayTest, CreateCopyCompare) {
  TfLiteIntArray* a = TfLiteIntArrayCreate(3);
  ASSERT_NE(a, nullptr);
  a->data[0] = 2;
  a->data[1] = 5;
  a->data[2] = 7;
  TfLiteIntArray* b = TfLiteIntArrayCopy(a);
  EXPECT_TRUE(TfLiteIntArrayEqual(a, b));
  b->data[2] = 8;
  EXPECT_FALSE(TfLiteIntArrayEqual(a, b));
  const int values[] = {2, 5, 7};
  EXPECT_TRUE(TfLiteIntArrayEqualsArray(a, 3, values));
  // A negative size gives null instead of an array.
  EXPECT_EQ(TfLiteIntArrayCreate(-1), nullptr);
  TfLiteIntArrayFree(a);
  TfLiteIntArrayFree(b);
}

TEST(TensorTest, DataFreeReleasesOnlyOwnedBytes) {
  float caller[2];
  TfLiteTensor custom = {};
  custom.allocation_type = kTfLiteCustom;
  custom.data.f = caller;
  TfLiteTensorDataFree(&custom);  // must not free the stack array
  // The pointer is cleared even though the bytes belonged to the caller.
  EXPECT_EQ(custom.data.raw, nullptr);
  TfLiteTensor dynamic = {};
  dynamic.allocation_type = kTfLiteDynamic;
  // A dynamic tensor gets a fresh 64-byte block, and its bytes field records the size.
  ASSERT_EQ(TfLiteTensorRealloc(64, &dynamic), kTfLiteOk);
  EXPECT_EQ(dynamic.bytes, 64u);
  TfLiteTensorDataFree(&dynamic);  // LeakSanitizer reports it otherwise
  EXPECT_EQ(dynamic.data.raw, nullptr);
}

}  // namespace
}  // namespace tflite

/*
 * Checks that MutableOpResolver matches kernels by code or name and by version. It fills in the
 * code, version and name on the stored copies and returns null for a null name. It also checks
 * that AddAll merges custom kernels into a builtin resolver.
 */
#include "tensorflow/lite/mutable_op_resolver.h"

#include "gtest/gtest.h"
#include "tensorflow/lite/kernels/register.h"

namespace tflite {
namespace {

TEST(MutableOpResolverTest, FindsByCodeOrNameAndVersion) {
  TfLiteRegistration kernel = {};
  MutableOpResolver resolver;
  resolver.AddBuiltin(BuiltinOperator_ADD, &kernel, 2, 3);
  resolver.AddCustom("RandomUniform", &kernel, 1);
  // Version 1 lies below the added range of 2 to 3, so no kernel is found.
  EXPECT_EQ(resolver.FindOp(BuiltinOperator_ADD, 1), nullptr);
  ASSERT_NE(resolver.FindOp(BuiltinOperator_ADD, 3), nullptr);
  EXPECT_EQ(resolver.FindOp(BuiltinOperator_ADD, 3)->version, 3);
  EXPECT_EQ(resolver.FindOp(BuiltinOperator_ADD, 3)->builtin_code, BuiltinOperator_ADD);
  const TfLiteRegistration* custom = resolver.FindOp("RandomUniform", 1);
  ASSERT_NE(custom, nullptr);
  EXPECT_STREQ(custom->custom_name, "RandomUniform");
  EXPECT_EQ(custom->builtin_code, BuiltinOperator_CUSTOM);
  EXPECT_EQ(resolver.FindOp("RandomUniform", 2), nullptr);
  // A null name finds nothing.
  EXPECT_EQ(resolver.FindOp(static_cast<const char*>(nullptr), 1), nullptr);

  ops::builtin::BuiltinOpResolverWithXNNPACK builtins(false);
  builtins.AddAll(resolver);
  EXPECT_NE(builtins.FindOp(BuiltinOperator_SOFTMAX, 1), nullptr);
  // The custom kernel added through AddAll keeps its name in the builtin resolver.
  EXPECT_STREQ(builtins.FindOp("RandomUniform", 1)->custom_name, "RandomUniform");
  EXPECT_EQ(builtins.FindOp(BuiltinOperator_WHILE, 1), nullptr);
}

}  // namespace
}  // namespace tflite

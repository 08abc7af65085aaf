// Fills a protocol-buffer message through reflection so that tests can show what `Clear` restores:
// every singular field gets a value other than its default and every repeated field (maps
// included) one element. Sub-messages are made present but left empty.
//
//   testing_util::ExpectDefaultsOnNewAndCleared<proto::DecoderSetting>(
//       [](const proto::DecoderSetting& setting) { EXPECT_EQ(setting.beam_width(), 77); });
#ifndef TESTING_PROTO_FILL_H_
#define TESTING_PROTO_FILL_H_

#include <cstdint>
#include <string>

#include "google/protobuf/descriptor.h"
#include "google/protobuf/message.h"
#include "gtest/gtest.h"

namespace testing_util {

namespace proto_fill_internal {

// A value of `field`'s enum other than its default, or the default when the enum has one value.
inline const google::protobuf::EnumValueDescriptor* OtherEnumValue(
    const google::protobuf::FieldDescriptor* field) {
  const google::protobuf::EnumDescriptor* type = field->enum_type();
  for (int i = 0; i < type->value_count(); ++i) {
    if (type->value(i)->number() != field->default_value_enum()->number()) return type->value(i);
  }
  return field->default_value_enum();
}

inline float OtherFloat(float value) { return value == 1.0f ? 2.0f : 1.0f; }

}  // namespace proto_fill_internal

// Sets every field of `message` as the file comment says.
inline void SetEveryField(google::protobuf::Message* message) {
  using google::protobuf::FieldDescriptor;
  namespace internal = proto_fill_internal;
  const google::protobuf::Descriptor* descriptor = message->GetDescriptor();
  const google::protobuf::Reflection* reflection = message->GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (field->is_repeated()) {
      switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: reflection->AddInt32(message, field, 1); break;
        case FieldDescriptor::CPPTYPE_INT64: reflection->AddInt64(message, field, 1); break;
        case FieldDescriptor::CPPTYPE_UINT32: reflection->AddUInt32(message, field, 1); break;
        case FieldDescriptor::CPPTYPE_UINT64: reflection->AddUInt64(message, field, 1); break;
        case FieldDescriptor::CPPTYPE_FLOAT: reflection->AddFloat(message, field, 1); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: reflection->AddDouble(message, field, 1); break;
        case FieldDescriptor::CPPTYPE_BOOL: reflection->AddBool(message, field, true); break;
        case FieldDescriptor::CPPTYPE_STRING: reflection->AddString(message, field, "x"); break;
        case FieldDescriptor::CPPTYPE_ENUM:
          reflection->AddEnum(message, field, field->enum_type()->value(0));
          break;
        case FieldDescriptor::CPPTYPE_MESSAGE: reflection->AddMessage(message, field); break;
      }
      continue;
    }
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        reflection->SetInt32(message, field, field->default_value_int32() ^ 1);
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        reflection->SetInt64(message, field, field->default_value_int64() ^ 1);
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        reflection->SetUInt32(message, field, field->default_value_uint32() ^ 1);
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        reflection->SetUInt64(message, field, field->default_value_uint64() ^ 1);
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        reflection->SetFloat(message, field, internal::OtherFloat(field->default_value_float()));
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        reflection->SetDouble(message, field,
                              internal::OtherFloat(static_cast<float>(field->default_value_double())));
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        reflection->SetBool(message, field, !field->default_value_bool());
        break;
      case FieldDescriptor::CPPTYPE_STRING:
        reflection->SetString(message, field, field->default_value_string() + "x");
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        reflection->SetEnum(message, field, internal::OtherEnumValue(field));
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE: reflection->MutableMessage(message, field); break;
    }
  }
}

// Runs `expect_defaults` on a new message of type `M` and on one whose every field was set and
// then cleared; both must also serialise to nothing (no field present, no unknown field).
template <typename M, typename Check>
void ExpectDefaultsOnNewAndCleared(Check expect_defaults) {
  SCOPED_TRACE(M::descriptor()->full_name());
  M fresh;
  {
    SCOPED_TRACE("new message");
    expect_defaults(static_cast<const M&>(fresh));
    EXPECT_EQ(fresh.SerializePartialAsString(), "");
  }
  M cleared;
  SetEveryField(&cleared);
  EXPECT_NE(cleared.SerializePartialAsString(), "");
  cleared.Clear();
  {
    SCOPED_TRACE("cleared message");
    expect_defaults(static_cast<const M&>(cleared));
    EXPECT_EQ(cleared.SerializePartialAsString(), "");
  }
}

}  // namespace testing_util

#endif  // TESTING_PROTO_FILL_H_

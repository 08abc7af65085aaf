// Converts any bytes in both directions: conversion of a non-empty text succeeds, keeps the byte
// length and gives structurally valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "i18n/cjk/c2c/c2c_converter.h"
#include "util/utf8/internal/unilib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const C2CConverter* const converter = new C2CConverter("C2CConverter021606");
  for (C2CDirection direction : {SC2TC, TC2SC}) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const bool ok = converter->ConvertString(&text, direction);
    CHECK_EQ(ok, size > 0);
    CHECK_EQ(text.size(), size);
    if (ok) CHECK(UniLib::IsStructurallyValid(text));
  }
  return 0;
}

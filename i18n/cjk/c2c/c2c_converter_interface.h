// The conversion engines behind C2CConverter (c2c_converter.h): Simplified/Traditional Chinese
// conversion of a byte buffer. Engines register a creator by name at load time; the facade
// creates its engine by that name.
#ifndef I18N_CJK_C2C_C2C_CONVERTER_INTERFACE_H_
#define I18N_CJK_C2C_C2C_CONVERTER_INTERFACE_H_

#include "util/registration/registerer.h"

enum C2CDirection : int {
  // Simplified to Traditional ("SC2TC").
  SC2TC = 1,
  // Traditional to Simplified ("TC2SC").
  TC2SC = 2,
};

class C2CConverterInterface {
 public:
  virtual ~C2CConverterInterface() = default;

  // Converts `src_len` bytes of `src` into `dst`. `*dst_len` is the capacity of `dst` on entry and
  // the number of bytes written on success. Thread-safe.
  virtual bool Convert(const char* src, int src_len, char* dst, int* dst_len,
                       C2CDirection direction) const = 0;
  // The same; `flag` is ignored.
  virtual bool Convert(const char* src, int src_len, char* dst, int* dst_len,
                       C2CDirection direction, bool flag) const {
    (void)flag;
    return Convert(src, src_len, dst, dst_len, direction);
  }
};

// Engines by name; a creator takes the argument after "+" in the engine name (or null).
struct C2CConverterInterfaceRegisterer
    : util_registration::FactoryRegisterer<C2CConverterInterface*, const char*> {
  static bool IsValidName(absl::string_view name) { return Contains(name); }
};

#endif  // I18N_CJK_C2C_C2C_CONVERTER_INTERFACE_H_

// Conversion of Chinese text between Simplified and Traditional script.
//
//   C2CConverter converter;                       // the engine the flag c2c_converter names
//   std::string text = "头发";
//   converter.ConvertString(&text, SC2TC);        // text == "頭髮"
//
// Only runs of Chinese letters reach the engine, so a two-character context never spans a space,
// a Latin letter or a punctuation mark. The output has the input's byte length; bytes that are not
// structurally valid UTF-8 come out as spaces. A converter is immutable after construction and may
// be used from any number of threads.
#ifndef I18N_CJK_C2C_C2C_CONVERTER_H_
#define I18N_CJK_C2C_C2C_CONVERTER_H_

#include <memory>
#include <string>

#include "absl/flags/declare.h"
#include "i18n/cjk/c2c/c2c_converter_interface.h"
#include "i18n/identifiers/languagecode.h"
#include "i18n/languages/internal/languages.h"

ABSL_DECLARE_FLAG(std::string, c2c_converter);

class C2CConverter {
 public:
  // The engine named by the flag c2c_converter. The flag is configuration from outside: a name
  // that does not designate a registered engine is logged at ERROR and leaves the converter
  // without an engine (ok() false; every conversion fails).
  C2CConverter();
  // The engine named "<engine>[+<argument>]" (six digits alone stand for a table version of the
  // unregistered "C2CConverterBTWrapper"). A null or unregistered name stops the process.
  explicit C2CConverter(const char* module_and_version);
  C2CConverter(const C2CConverter&) = delete;
  C2CConverter& operator=(const C2CConverter&) = delete;
  virtual ~C2CConverter();

  // Whether an engine was created.
  bool ok() const { return engine_ != nullptr; }

  // Converts `src_len` bytes into `dst`; `*dst_len` is the capacity on entry (at least
  // `src_len`) and the bytes written on success. False for an empty input, too small a buffer or
  // a converter without engine.
  virtual bool Convert(const char* src, int src_len, char* dst, int* dst_len,
                       C2CDirection direction) const;

  // Converts `*utf8str` in place; on failure (also for an empty string) it is left as it was.
  bool ConvertString(std::string* utf8str, C2CDirection direction) const;
  // `code` names the script the text is written in: Simplified Han converts to Traditional,
  // Traditional Han to Simplified; any other language returns true and changes nothing.
  bool ConvertString(std::string* utf8str, const i18n_identifiers::LanguageCode& code) const;
  // CHINESE converts to Traditional, CHINESE_T to Simplified; other languages return true.
  bool ConvertString(std::string* utf8str, i18n::languages::Language language) const;

 private:
  // Creates the engine named `module_and_version`; with `fatal` a bad name stops the process,
  // else it is logged and no engine is created.
  void Init(const char* module_and_version, bool fatal);

  std::unique_ptr<C2CConverterInterface> engine_;
};

#endif  // I18N_CJK_C2C_C2C_CONVERTER_H_

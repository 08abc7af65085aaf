// Scheme files of an input-engine model and their enrolment. A data scheme (proto::DataScheme)
// lists the model's data sets; a setting scheme (proto::SettingScheme) carries the settings of one
// engine id. These helpers read a scheme from a file or from bytes, decide its file format, and
// enrol it with the data manager or setting manager of an HmmEngineFactory, so that engines
// created later find their data and settings.
//
//   HmmEngineFactory factory;
//   EnrollDataSchemeFromFile("/m/data_scheme.jpg", AUTO_SCHEME_FILE, "/m", &factory);
//   EnrollSettingSchemeFromFile("/m/setting_scheme.jpg", AUTO_SCHEME_FILE, "ko-en", user,
//                               &factory);
//
// The format of a scheme is given, or decided by its file name: ".jpg" and ".bin" are binary
// protocol-buffer messages, ".txt" and ".textpb" text ones. Only the binary format is read.
//
// Scheme files come from model packages: every failure (an unknown format, a text scheme, bytes
// that do not parse, a missing engine id, a relative location that climbs out of its model
// directory, a location outside it) answers false with an ERROR line, and enrolments made
// before it stay in place.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SCHEME_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SCHEME_UTILS_H_

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"

namespace i18n_input {
namespace engine {
namespace hmm {

enum SchemeFileFormat {
  AUTO_SCHEME_FILE = 0,  // decided by the file name
  BINARY_SCHEME_FILE = 1,
  TEXTPB_SCHEME_FILE = 2,
};

// The format a word names: "binary" and "BINARY_SCHEME_FILE" are binary, "text" and
// "TEXTPB_SCHEME_FILE" text; "auto" and every other word (the comparison is case-sensitive)
// AUTO_SCHEME_FILE.
SchemeFileFormat SchemeFileFormatFromString(absl::string_view word);

// Parses `contents`, read from the file `file_name`, as a data scheme of `format` into `scheme`.
// False (logged) when the format cannot be decided from the name, is text, or the bytes do not
// parse.
bool GetDataScheme(absl::string_view file_name, absl::string_view contents, SchemeFileFormat format,
                   proto::DataScheme* scheme);

// Enrols the data scheme at `path` with the factory's data manager. When `base_directory` is not
// empty, relative item locations become absolute ones under it; a relative location with a ".."
// component is dropped (logged) and the call answers false. The model directory is
// `base_directory`, or the scheme file's directory when it is empty: an item whose file lies
// outside it (an absolute location elsewhere) is refused (logged) and the call answers false. A
// file that cannot be mapped is only a WARNING and reads as an empty scheme. False when the
// scheme is refused, as above, or the data manager refuses it.
bool EnrollDataSchemeFromFile(absl::string_view path, SchemeFileFormat format,
                              absl::string_view base_directory, HmmEngineFactory* factory);

// Enrols the setting scheme at `path` with the factory's setting manager under `engine_id`, or
// the scheme's own engine id when `engine_id` is empty, for `user_id`. False (logged) when the
// file cannot be mapped, the scheme is refused or carries no engine id where none is given.
bool EnrollSettingSchemeFromFile(absl::string_view path, SchemeFileFormat format,
                                 absl::string_view engine_id, absl::string_view user_id,
                                 HmmEngineFactory* factory);

// As EnrollSettingSchemeFromFile over `contents`; `file_name` serves to decide the format and in
// messages only.
bool EnrollSettingSchemeFromBuffer(absl::string_view file_name, absl::string_view contents,
                                   SchemeFileFormat format, absl::string_view engine_id,
                                   absl::string_view user_id, HmmEngineFactory* factory);

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_SCHEME_UTILS_H_

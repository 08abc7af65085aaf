// `SystemDictionaryCodecFactory`: the process-wide reading-keyed token codec.
//
// `GetCodec` returns the codec installed with `SetCodec`, or else a shared
// `InternalSystemDictionaryCodec` created on first use, which is from then on the installed codec.
//
// Thread-safety: `GetCodec` may be called from any number of threads at once, also for the first
// time; `SetCodec` belongs to start-up and must not race with `GetCodec`.
#ifndef I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_SYSTEM_DICTIONARY_CODEC_FACTORY_H_
#define I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_SYSTEM_DICTIONARY_CODEC_FACTORY_H_

#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec_interface.h"

namespace i18n_kestrin {
namespace dictionary {

class SystemDictionaryCodecFactory {
 public:
  SystemDictionaryCodecFactory() = delete;

  static const SystemDictionaryCodecInterface* GetCodec();
  // Installs `codec` (not owned; it must outlive every user). Null restores the shared default.
  static void SetCodec(const SystemDictionaryCodecInterface* codec);
};

}  // namespace dictionary
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_DICTIONARY_SYSTEM_DICTIONARY_CODEC_FACTORY_H_

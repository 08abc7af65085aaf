/*
 * Keeps the process-wide codec pointer in an atomic and falls back to a function-local static
 * created on first use. Concurrent first calls all store that same pointer, so they agree. After
 * `SetCodec(nullptr)`, the next `GetCodec` installs the same default again.
 */
#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec_factory.h"

#include <atomic>

#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec.h"

namespace i18n_kestrin {
namespace dictionary {
namespace {

std::atomic<const SystemDictionaryCodecInterface*> installed_codec{nullptr};

const SystemDictionaryCodecInterface* SharedDefaultCodec() {
  // Created exactly once, also under concurrent first calls; never destroyed.
  static const SystemDictionaryCodecInterface* const codec = new InternalSystemDictionaryCodec();
  return codec;
}

}  // namespace

const SystemDictionaryCodecInterface* SystemDictionaryCodecFactory::GetCodec() {
  const SystemDictionaryCodecInterface* codec = installed_codec.load(std::memory_order_acquire);
  if (codec != nullptr) return codec;
  codec = SharedDefaultCodec();
  installed_codec.store(codec, std::memory_order_release);
  return codec;
}

void SystemDictionaryCodecFactory::SetCodec(const SystemDictionaryCodecInterface* codec) {
  installed_codec.store(codec, std::memory_order_release);
}

}  // namespace dictionary
}  // namespace i18n_kestrin

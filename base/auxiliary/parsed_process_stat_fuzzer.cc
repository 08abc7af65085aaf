// Feeds arbitrary stat lines to the parser and asks for every field.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/auxiliary/parsed_process_stat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::ParsedProcessStat stat(std::string(reinterpret_cast<const char*>(data), size));
  stat.GetComm().IgnoreError();
  stat.GetState().IgnoreError();
  for (size_t i = 0; i < 54; ++i) {
    stat.GetSignedIntField(i).IgnoreError();
    stat.GetUnsignedIntField(i).IgnoreError();
  }
  return 0;
}

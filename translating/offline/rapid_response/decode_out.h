// One sentence as a first-generation neural decoder returns it: the target tokens and, per source
// token, its attention over them. The neural rapid-response rules rewrite it in place.
#ifndef TRANSLATING_OFFLINE_RAPID_RESPONSE_DECODE_OUT_H_
#define TRANSLATING_OFFLINE_RAPID_RESPONSE_DECODE_OUT_H_

#include <string>
#include <vector>

namespace translating {
namespace offline {

struct DecodeOut {
  std::vector<std::string> target_tokens;
  // One row per source token, each as long as `target_tokens`.
  std::vector<std::vector<float>> attention;
};

}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_RAPID_RESPONSE_DECODE_OUT_H_

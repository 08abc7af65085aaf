#include "util/task/code_option.h"

namespace util {
namespace error {

// Constructing the identifier registers the extension with the message library.
const CodeOptionExtension code_option(kCodeOptionFieldNumber, OK);

}  // namespace error
}  // namespace util

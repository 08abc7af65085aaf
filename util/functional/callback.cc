/*
 * Gives Closure's private virtual UnusedKeyMethod an empty body.
 */
#include "util/functional/callback.h"

void Closure::UnusedKeyMethod() {}

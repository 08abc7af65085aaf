#include "base/init_vorpex.h"

void CheckInitVorpexIsDone(const char* /*caller*/) {}

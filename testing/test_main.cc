// The main function of every test binary: GoogleTest first (it takes its own flags out of the
// arguments), then process start-up, so that tests run in a fully initialised process the way the
// library's code expects. Death-test children re-run it and start up as well.
//
// A test that needs a process before start-up sets NVO_TEST_SKIP_INIT_VORPEX (non-empty) in the
// environment of a "threadsafe" death-test child.
#include <stdlib.h>

#include "base/init_vorpex.h"
#include "gtest/gtest.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* skip = getenv("NVO_TEST_SKIP_INIT_VORPEX");
  if (skip == nullptr || skip[0] == '\0') InitVorpex(argv[0], &argc, &argv, /*remove_flags=*/true);
  return RUN_ALL_TESTS();
}

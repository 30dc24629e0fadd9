// The end-to-end tests' runner of build/setup (tests/e2e/SetupRun.cpp), compiled into this
// program as well, so that both drive the installer the same way.
#include "e2e/SetupRun.cpp"

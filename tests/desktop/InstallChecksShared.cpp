// The reliability trials' checks of what a run left on disk (tests/reliability/InstallChecks.cpp)
// and the runner they rest on, compiled into this program too: a run that ends because its
// display went away is judged as a killed run is.
#include "e2e/SetupRun.cpp"
#include "reliability/InstallChecks.cpp"

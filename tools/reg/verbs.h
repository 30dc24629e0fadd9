// The verbs of the reg tool; each takes the whole command line and returns the exit code.
#pragma once

namespace regtool {
int Query(int argc, char** argv);
int Add(int argc, char** argv);
int Delete(int argc, char** argv);
int Export(int argc, char** argv);
}  // namespace regtool

// The manifest: a text file that lists a payload's records in order, one a line.
//
//   # comment
//   dir  NAME                     a directory record
//   file NAME SOURCE              a file record with the bytes of SOURCE
//   synth NAME SIZE KIND [SEED]   a file record of generated content (zeros, text, random, mixed)
//   type N                        a bare record of another type (decimal or 0x hex)
//
// A token with spaces is written in double quotes; "" inside quotes is one quote. SOURCE is
// taken relative to the manifest's folder, or to the root folder when one is given, unless it
// is absolute.
#pragma once
#include <string>

#include "PayloadWriter.h"

namespace payload {

// Adds the manifest's records to writer. PayloadError "FILE:LINE: what" for a line that cannot
// be understood or a source that cannot be opened.
void LoadManifest(const std::string& path, const std::string& root, PayloadWriter& writer);
void ParseManifest(const std::string& text, const std::string& label, const std::string& sourceDir,
                   PayloadWriter& writer);

}  // namespace payload

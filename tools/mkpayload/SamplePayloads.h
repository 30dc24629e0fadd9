// A catalogue of ready-made payloads for tests elsewhere in the tree: the odd-but-valid ones
// (no records, bare types, long names, 65,535 records, a huge one) and deliberately broken
// ones (damaged streams, truncations, wrong totals). Each is built by name with MakeSample and
// written with WriteFile or WriteToMemory; `mkpayload sample NAME -o FILE` does the same.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "PayloadVerifier.h"
#include "PayloadWriter.h"

namespace payload {

struct SampleInfo {
    std::string name;
    std::string description;
    Problem expected;  // what verify reports for it (None for the valid ones)
};

struct SampleOptions {
    uint64_t size = 0;  // total uncompressed bytes for "huge" (0: 256 MiB); unused elsewhere
    uint64_t seed = 1;
};

const std::vector<SampleInfo>& SampleCatalogue();

// PayloadError for an unknown name.
PayloadWriter MakeSample(const std::string& name, const SampleOptions& options = {});

// The small valid payload that most samples start from: a directory record, four files of
// different kinds, a second directory record and one more file.
PayloadWriter MakeBasicPayload(bool checked = true, uint64_t seed = 1);

}  // namespace payload

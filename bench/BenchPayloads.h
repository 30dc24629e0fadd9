// The benchmark's payloads: a large one of files with mixed compressibility (and the same files
// repeated to a gigabyte), and payloads of many small files. Each is written to a payload file
// and wrapped in a resource file that the installer opens as a module.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct PayloadFile {
    std::string path;          // the raw payload (header and records)
    std::string modulePath;    // the same bytes as resource "InstallationData" of a data module
    uint64_t payloadBytes = 0; // size of the payload
    uint64_t contentBytes = 0; // sum of the uncompressed sizes
    uint32_t records = 0;
    uint32_t files = 0;
};

// About 170 MB of content (a payload of about 105 MB) in three folders: random data, text,
// tables, and blocks of all of these with zeros, compressed at level 9. copies > 1 repeats the
// same streams in that many literal folders (10 copies: a payload of about 1 GB).
PayloadFile WriteLargePayload(const std::string& dir, const std::string& name, double scale, int copies);
// recordCount records: four directory records and small text files spread over them.
PayloadFile WriteSmallFilesPayload(const std::string& dir, const std::string& name, uint32_t recordCount);

}  // namespace bench

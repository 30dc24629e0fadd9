// Helpers shared by the payload tests: the shipped payload's expected records, and file and
// inflate helpers. Payloads in memory are read through lvtest::MemoryPayloadStream.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PayloadFormat.h"
#include "PayloadVerifier.h"
#include "extract/MemoryPayloadStream.h"
#include "support/TestMachine.h"

namespace payloadtest {

struct ExpectedRecord {
    uint16_t type;
    const char* name;
    int32_t size;        // file records only: uncompressed
    int32_t compressed;  // and the length of the zlib stream
};

inline const std::vector<ExpectedRecord>& ShippedRecords() {
    static const std::vector<ExpectedRecord> records = {
        {1, "[InstallationDirectory]", 0, 0},
        {2, "lv.exe", 253440, 246648},
        {2, "lv.hlp", 64097, 50741},
        {2, "lv.cnt", 582, 292},
        {2, "quadrelle.lvt", 19456, 10781},
        {2, "file_id.diz", 387, 232},
        {2, "readme.txt", 8971, 3906},
        {2, "readme.rus", 4739, 2396},
        {2, "order.txt", 2611, 807},
        {2, "homepage.url", 66, 72},
        {1, "[Bitmaps]", 0, 0},
        {2, "Strawberry Fields.bmp", 30056, 12657},
        {2, "Thicket.bmp", 120056, 79708},
        {1, "[SystemDirectory]", 0, 0},
        {2, "opengl32.dll", 753808, 301378},
        {2, "glu32.dll", 141248, 64370},
        {1, "[WindowsDirectory]", 0, 0},
        {2, "lvuninst.exe", 29184, 26779},
    };
    return records;
}

constexpr int32_t kShippedTotal = 1428701;

inline std::string BuildPath(const std::string& name) { return std::string(LV_BUILD_DIR) + "/" + name; }
inline std::string ShippedPayload() { return lvtest::ReadFile(BuildPath("InstallationData.bin")); }

// Runs a program from the build folder; returns its exit status.
inline int RunTool(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr) {
    std::vector<std::string> full = argv;
    full[0] = BuildPath(full[0]);
    return lvtest::RunProgram(full, {}, out, err);
}

// The records of a payload as the verifier's walk sees them.
inline std::vector<payload::RecordInfo> Records(const std::string& bytes) {
    std::vector<payload::RecordInfo> out;
    payload::ScanPayload(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false,
                         [&](const payload::RecordInfo& r) { out.push_back(r); });
    return out;
}

// Inflates one file record's data field with zlib's own checks.
inline std::string Inflate(const std::string& bytes, const payload::RecordInfo& r) {
    std::string out(size_t(r.size), '\0');
    uLongf length = uLongf(out.size());
    int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                        reinterpret_cast<const Bytef*>(bytes.data() + r.dataOffset), uLong(r.compressed));
    if (rc != Z_OK) return "<inflate failed " + std::to_string(rc) + ">";
    out.resize(length);
    return out;
}

}  // namespace payloadtest

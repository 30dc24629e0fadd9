// Writing the benchmark's payload files and their resource modules.
#include "BenchPayloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "TestPayload.h"
#include "kernel32/resources_format.h"

namespace bench {
namespace {

// Rows of a numeric table: very repetitive structure, compresses about ten to one.
std::string TableBytes(size_t size, uint64_t seed) {
    std::string out;
    // The loop overshoots by at most one row, so the extra 64 bytes keep the last append from
    // reallocating; a row is 42 bytes while its number has up to 8 digits.
    out.reserve(size + 64);
    uint64_t row = seed * 1000;
    char line[96];
    while (out.size() < size) {
        // The returned length is used unchecked, so every row must fit in the buffer. Even a
        // 20-digit row number gives only 54 characters.
        int n = std::snprintf(line, sizeof line, "%08llu;%6llu;%4llu.%02llu;ACTIVE;theme-%03llu\r\n",
                              (unsigned long long)row, (unsigned long long)(row * 7 % 100000),
                              (unsigned long long)(row % 1000), (unsigned long long)(row % 100),
                              (unsigned long long)(row % 37));
        out.append(line, size_t(n));
        ++row;
    }
    // Cuts the last row wherever the limit falls, so the result has exactly the requested size.
    out.resize(size);
    return out;
}

// 4 KiB blocks taken in turn from random data, text, tables and zeros.
std::string BlockBytes(size_t size, uint64_t seed) {
    std::string out;
    out.reserve(size);
    for (uint64_t block = 0; out.size() < size; ++block) {
        size_t n = std::min<size_t>(4096, size - out.size());
        // The multiplier leaves remainder 1 when divided by 4, so this equals (block + seed) % 4
        // and the kinds rotate strictly. With seed 29, blocks 0 to 3 are text, table, zeros and
        // random.
        switch ((block * 2654435761u + seed) % 4) {
            case 0: out += lvtest::RandomBytes(n, seed * 131 + block); break;
            case 1: out += lvtest::TextBytes(n, seed * 131 + block); break;
            case 2: out += TableBytes(n, seed * 131 + block); break;
            default: out.append(n, '\0'); break;
        }
    }
    return out;
}

// Call Add for each record in file order, then Finish once as the last call, since it closes the
// file.
class PayloadOut {
public:
    explicit PayloadOut(const std::string& path) : path_(path), f_(std::fopen(path.c_str(), "wb")) {
        if (!f_) throw std::runtime_error("cannot write " + path);
        // Holds the header's place, because the record count and content size are known only in
        // Finish. The encoded header must be exactly 6 bytes, or it would overlap the first
        // record.
        std::fwrite("\0\0\0\0\0\0", 1, 6, f_);
    }
    void Add(const std::string& record) {
        if (std::fwrite(record.data(), 1, record.size(), f_) != record.size()) throw std::runtime_error("write failed");
        ++records_;
        bytes_ += record.size();
    }
    PayloadFile Finish(int64_t contentBytes, uint32_t files) {
        // The header stores the count in 16 bits and the content size in a signed 32-bit field.
        // Without this check the casts below would wrap, turning 65536 records into 0.
        if (records_ > 65535 || contentBytes > 0x7FFFFFFF) throw std::runtime_error("payload beyond the format");
        std::string header = lvtest::EncodeHeader(uint16_t(records_), int32_t(contentBytes));
        std::fseek(f_, 0, SEEK_SET);
        std::fwrite(header.data(), 1, header.size(), f_);
        // Closing flushes the buffered records, so the file is complete before the module is built
        // from its path.
        std::fclose(f_);
        PayloadFile p;
        p.path = path_;
        p.modulePath = path_ + ".module";
        // Add counts only record bytes; the 6 are the header.
        p.payloadBytes = bytes_ + 6;
        p.contentBytes = uint64_t(contentBytes);
        p.records = records_;
        p.files = files;
        int fd = ::open(p.modulePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot write " + p.modulePath);
        using namespace w32::res;
        std::vector<Source> sources;
        sources.push_back(Source::FileRange(ResKey::Id(10), ResKey::Name("InstallationData"), p.path, 0, p.payloadBytes));
        std::string error = WriteSection(fd, 0, std::move(sources));
        ::close(fd);
        // An empty string means success. The descriptor is already closed here on both outcomes.
        if (!error.empty()) throw std::runtime_error(error);
        return p;
    }

private:
    std::string path_;
    FILE* f_;
    uint32_t records_ = 0;
    uint64_t bytes_ = 0;
};

}  // namespace

PayloadFile WriteLargePayload(const std::string& dir, const std::string& name, double scale, int copies) {
    struct Kind {
        const char* folder;
        const char* stem;
        int count;
        size_t size;
        std::string (*make)(size_t, uint64_t);
    } kinds[] = {
        {"[InstallationDirectory]", "program", 16, 5u << 20, lvtest::RandomBytes},
        {"[InstallationDirectory]", "manual", 8, 5u << 20, lvtest::TextBytes},
        {"[SystemDirectory]", "tables", 4, 5u << 20, TableBytes},
        {"[Bitmaps]", "picture", 8, 4u << 20, BlockBytes},
    };
    // Compress once; the copies reuse the same streams.
    struct Stream {
        std::string folder, name;
        std::string data;
        int32_t size;
    };
    std::vector<Stream> streams;
    // Runs on across all kinds, so no two files share a seed: programs get 1 to 16, manuals 17 to
    // 24, tables 25 to 28, pictures 29 to 36.
    uint64_t seed = 1;
    for (const Kind& k : kinds)
        for (int i = 0; i < k.count; ++i) {
            size_t size = size_t(double(k.size) * scale);
            std::string content = k.make(size, seed++);
            streams.push_back({k.folder, std::string(k.stem) + std::to_string(i) + ".dat", lvtest::Compress(content),
                               int32_t(size)});
        }
    PayloadOut out(dir + "/" + name);
    int64_t content = 0;
    uint32_t files = 0;
    for (int copy = 0; copy < copies; ++copy) {
        std::string lastFolder;
        for (const Stream& s : streams) {
            std::string plain = s.folder.substr(1, s.folder.size() - 2);  // the macro without brackets
            // Each copy needs its own folder because file names repeat: "[Bitmaps]" in copy 3
            // becomes "C:\Copies\3\Bitmaps\".
            std::string folder = copies == 1 ? s.folder : "C:\\Copies\\" + std::to_string(copy) + "\\" + plain + "\\";
            // File records carry no folder, so a directory record goes before each run of files
            // sharing one. Programs and manuals share theirs, giving 3 directory and 36 file
            // records per copy.
            if (folder != lastFolder) out.Add(lvtest::EncodeDirectory(folder));
            lastFolder = folder;
            out.Add(lvtest::EncodeFile(s.name, s.size, int32_t(s.data.size()), s.data));
            // At scale 1 a copy adds 172 MiB, so 11 copies pass the limit in Finish and 12 do not.
            content += s.size;
            ++files;
        }
    }
    return out.Finish(content, files);
}

PayloadFile WriteSmallFilesPayload(const std::string& dir, const std::string& name, uint32_t recordCount) {
    const char* folders[] = {"[InstallationDirectory]", "[Bitmaps]", "[SystemDirectory]", "[WindowsDirectory]"};
    // Four records are the directories. recordCount must be at least 4, as the subtraction is
    // unsigned.
    uint32_t fileCount = recordCount - 4;
    PayloadOut out(dir + "/" + name);
    int64_t content = 0;
    uint32_t written = 0;
    for (int f = 0; f < 4; ++f) {
        out.Add(lvtest::EncodeDirectory(folders[f]));
        // The first folders take the remainder: 10 records leave 6 files, shared as 2, 2, 1, 1.
        uint32_t share = fileCount / 4 + (uint32_t(f) < fileCount % 4 ? 1 : 0);
        for (uint32_t i = 0; i < share; ++i, ++written) {
            // Spreads sizes over 64 to 2048 bytes, repeatably: files 0, 1 and 2 get 64, 2028 and
            // 2007.
            size_t size = 64 + (written * 7919u) % 1985;
            char fileName[32];
            std::snprintf(fileName, sizeof fileName, "item%05u.txt", written);
            out.Add(lvtest::EncodeFile(fileName, lvtest::TextBytes(size, written)));
            content += int64_t(size);
        }
    }
    return out.Finish(content, written);
}

}  // namespace bench

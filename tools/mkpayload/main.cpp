// mkpayload: builds, lists and verifies installation data payloads, and writes the sample
// payloads that tests use.
//
//   mkpayload build MANIFEST -o FILE [--root DIR] [--unchecked [--count N] [--total N] [--truncate N]]
//   mkpayload list FILE
//   mkpayload verify FILE
//   mkpayload sample NAME -o FILE [--size BYTES] [--seed N]
//   mkpayload sample --list
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Manifest.h"
#include "PayloadVerifier.h"
#include "PayloadWriter.h"
#include "SamplePayloads.h"

using namespace payload;

namespace {

// main picks a command by its first argument and passes the rest to Build, List, Verify or Sample,
// whose return value becomes the exit status. Build fills a PayloadWriter from a manifest and
// writes it out, while Sample writes one made by name. List and Verify map an existing file and
// run ScanPayload over it, the first printing records through a callback, the second reporting
// only the verdict. Failures come back as a status, or as an exception that main prints and turns
// into kBroken.
constexpr int kBroken = 1;  // a payload that breaks the format, or a build that was refused
constexpr int kUsage = 2;   // bad command line or unreadable input

const char kUsageText[] =
    "usage: mkpayload build MANIFEST -o FILE [--root DIR] [--unchecked [--count N] [--total N] [--truncate N]]\n"
    "       mkpayload list FILE\n"
    "       mkpayload verify FILE\n"
    "       mkpayload sample NAME -o FILE [--size BYTES] [--seed N]\n"
    "       mkpayload sample --list\n";

// Returns the status so that a command can complain and leave in one statement.
int Usage(const std::string& why) {
    std::fprintf(stderr, "mkpayload: %s\n%s", why.c_str(), kUsageText);
    return kUsage;
}

bool ParseU64(const std::string& s, uint64_t* v) {
    // Only digits pass, because stoull would also take blanks and a sign. Nineteen digits at most
    // (9999999999999999999) fit in 64 bits, so stoull can't overflow. On failure *v is left alone.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 19) return false;
    *v = std::stoull(s);
    return true;
}

// A read-only view of a whole file, mapped rather than read so that a gigabyte costs nothing.
class MappedFile {
public:
    // Failures are kept in error_ rather than thrown, so callers check error() before they use the
    // data.
    explicit MappedFile(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            error_ = path + ": " + std::strerror(errno);
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error_ = path + ": not a regular file";
        } else if (st.st_size > 0) {
            // mmap refuses a length of 0, so an empty file stays unmapped: no error, data_ null
            // and size_ 0.
            size_ = size_t(st.st_size);
            // A mapping outlives its descriptor, so fd can be closed as soon as this is done.
            void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) error_ = path + ": " + std::strerror(errno);
            else data_ = static_cast<const uint8_t*>(p);
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    }
    const std::string& error() const { return error_; }
    // An empty file gives a valid pointer to go with size 0, so the scan is never handed null.
    const uint8_t* data() const { return data_ ? data_ : reinterpret_cast<const uint8_t*>(""); }
    size_t size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::string error_;
};

// Names may hold any byte; control characters would break the one-line-a-record listing.
std::string Printable(const std::string& name) {
    std::string out;
    // The loop variable must be unsigned: with a signed char, bytes from 0x80 up would be negative
    // and count as control characters. As it is they pass unchanged, while a tab becomes \x09 and
    // can't upset the tab-separated columns.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

int Build(const std::vector<std::string>& args) {
    std::string manifest, output, root;
    bool unchecked = false;
    // Kept in command-line order and applied only after the manifest is loaded, since the writer
    // can't be made before --unchecked has been looked for in all the arguments.
    std::vector<std::pair<std::string, uint64_t>> overrides;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            // A lambda can't return from Build, so a missing value is reported by an exception,
            // which main catches.
            if (i + 1 >= args.size()) throw PayloadError(a + " needs a value");
            // Moves i onto the value, so that the loop doesn't take it for an argument of its own.
            return args[++i];
        };
        if (a == "-o") output = value();
        else if (a == "--root") root = value();
        else if (a == "--unchecked") unchecked = true;
        else if (a == "--count" || a == "--total" || a == "--truncate") {
            uint64_t v;
            std::string s = value();
            if (!ParseU64(s, &v)) return Usage(a + " '" + s + "' is not a number");
            overrides.push_back({a, v});
        } else if (!a.empty() && a[0] == '-') return Usage("unknown option " + a);
        else if (manifest.empty()) manifest = a;
        else return Usage("more than one manifest");
    }
    if (manifest.empty() || output.empty()) return Usage("build needs a MANIFEST and -o FILE");
    // Checked after the loop, so --unchecked may stand before or after the option that needs it.
    if (!overrides.empty() && !unchecked) return Usage(overrides[0].first + " makes a broken payload: add --unchecked");
    PayloadWriter writer(!unchecked);
    LoadManifest(manifest, root, writer);
    for (auto& [option, v] : overrides) {
        if (option == "--count") writer.SetCount(uint32_t(v));
        else if (option == "--total") writer.SetTotal(int64_t(v));
        else writer.TruncateTo(v);
    }
    writer.WriteFile(output);
    return 0;
}

int List(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage("list needs one FILE");
    MappedFile file(args[0]);
    // The comma operator prints the message and then yields kUsage as the return value.
    if (!file.error().empty()) return std::fprintf(stderr, "mkpayload: %s\n", file.error().c_str()), kUsage;
    // Rows are printed as the scan hands records over. Records other than kFileRecord get dashes
    // for both sizes, which keeps five columns in every row.
    VerifyResult r = ScanPayload(file.data(), file.size(), false, [](const RecordInfo& rec) {
        std::string name = Printable(rec.name);
        if (rec.type == kFileRecord)
            std::printf("%zu\t%u\t%s\t%d\t%d\n", rec.index, rec.type, name.c_str(), rec.size, rec.compressed);
        else
            std::printf("%zu\t%u\t%s\t-\t-\n", rec.index, rec.type, name.c_str());
    });
    // A header that is cut short has no complete count and total to show.
    if (r.problem != Problem::HeaderTruncated) std::printf("count %u\ttotal %d\n", r.count, r.total);
    // stdout may be buffered while stderr is not; flushing here keeps the rows ahead of the error
    // message when both go to the same place.
    std::fflush(stdout);
    // A listing stops only where the layout stops; stream and total faults are verify's job.
    bool layoutBroken = r.problem == Problem::HeaderTruncated || r.problem == Problem::TypeTruncated ||
                        r.problem == Problem::NameTruncated || r.problem == Problem::SizeFieldTruncated ||
                        r.problem == Problem::NegativeSize || r.problem == Problem::DataPastEnd ||
                        r.problem == Problem::TrailingBytes || r.problem == Problem::PayloadTooLarge;
    if (layoutBroken) {
        std::fprintf(stderr, "mkpayload: %s: %s [%s]\n", args[0].c_str(), Printable(r.message).c_str(), ProblemName(r.problem));
        return kBroken;
    }
    return 0;
}

int Verify(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage("verify needs one FILE");
    MappedFile file(args[0]);
    if (!file.error().empty()) return std::fprintf(stderr, "mkpayload: %s\n", file.error().c_str()), kUsage;
    VerifyResult r = ScanPayload(file.data(), file.size(), true);
    if (!r.ok()) {
        // The message goes through Printable too, so control bytes in it can't break up the line.
        std::fprintf(stderr, "mkpayload: %s: %s [%s]\n", args[0].c_str(), Printable(r.message).c_str(), ProblemName(r.problem));
        return kBroken;
    }
    std::printf("ok: %u records, total %d, %zu bytes\n", r.count, r.total, file.size());
    return 0;
}

int Sample(const std::vector<std::string>& args) {
    std::string name, output;
    SampleOptions options;
    bool list = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto number = [&](uint64_t* v) {
            // The bounds test comes first, so args[i + 1] is read only when it exists; i moves on
            // only after the number has parsed.
            if (i + 1 >= args.size() || !ParseU64(args[i + 1], v)) throw PayloadError(a + " needs a number");
            ++i;
        };
        if (a == "--list") list = true;
        else if (a == "-o" && i + 1 < args.size()) output = args[++i];
        else if (a == "--size") number(&options.size);
        else if (a == "--seed") number(&options.seed);
        else if (!a.empty() && a[0] == '-') return Usage("unknown option " + a);
        else name = a;
    }
    // --list takes precedence: a name and -o given with it are ignored and no file is written.
    if (list) {
        for (auto& s : SampleCatalogue())
            std::printf("%s\t%s\t%s\n", s.name.c_str(), s.expected == Problem::None ? "valid" : ProblemName(s.expected),
                        s.description.c_str());
        return 0;
    }
    if (name.empty() || output.empty()) return Usage("sample needs a NAME and -o FILE");
    MakeSample(name, options).WriteFile(output);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command");
    std::string command = argv[1];
    // The argc check above makes argv + 2 valid; with a command alone the range is empty.
    std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "build") return Build(args);
        if (command == "list") return List(args);
        if (command == "verify") return Verify(args);
        if (command == "sample") return Sample(args);
        // Help that was asked for goes to stdout with status 0, unlike Usage, which writes to
        // stderr and returns kUsage.
        if (command == "-h" || command == "--help") return std::printf("%s", kUsageText), 0;
        return Usage("unknown command '" + command + "'");
    } catch (const PayloadError& e) {
        std::fprintf(stderr, "mkpayload: %s\n", e.what());
        return kBroken;
    } catch (const std::exception& e) {
        // Takes in standard exceptions such as std::bad_alloc, so they end in a message and a
        // status instead of std::terminate.
        std::fprintf(stderr, "mkpayload: %s\n", e.what());
        return kBroken;
    }
}

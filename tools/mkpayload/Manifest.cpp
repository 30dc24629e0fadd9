// Reading manifests into a PayloadWriter.
#include "Manifest.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "SyntheticContent.h"

namespace payload {
namespace {

// Splits a line into tokens; quotes group, "" inside quotes is a literal quote.
std::vector<std::string> Tokens(const std::string& line, std::string* error) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string token;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    // The doubled quote has to be tested before the closing one: "a ""b""" gives
                    // the single token a "b", its last quote being the one that closes.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        token += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                token += line[i++];
            }
            if (!closed) {
                *error = "unterminated quote";
                return {};
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') token += line[i++];
        }
        // Pushed even when empty, so "" counts as an argument. A closing quote ends the token at
        // once: "a"b gives the two tokens a and b.
        out.push_back(token);
    }
    return out;
}

// Takes digits only, with no sign, blank or suffix, and leaves *value untouched on failure.
bool ParseNumber(const std::string& s, uint64_t* value) {
    if (s.empty()) return false;
    int base = 10;
    size_t start = 0;
    // The length test keeps a bare "0x" in base 10, where the x makes it fail instead of passing
    // as a number without digits.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, start = 2;
    uint64_t v = 0;
    for (size_t i = start; i < s.size(); ++i) {
        int d;
        char c = s[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Tests for overflow before it can happen. In decimal, v = 1844674407370955161 may still
        // take the digit 5, which gives UINT64_MAX exactly; for the digit 6 the quotient drops to
        // 1844674407370955160 and the number is refused.
        if (v > (UINT64_MAX - uint64_t(d)) / uint64_t(base)) return false;
        v = v * uint64_t(base) + uint64_t(d);
    }
    *value = v;
    return true;
}

}  // namespace

// Works through the lines in order and throws at the first bad one; calls already made on writer
// for earlier lines are not undone here.
void ParseManifest(const std::string& text, const std::string& label, const std::string& sourceDir,
                   PayloadWriter& writer) {
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Always throws, so the code after a failed test can rely on the value it checked. The
        // line number counts blank and comment lines too, as the loop header advances it.
        auto fail = [&](const std::string& what) {
            throw PayloadError(label + ":" + std::to_string(number) + ": " + what);
        };
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::string error;
        std::vector<std::string> t = Tokens(line, &error);
        if (!error.empty()) fail(error);
        // There is at least one token here: the blank test above skips the same characters that
        // Tokens treats as separators, and an unterminated quote has already thrown.
        const std::string& verb = t[0];
        // The bounds count the verb itself, so 2, 2 means exactly one argument.
        auto expect = [&](size_t lo, size_t hi, const char* usage) {
            if (t.size() < lo || t.size() > hi) fail(std::string("expected: ") + usage);
        };
        if (verb == "dir") {
            expect(2, 2, "dir NAME");
            writer.AddDirectory(t[1]);
        } else if (verb == "file") {
            expect(3, 3, "file NAME SOURCE");
            std::string source = t[2];
            if (source.empty()) fail("empty source path");
            if (source[0] != '/' && !sourceDir.empty()) source = sourceDir + "/" + source;
            try {
                // FileSource opens the file now to measure it, so a missing source is reported
                // against its own manifest line through the catch below.
                writer.AddFile(t[1], FileSource(source));
            } catch (const PayloadError& e) {
                fail(e.what());
            }
        } else if (verb == "synth") {
            expect(4, 5, "synth NAME SIZE KIND [SEED]");
            uint64_t size = 0, seed = 0;
            ContentKind kind;
            if (!ParseNumber(t[2], &size)) fail("size '" + t[2] + "' is not a number");
            if (!ParseContentKind(t[3], &kind)) fail("unknown content kind '" + t[3] + "' (zeros, text, random, mixed)");
            if (t.size() == 5 && !ParseNumber(t[4], &seed)) fail("seed '" + t[4] + "' is not a number");
            writer.AddFile(t[1], SyntheticSource(kind, size, seed));
        } else if (verb == "type") {
            expect(2, 2, "type N");
            uint64_t type = 0;
            // The range is checked before the cast to 16 bits; otherwise 65537 would wrap to 1 and
            // turn into a directory record.
            if (!ParseNumber(t[1], &type) || type > 0xFFFF) fail("type '" + t[1] + "' is not a number from 0 to 65535");
            // ScanPayload expects a name after these two types, so a bare one would make it read
            // the next record's bytes as a name.
            if (type == kDirectoryRecord || type == kFileRecord) fail("type " + t[1] + " has a body: use dir or file");
            writer.AddBareRecord(uint16_t(type));
        } else {
            fail("unknown directive '" + verb + "' (dir, file, synth, type)");
        }
    }
}

void LoadManifest(const std::string& path, const std::string& root, PayloadWriter& writer) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PayloadError("cannot open manifest " + path + ": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    std::string dir = root;
    if (dir.empty()) {
        size_t slash = path.find_last_of('/');
        // "a/b/m.txt" gives "a/b" and "m.txt" gives "."; for "/m.txt" the slash itself is kept, as
        // an empty folder would make sources relative to the working directory.
        dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    }
    ParseManifest(text.str(), path, dir, writer);
}

}  // namespace payload

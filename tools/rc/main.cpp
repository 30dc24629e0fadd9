// rc: the resource compiler.
//
//   rc [-I DIR]... SCRIPT -o OUT
//
// Compiles the resource script into a resource file (a resource section with its trailer and no
// program in front), which `restool attach` joins to a program. Files named in the script's
// resource statements are looked up beside the script first, then in each -I folder in turn;
// #include takes its file relative to the file that includes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "DialogTemplate.h"
#include "Files.h"
#include "IconFile.h"
#include "Lexer.h"
#include "Preprocessor.h"
#include "Script.h"

namespace {

using w32::res::ResKey;
using w32::res::Source;

// Carries a finished message to main. It does not derive from std::exception, so the handlers for
// std::runtime_error let it pass.
struct Failure {
    std::string message;
};

std::string ReadWhole(const std::string& path) {
    std::string text;
    if (!rc::ReadWholeFile(path, text)) throw Failure{path + ": " + std::strerror(errno)};
    return text;
}

// An absolute name is tried alone; any other is tried in the order of `folders`, and the first
// regular file wins. Directories and other special files are passed over. `size` is set only on
// success; failure throws.
std::string FindFile(const std::string& name, const std::vector<std::string>& folders, uint64_t& size) {
    std::vector<std::string> tries;
    if (!name.empty() && name[0] == '/') tries.push_back(name);
    else
        for (auto& f : folders) tries.push_back(f + "/" + name);
    for (auto& t : tries) {
        struct stat st;
        if (::stat(t.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            size = uint64_t(st.st_size);
            return t;
        }
    }
    throw Failure{"cannot find file \"" + name + "\""};
}

// Turns the statements into sources in script order. An icon gives several, its images followed by
// their group; the other kinds give one. Any error is rethrown with the statement's file and line
// in front, and nothing is written to disk here.
std::vector<Source> Compile(const std::vector<rc::Statement>& statements, const std::vector<std::string>& folders) {
    std::vector<Source> out;
    // Runs on across all ICON statements, so images of different icons do not share an id. With
    // three images in the first icon, the second icon starts at 4.
    uint16_t nextIconId = 1;
    for (const auto& s : statements) {
        auto where = [&](const std::string& what) { return Failure{s.scriptFile + ": line " + std::to_string(s.line) + ": " + what}; };
        size_t firstOfStatement = out.size();
        try {
            switch (s.kind) {
                case rc::StatementKind::Dialog:
                    out.push_back(Source::Bytes(ResKey::Id(5), s.name, rc::EncodeDialog(s.dialog)));
                    break;
                case rc::StatementKind::Icon: {
                    uint64_t size = 0;
                    std::string path = FindFile(s.file, folders, size);
                    // The splitter gets the first id before the loop below counts it up, so the
                    // images have to be added in the order it returns them.
                    rc::SplitIcon icon = rc::SplitIconFile(ReadWhole(path), nextIconId);
                    for (auto& image : icon.images) out.push_back(Source::Bytes(ResKey::Id(3), ResKey::Id(nextIconId++), image));
                    out.push_back(Source::Bytes(ResKey::Id(14), s.name, icon.group));
                    break;
                }
                case rc::StatementKind::File: {
                    uint64_t size = 0;
                    std::string path = FindFile(s.file, folders, size);
                    // Records the path and the whole length instead of loading the contents.
                    out.push_back(Source::FileRange(s.type, s.name, path, 0, size));
                    break;
                }
            }
            // Compares what this statement added with everything from earlier statements. Two
            // resources clash when both type and name match, so a dialog and an icon may share a
            // name.
            for (size_t i = firstOfStatement; i < out.size(); ++i)
                for (size_t j = 0; j < firstOfStatement; ++j)
                    if (out[i].type == out[j].type && out[i].name == out[j].name)
                        throw Failure{"duplicate resource " + w32::res::TypeText(out[i].type) + " " +
                                      w32::res::NameText(out[i].name)};
        } catch (const Failure& f) {
            // An exception thrown inside a handler is not caught by the handlers beside it, so the
            // position is added once.
            throw where(f.message);
        } catch (const std::runtime_error& e) {
            throw where(s.file + ": " + e.what());
        }
    }
    return out;
}

// Builds the file under a temporary name and renames it at the end, so a failure leaves an
// existing output as it was. The first error is kept, and later steps are skipped except for the
// close, which has to run to release the descriptor.
void WriteResourceFile(const std::string& outPath, std::vector<Source> sources) {
    // Placed in the output's own folder, because rename cannot move a file to another file system.
    // mkstemp replaces the X's in the string itself, so `temp` then holds the real name.
    std::string temp = outPath + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw Failure{outPath + ": " + std::strerror(errno)};
    std::string error = w32::res::WriteSection(fd, 0, std::move(sources));
    // mkstemp creates the file readable by its owner alone; this gives the result ordinary
    // permissions.
    if (error.empty() && ::fchmod(fd, 0644) != 0) error = std::strerror(errno);
    if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
    if (error.empty() && ::rename(temp.c_str(), outPath.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) {
        ::unlink(temp.c_str());
        throw Failure{outPath + ": " + error};
    }
}

}  // namespace

// Returns 0 on success, 1 when compiling or writing fails and 2 for a bad command line.
int main(int argc, char** argv) {
    std::vector<std::string> includes;
    std::string script, out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An -I or -o that comes last has no value and falls through to the usage error. So does a
        // second script name, while a repeated -o replaces the first.
        if (a == "-I" && i + 1 < argc) includes.push_back(argv[++i]);
        else if (a.rfind("-I", 0) == 0 && a.size() > 2) includes.push_back(a.substr(2));
        else if (a == "-o" && i + 1 < argc) out = argv[++i];
        else if (!a.empty() && a[0] != '-' && script.empty()) script = a;
        else {
            std::fprintf(stderr, "rc: unexpected argument '%s'\nusage: rc [-I DIR]... SCRIPT -o OUT\n", a.c_str());
            return 2;
        }
    }
    if (script.empty() || out.empty()) {
        std::fprintf(stderr, "usage: rc [-I DIR]... SCRIPT -o OUT\n");
        return 2;
    }
    try {
        // The script's folder goes in first, which gives it precedence over the -I folders.
        std::vector<std::string> folders{rc::FolderOf(script)};
        folders.insert(folders.end(), includes.begin(), includes.end());
        std::vector<rc::Statement> statements;
        try {
            statements = rc::ParseScript(rc::Preprocess(script));
        } catch (const std::runtime_error& e) {
            // These messages already name their file, so they are passed on without a prefix.
            throw Failure{e.what()};
        }
        // Compile finishes before the writer is entered, so a script with errors creates no
        // temporary file.
        WriteResourceFile(out, Compile(statements, folders));
    } catch (const Failure& f) {
        std::fprintf(stderr, "rc: %s\n", f.message.c_str());
        return 1;
    }
    return 0;
}

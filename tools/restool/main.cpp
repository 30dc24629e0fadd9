// restool: works on the resources of a built program without the compiler.
//
//   restool list EXE                            one line per resource: type, name, size (tabs)
//   restool extract EXE TYPE NAME -o FILE       writes one resource's bytes to FILE
//   restool set EXE TYPE NAME FILE -o OUT       adds or replaces a resource
//   restool delete EXE TYPE NAME -o OUT         removes a resource
//   restool attach EXE RESFILE -o OUT           replaces all resources by those of RESFILE
//
// TYPE is RCDATA, DIALOG, ICON, GROUP_ICON (or another usual type name), a number, or a name of
// its own; NAME is a number, "#number" or a name (matched without regard to case). The program
// part of EXE is copied byte for byte; only the appended section is rewritten. OUT may be EXE.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "ProgramFile.h"

namespace {

using restool::ProgramFile;
using restool::ToolError;
using w32::res::ResKey;

const char kUsage[] =
    "usage: restool list EXE\n"
    "       restool extract EXE TYPE NAME -o FILE\n"
    "       restool set EXE TYPE NAME FILE -o OUT\n"
    "       restool delete EXE TYPE NAME -o OUT\n"
    "       restool attach EXE RESFILE -o OUT\n";

struct UsageError {
    std::string message;
};

ResKey Type(const std::string& s) {
    auto k = w32::res::ParseType(s);
    if (!k) throw ToolError("bad resource type '" + s + "'");
    return *k;
}

ResKey Name(const std::string& s) {
    auto k = w32::res::ParseKey(s);
    if (!k) throw ToolError("bad resource name '" + s + "'");
    return *k;
}

std::string Describe(const ResKey& type, const ResKey& name) {
    return w32::res::TypeText(type) + " " + w32::res::NameText(name);
}

// Splits the arguments after the verb into positional ones and the value of -o.
std::vector<std::string> Positional(int argc, char** argv, size_t wanted, bool needsOut, std::string& out) {
    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o") {
            if (i + 1 >= argc) throw UsageError{"-o needs a file name"};
            out = argv[++i];
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != wanted) throw UsageError{"wrong number of arguments for " + std::string(argv[1])};
    if (needsOut && out.empty()) throw UsageError{std::string(argv[1]) + " needs -o OUT"};
    if (!needsOut && !out.empty()) throw UsageError{std::string(argv[1]) + " takes no -o"};
    return args;
}

int Run(int argc, char** argv) {
    if (argc < 2) throw UsageError{"no command"};
    std::string verb = argv[1], out;
    if (verb == "list") {
        auto a = Positional(argc, argv, 1, false, out);
        ProgramFile exe(a[0]);
        for (const auto& e : exe.Entries())
            std::printf("%s\t%s\t%llu\n", w32::res::TypeText(e.type).c_str(), w32::res::NameText(e.name).c_str(),
                        (unsigned long long)e.dataSize);
        return 0;
    }
    if (verb == "extract") {
        auto a = Positional(argc, argv, 3, true, out);
        ProgramFile exe(a[0]);
        ResKey type = Type(a[1]), name = Name(a[2]);
        int i = exe.Find(type, name);
        if (i < 0) throw ToolError(a[0] + ": no resource " + Describe(type, name));
        w32::res::Source s = exe.AsSource(exe.Entries()[size_t(i)]);
        restool::WriteRange(s.path, s.offset, s.size, out);
        return 0;
    }
    if (verb == "set") {
        auto a = Positional(argc, argv, 4, true, out);
        ProgramFile exe(a[0]);
        ResKey type = Type(a[1]), name = Name(a[2]);
        struct stat st;
        if (::stat(a[3].c_str(), &st) != 0) throw ToolError(a[3] + ": " + std::strerror(errno));
        if (!S_ISREG(st.st_mode)) throw ToolError(a[3] + ": not a regular file");
        std::vector<w32::res::Source> sources;
        for (const auto& e : exe.Entries())
            if (!(e.type == type && e.name == name)) sources.push_back(exe.AsSource(e));
        sources.push_back(w32::res::Source::FileRange(type, name, a[3], 0, uint64_t(st.st_size)));
        restool::WriteProgram(exe, std::move(sources), out);
        return 0;
    }
    if (verb == "delete") {
        auto a = Positional(argc, argv, 3, true, out);
        ProgramFile exe(a[0]);
        ResKey type = Type(a[1]), name = Name(a[2]);
        if (exe.Find(type, name) < 0) throw ToolError(a[0] + ": no resource " + Describe(type, name));
        std::vector<w32::res::Source> sources;
        for (const auto& e : exe.Entries())
            if (!(e.type == type && e.name == name)) sources.push_back(exe.AsSource(e));
        restool::WriteProgram(exe, std::move(sources), out);
        return 0;
    }
    if (verb == "attach") {
        auto a = Positional(argc, argv, 2, true, out);
        ProgramFile exe(a[0]), resources(a[1]);
        std::vector<w32::res::Source> sources;
        for (const auto& e : resources.Entries()) sources.push_back(resources.AsSource(e));
        restool::WriteProgram(exe, std::move(sources), out);
        return 0;
    }
    throw UsageError{"unknown command '" + verb + "'"};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "restool: %s\n%s", e.message.c_str(), kUsage);
        return 2;
    } catch (const ToolError& e) {
        std::fprintf(stderr, "restool: %s\n", e.what());
        return 1;
    }
}

// mkcontent: writes every file of the shipped payload into a folder, at its exact size, from
// the small committed sources (texts, sentence banks) and the compiled stand-in program.
//
//   mkcontent --sources DIR --standin PROGRAM -o OUTDIR
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bitmaps.h"
#include "Cp1251.h"
#include "StandIns.h"
#include "TextPadding.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes, bool executable) {
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + temp);
    }
    if (executable) ::chmod(temp.c_str(), 0755);
    if (std::rename(temp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + temp);
}

// A seed from the file name, so each text gets its own order of sentences.
uint64_t NameSeed(const std::string& name) {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001B3ULL;
    return h;
}

struct Output {
    std::string name;
    uint64_t size;
    std::function<std::string()> make;
    bool executable = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::string sources, standin, outdir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--sources" && i + 1 < argc) sources = argv[++i];
        else if (a == "--standin" && i + 1 < argc) standin = argv[++i];
        else if (a == "-o" && i + 1 < argc) outdir = argv[++i];
        else {
            std::fprintf(stderr, "usage: mkcontent --sources DIR --standin PROGRAM -o OUTDIR\n");
            return 2;
        }
    }
    if (sources.empty() || standin.empty() || outdir.empty()) {
        std::fprintf(stderr, "usage: mkcontent --sources DIR --standin PROGRAM -o OUTDIR\n");
        return 2;
    }
    try {
        ::mkdir(outdir.c_str(), 0755);
        const auto english = SentenceLines(ReadFile(sources + "/filler-en.txt"));
        const auto russian = SentenceLines(Utf8ToCp1251(ReadFile(sources + "/filler-ru.txt")));
        auto text = [&](const std::string& name, uint64_t size, bool cyrillic, size_t width) {
            return [=, &english, &russian] {
                PaddedTextLayout layout;
                std::string body = ToCrLf(ReadFile(sources + "/" + name));
                layout.body = cyrillic ? Utf8ToCp1251(body) : body;
                layout.sentences = cyrillic ? russian : english;
                layout.size = size_t(size);
                layout.width = width;
                layout.seed = NameSeed(name);
                return MakePaddedText(layout);
            };
        };
        auto binary = [](const std::string& name, uint64_t size, double share) {
            return [=] { return MakeBinaryStandIn(name, size, share, NameSeed(name)); };
        };
        const std::vector<Output> outputs = {
            {"lv.exe", 253440, [&] { return PadProgram(ReadFile(standin), 253440); }, true},
            {"lv.hlp", 64097, binary("lv.hlp", 64097, 0.55)},
            {"lv.cnt", 582,
             [&] {
                 PaddedTextLayout layout;
                 layout.body = ToCrLf(ReadFile(sources + "/lv.cnt"));
                 layout.size = 582;
                 layout.rulePrefix = ";";  // a comment line in a help contents file
                 layout.blankBeforeRule = false;
                 return MakePaddedText(layout);
             }},
            {"quadrelle.lvt", 19456, binary("quadrelle.lvt", 19456, 0.3)},
            {"file_id.diz", 387,
             [&] {
                 PaddedTextLayout layout;  // a description box: no filler, lines of at most 44
                 layout.body = ToCrLf(ReadFile(sources + "/file_id.diz"));
                 layout.size = 387;
                 layout.width = 44;
                 return MakePaddedText(layout);
             }},
            {"readme.txt", 8971, text("readme.txt", 8971, false, 72)},
            {"readme.rus", 4739, text("readme.rus", 4739, true, 72)},
            {"order.txt", 2611, text("order.txt", 2611, false, 72)},
            {"homepage.url", 66,
             [] { return std::string("[InternetShortcut]\r\nURL=http://www.corvandel.example/lumivane/en\r\n"); }},
            {"Strawberry Fields.bmp", 30056, [] { return EncodeBmp24(DrawStrawberryFields(100, 0x5EED1)); }},
            {"Thicket.bmp", 120056, [] { return EncodeBmp24(DrawThicket(200, 0x5EED2)); }},
            {"opengl32.dll", 753808, binary("opengl32.dll", 753808, 0.2)},
            {"glu32.dll", 141248, binary("glu32.dll", 141248, 0.25)},
            {"lvuninst.exe", 29184, binary("lvuninst.exe", 29184, 0.8)},
        };
        for (const auto& o : outputs) {
            std::string bytes = o.make();
            if (bytes.size() != o.size)
                throw std::runtime_error(o.name + " came out at " + std::to_string(bytes.size()) + " bytes, not " +
                                         std::to_string(o.size));
            WriteFile(outdir + "/" + o.name, bytes, o.executable);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkcontent: %s\n", e.what());
        return 1;
    }
    return 0;
}

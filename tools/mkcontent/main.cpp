// mkcontent: writes every file of the shipped payload into a folder, at its exact size and
// with the exact length of its level-9 zlib stream, from the small committed sources (texts,
// sentence banks) and the compiled stand-in program.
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
#include "SizeTuning.h"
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
    uint64_t compressedSize;  // of its level-9 zlib stream in the payload
    std::function<std::string()> make;
    bool executable = false;
};

// A wallpaper whose first colours are posterised, as many as make it compress to compressedSize.
// The length moves by a byte or two per colour; where it steps over the value, a coarser or
// finer step of shades gets there.
std::string FittedBitmap(const std::string& name, const Image& image, uint64_t compressedSize) {
    const uint64_t components = image.pixels.size() * 3;
    for (double step : {3.0, 4.0, 2.5, 5.0, 3.5, 6.0}) {
        auto fitted = FitCompressedSize(compressedSize, 0, components, [&](uint64_t keep) {
            Image copy = image;
            Posterize(copy, step, size_t(components - keep));
            return EncodeBmp24(copy);
        });
        if (fitted) return *fitted;
    }
    throw std::runtime_error(name + ": no posterisation compresses to " + std::to_string(compressedSize));
}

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
        auto text = [&](const std::string& name, uint64_t size, uint64_t compressed, bool cyrillic, size_t width) {
            return [=, &english, &russian] {
                PaddedTextLayout layout;
                std::string body = ToCrLf(ReadFile(sources + "/" + name));
                layout.body = cyrillic ? Utf8ToCp1251(body) : body;
                layout.sentences = cyrillic ? russian : english;
                layout.size = size_t(size);
                layout.width = width;
                layout.seed = NameSeed(name);
                return FitPaddedText(name, layout, compressed);
            };
        };
        auto binary = [](const std::string& name, uint64_t size, uint64_t compressed) {
            return [=] { return MakeBinaryStandIn(name, size, compressed, NameSeed(name)); };
        };
        const std::vector<Output> outputs = {
            {"lv.exe", 253440, 246648, [&] { return PadProgram(ReadFile(standin), 253440, 246648, NameSeed("lv.exe")); },
             true},
            {"lv.hlp", 64097, 50741, binary("lv.hlp", 64097, 50741)},
            {"lv.cnt", 582, 292,
             [&] {
                 PaddedTextLayout layout;
                 layout.body = ToCrLf(ReadFile(sources + "/lv.cnt"));
                 layout.size = 582;
                 layout.rulePrefix = ";";  // a comment line in a help contents file
                 layout.blankBeforeRule = false;
                 return FitPaddedText("lv.cnt", layout, 292);
             }},
            {"quadrelle.lvt", 19456, 10781, binary("quadrelle.lvt", 19456, 10781)},
            {"file_id.diz", 387, 232,
             [&] {
                 PaddedTextLayout layout;  // a description box: no filler, lines of at most 44
                 layout.body = ToCrLf(ReadFile(sources + "/file_id.diz"));
                 layout.size = 387;
                 layout.width = 44;
                 return FitPaddedText("file_id.diz", layout, 232);
             }},
            {"readme.txt", 8971, 3906, text("readme.txt", 8971, 3906, false, 72)},
            {"readme.rus", 4739, 2396, text("readme.rus", 4739, 2396, true, 72)},
            {"order.txt", 2611, 807, text("order.txt", 2611, 807, false, 72)},
            {"homepage.url", 66, 72,
             [] {
                 // The address of the product's page, from those that give the shortcut its length.
                 for (const char* url : {"http://lumivane.corvandel.example/v24/en", "http://lumivane.corvandel.example/en/v24",
                                         "http://www.corvandel.example/index/start"}) {
                     std::string shortcut = std::string("[InternetShortcut]\r\nURL=") + url + "\r\n";
                     if (shortcut.size() == 66 && CompressedSize(shortcut) == 72) return shortcut;
                 }
                 throw std::runtime_error("homepage.url: no address gives the shortcut its lengths");
             }},
            {"Strawberry Fields.bmp", 30056, 12657,
             [] { return FittedBitmap("Strawberry Fields.bmp", DrawStrawberryFields(100, 0x5EED1), 12657); }},
            {"Thicket.bmp", 120056, 79708, [] { return FittedBitmap("Thicket.bmp", DrawThicket(200, 0x5EED2), 79708); }},
            {"opengl32.dll", 753808, 301378, binary("opengl32.dll", 753808, 301378)},
            {"glu32.dll", 141248, 64370, binary("glu32.dll", 141248, 64370)},
            {"lvuninst.exe", 29184, 26779, binary("lvuninst.exe", 29184, 26779)},
        };
        for (const auto& o : outputs) {
            std::string bytes = o.make();
            if (bytes.size() != o.size)
                throw std::runtime_error(o.name + " came out at " + std::to_string(bytes.size()) + " bytes, not " +
                                         std::to_string(o.size));
            // Checked as the payload writer will compress it, whatever way the size was fitted.
            if (uint64_t packed = CompressedSize(bytes); packed != o.compressedSize)
                throw std::runtime_error(o.name + " compresses to " + std::to_string(packed) + " bytes, not " +
                                         std::to_string(o.compressedSize));
            WriteFile(outdir + "/" + o.name, bytes, o.executable);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkcontent: %s\n", e.what());
        return 1;
    }
    return 0;
}

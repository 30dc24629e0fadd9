// Pixel pictures as PNG files through libpng: 8-bit RGB, no interlacing. The file is written
// under a temporary name beside its place and renamed once complete, so a failed write never
// leaves a truncated picture under the name asked for.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render.h"

namespace w32 {
namespace {

// Takes libpng's message from OnError to Encode. libpng holds its address as the error pointer, so
// it must outlive the write struct.
struct PngError {
    std::string text;
};

// libpng requires that its error handler not return, so the message is stored first and the jump
// then lands at the setjmp in Encode.
void OnError(png_structp png, png_const_charp msg) {
    static_cast<PngError*>(png_get_error_ptr(png))->text = msg ? msg : "libpng error";
    png_longjmp(png, 1);
}
// With a null handler libpng would print its warnings to stderr.
void OnWarning(png_structp, png_const_charp) {}

bool Encode(const PixelImage& image, std::FILE* f, std::string* why) {
    PngError err;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, OnError, OnWarning);
    if (!png) {
        *why = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Built before setjmp, so a jump back from libpng skips no destructor.
    std::vector<png_byte> row(size_t(image.width) * 3);
    // setjmp gives 0 at first and nonzero when OnError jumps here, so a libpng error in the calls
    // below frees both structs and returns false.
    if (!info || setjmp(png_jmpbuf(png))) {
        *why = err.text.empty() ? "out of memory" : err.text;
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            uint32_t p = image.At(x, y);
            // The casts keep the low 8 bits: 0x00123456 is stored as 12, 34, 56, and the top byte
            // is dropped.
            row[size_t(x) * 3] = png_byte(p >> 16);
            row[size_t(x) * 3 + 1] = png_byte(p >> 8);
            row[size_t(x) * 3 + 2] = png_byte(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const PixelImage& image, const std::string& path, std::string* why) {
    std::string dummy;
    if (!why) why = &dummy;
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * size_t(image.height)) {
        *why = "the picture is empty";
        return false;
    }
    std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        *why = std::string("cannot create ") + temp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = Encode(image, f, why);
    // Buffered bytes may fail only now, on a full disk for example. Testing `ok` last keeps
    // Encode's earlier message.
    if (std::fflush(f) != 0 && ok) {
        *why = std::string("cannot write ") + temp + ": " + std::strerror(errno);
        ok = false;
    }
    // Closes the file even after a failure, before it is renamed or removed.
    if (std::fclose(f) != 0 && ok) {
        *why = std::string("cannot write ") + temp + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        *why = std::string("cannot rename to ") + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) std::remove(temp.c_str());
    return ok;
}

}  // namespace w32

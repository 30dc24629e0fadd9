/* The stand-in for the product's program, lv.exe, shipped in the payload so that the
 * installer's launch of the product can be seen to happen. When started it appends one line
 * to "lv-launch.log" in its own folder:
 *   {"argv":["/.../lv.exe","/restored"],"cwd":"/...","pid":123}
 * and exits 0. The line is written with a single write() to a file opened for appending, so
 * launches at the same time never interleave. */
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct buffer {
    char *data;
    size_t length, capacity;
};

static void put(struct buffer *b, const char *s, size_t n) {
    if (b->length + n + 1 > b->capacity) {
        size_t capacity = (b->capacity + n + 1) * 2;
        char *data = realloc(b->data, capacity);
        if (!data) exit(1);
        b->data = data;
        b->capacity = capacity;
    }
    memcpy(b->data + b->length, s, n);
    b->length += n;
}

static void puts_(struct buffer *b, const char *s) { put(b, s, strlen(s)); }

/* Length of the valid UTF-8 sequence at s (at most left bytes), or 0. */
static size_t utf8_length(const unsigned char *s, size_t left) {
    size_t n;
    if (s[0] < 0x80) return 1;
    if (s[0] >= 0xC2 && s[0] <= 0xDF) n = 2;
    else if (s[0] >= 0xE0 && s[0] <= 0xEF) n = 3;
    else if (s[0] >= 0xF0 && s[0] <= 0xF4) n = 4;
    else return 0;
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((s[i] & 0xC0) != 0x80) return 0;
    return n;
}

/* A JSON string; bytes that are not UTF-8 are written as \u00XX so the line stays valid. */
static void put_json_string(struct buffer *b, const char *text) {
    const unsigned char *s = (const unsigned char *)text;
    size_t left = strlen(text);
    char esc[8];
    put(b, "\"", 1);
    while (left > 0) {
        unsigned char c = *s;
        size_t n = utf8_length(s, left);
        if (c == '"' || c == '\\') {
            esc[0] = '\\';
            esc[1] = (char)c;
            put(b, esc, 2);
            n = 1;
        } else if (c < 0x20 || c == 0x7F || n == 0) {
            snprintf(esc, sizeof esc, "\\u%04x", c);
            puts_(b, esc);
            n = 1;
        } else {
            put(b, (const char *)s, n);
        }
        s += n;
        left -= n;
    }
    put(b, "\"", 1);
}

int main(int argc, char **argv) {
    char self[PATH_MAX], cwd[PATH_MAX], pid[32];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 0;
    self[n] = '\0';
    char *slash = strrchr(self, '/');
    if (!slash) return 0;
    strcpy(slash + 1, "lv-launch.log");
    if (!getcwd(cwd, sizeof cwd)) strcpy(cwd, "");

    struct buffer line = {0};
    puts_(&line, "{\"argv\":[");
    for (int i = 0; i < argc; ++i) {
        if (i) puts_(&line, ",");
        put_json_string(&line, argv[i]);
    }
    puts_(&line, "],\"cwd\":");
    put_json_string(&line, cwd);
    snprintf(pid, sizeof pid, ",\"pid\":%ld}\n", (long)getpid());
    puts_(&line, pid);

    int fd = open(self, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line.data, line.length) != (ssize_t)line.length) {
        perror("lv.exe: cannot write lv-launch.log");
    }
    if (fd >= 0) close(fd);
    free(line.data);
    return 0;
}

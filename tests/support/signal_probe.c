/* Preloaded into a program under test (LD_PRELOAD) to catch signal handlers that call functions
 * which are not safe in a signal handler. Every handler installed with sigaction or signal is
 * wrapped so that the probe knows when one runs; a call of malloc, free, the stdio functions or
 * ncurses' screen functions from inside a handler is written, by name, one a line, to the file
 * named by LV_SIGNAL_PROBE. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t inHandler = 0;
static void (*handlers[NSIG])(int);
static int reportFd = -1;

__attribute__((constructor)) static void OpenReport(void) {
    const char* path = getenv("LV_SIGNAL_PROBE");
    if (path && *path) reportFd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

static void Called(const char* name) {
    if (!inHandler || reportFd < 0) return;
    ssize_t r = write(reportFd, name, strlen(name));
    r = write(reportFd, "\n", 1);
    (void)r;
}

static void Wrapper(int sig) {
    ++inHandler;
    handlers[sig](sig);
    --inHandler;
}

typedef int (*SigactionFn)(int, const struct sigaction*, struct sigaction*);

int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
    static SigactionFn real;
    if (!real) real = (SigactionFn)dlsym(RTLD_NEXT, "sigaction");
    struct sigaction wrapped;
    void (*given)(int) = 0;
    if (act && sig > 0 && sig < NSIG && !(act->sa_flags & SA_SIGINFO) && act->sa_handler != SIG_DFL &&
        act->sa_handler != SIG_IGN) {
        wrapped = *act;
        wrapped.sa_handler = Wrapper;
        given = act->sa_handler;
        act = &wrapped;
    }
    void (*before)(int) = sig > 0 && sig < NSIG ? handlers[sig] : 0;
    int r = real(sig, act, old);
    if (r == 0 && old && !(old->sa_flags & SA_SIGINFO) && old->sa_handler == Wrapper) old->sa_handler = before;
    if (r == 0 && act && sig > 0 && sig < NSIG) handlers[sig] = given;
    return r;
}

sighandler_t signal(int sig, sighandler_t handler) {
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(sig, &sa, &old) != 0) return SIG_ERR;
    return old.sa_handler;
}

/* The functions watched. malloc and its kin reach glibc through its own exported names, which
 * need no dlsym (dlsym may allocate). */
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);

void* malloc(size_t n) {
    Called("malloc");
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    Called("calloc");
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    Called("realloc");
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (p) Called("free");
    __libc_free(p);
}

#define NEXT(type, name) ((type)dlsym(RTLD_NEXT, name))

int fflush(FILE* f) {
    Called("fflush");
    return NEXT(int (*)(FILE*), "fflush")(f);
}
int vfprintf(FILE* f, const char* format, va_list args) {
    Called("vfprintf");
    return NEXT(int (*)(FILE*, const char*, va_list), "vfprintf")(f, format, args);
}
int fprintf(FILE* f, const char* format, ...) {
    Called("fprintf");
    va_list args;
    va_start(args, format);
    int r = NEXT(int (*)(FILE*, const char*, va_list), "vfprintf")(f, format, args);
    va_end(args);
    return r;
}
int fputs(const char* s, FILE* f) {
    Called("fputs");
    return NEXT(int (*)(const char*, FILE*), "fputs")(s, f);
}
size_t fwrite(const void* p, size_t size, size_t n, FILE* f) {
    Called("fwrite");
    return NEXT(size_t (*)(const void*, size_t, size_t, FILE*), "fwrite")(p, size, n, f);
}

/* ncurses, where the program takes it from a shared library. */
#define CURSES(name)                                        \
    int name(void) {                                        \
        Called(#name);                                      \
        int (*real)(void) = NEXT(int (*)(void), #name);     \
        return real ? real() : -1;                          \
    }
CURSES(endwin)
CURSES(refresh)
CURSES(doupdate)

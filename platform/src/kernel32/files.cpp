// File functions: creating, writing, reading, closing, renaming and deleting files on the
// machine's drives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "errno_map.h"
#include "handles.h"
#include "host/host_ops.h"
#include "host/paths.h"
#include "host/temporaries.h"
#include "host/trace.h"
#include "host/unnamed_temporaries.h"
#include "w32/winbase.h"

namespace w32 {
namespace {

// How much a file takes before its bytes are sent on to the disk without waiting.
const uint64_t kWritebackBytes = 4 << 20;

struct FileObject : KernelObject {
    int fd = -1;
    bool volume = false;  // a handle on a whole drive ("\\.\C:")
    bool isFolder = false;  // a handle on a folder (FILE_FLAG_BACKUP_SEMANTICS)
    std::string host;
    uint64_t notWrittenBack = 0;  // bytes written since the disk was last asked to take them
    UnnamedRef unnamed;  // a temporary file without a name yet: it keeps the descriptor
    ~FileObject() override {
        if (unnamed) UnnamedHandleClosed(unnamed);
        else if (fd >= 0) Host().close(fd);
    }
};

// Windows runs any file named *.exe or *.com; here such a file gets the executable bit when it
// is created or renamed into that name, so that the shell can start it.
bool IsProgramName(const std::string& host) {
    size_t dot = host.find_last_of("./");
    if (dot == std::string::npos || host[dot] != '.') return false;
    std::string ext = host.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower((unsigned char)c));
    return ext == "exe" || ext == "com";
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

}  // namespace
}  // namespace w32

using namespace w32;

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                          DWORD flags, HANDLE) {
    HANDLE result = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    do {
        if (!name) { error = ERROR_INVALID_PARAMETER; break; }
        // A drive ("\\.\C:"), or a folder opened with FILE_FLAG_BACKUP_SEMANTICS: handles whose
        // use here is FlushFileBuffers, which makes all that was written on the drive, or the
        // names in the folder, durable.
        const bool volume = std::strlen(name) == 6 && std::strncmp(name, "\\\\.\\", 4) == 0 &&
                            std::isalpha((unsigned char)name[4]) && name[5] == ':';
        // Otherwise it acts in the folder its caller has just asked about (the extraction tests a
        // name, then creates its temporary file there), so the folder's recent check and names serve.
        ResolvedPath p = volume ? ResolvePath(std::string(name + 4) + "\\") : ResolvePath(name, PathUse::Act);
        if (p.error) { error = p.error; break; }
        if (volume || (p.exists && p.isDirectory && (flags & FILE_FLAG_BACKUP_SEMANTICS))) {
            if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) { error = ERROR_ACCESS_DENIED; break; }
            int fd = Host().open(p.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) { error = Win32ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND); break; }
            auto obj = std::make_unique<FileObject>();
            obj->fd = fd;
            obj->volume = volume;
            obj->isFolder = !volume;
            obj->host = std::move(p.host);
            result = AddKernelObject(std::move(obj));
            break;
        }
        if (p.isRoot || (p.exists && p.isDirectory)) { error = ERROR_ACCESS_DENIED; break; }
        int oflags = O_CLOEXEC;
        bool rd = access & GENERIC_READ, wr = access & GENERIC_WRITE;
        oflags |= (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
        switch (disposition) {
            case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
            case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
            case OPEN_EXISTING: break;
            case OPEN_ALWAYS: oflags |= O_CREAT; break;
            case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
            default: error = ERROR_INVALID_PARAMETER; break;
        }
        if (error) break;
        mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
        if (IsProgramName(p.host)) mode |= 0111;
        const bool newTemporary = disposition == CREATE_NEW && (flags & FILE_ATTRIBUTE_TEMPORARY);
        if (newTemporary && wr && !p.exists) {
            // Made without a name, where the file system can: it gets its name when it is moved.
            UnnamedRef unnamed;
            int fd = CreateUnnamedTemporary(p.folder, p.leaf, (rd ? O_RDWR : O_WRONLY), mode, unnamed);
            if (fd >= 0) {
                auto obj = std::make_unique<FileObject>();
                obj->fd = fd;
                obj->host = std::move(p.host);
                obj->unnamed = std::move(unnamed);
                result = AddKernelObject(std::move(obj));
                break;
            }
            if (errno != EOPNOTSUPP) {
                error = errno == EEXIST ? ERROR_FILE_EXISTS : Win32ErrorFromErrno(errno);
                break;
            }
        }
        // A new temporary file is recorded as this process's, so that it does not outlive a kill.
        std::optional<TemporaryCreation> temporary;
        if (newTemporary) temporary.emplace(p.host);
        HostOps& host = Host();
        bool existed = p.exists;
        int fd;
        if (!existed && (oflags & O_CREAT) && !(oflags & O_EXCL)) {
            // Made here unless another program made it since the folder was looked at.
            fd = host.openat(p.folder->fd, p.leaf.c_str(), oflags | O_EXCL, mode);
            if (fd < 0 && errno == EEXIST) {
                existed = true;
                fd = host.openat(p.folder->fd, p.leaf.c_str(), oflags, mode);
            }
        } else {
            fd = host.openat(p.folder->fd, p.leaf.c_str(), oflags, mode);
        }
        int e = fd < 0 ? errno : 0;
        if (fd < 0 && temporary) temporary->Failed();
        // A name taken that the folder's names did not hold: another program is at work there.
        if (existed != p.exists || e == EEXIST) NoteNamesStale(p.folder);
        if (fd < 0) {
            error = (e == EEXIST) ? ERROR_FILE_EXISTS : Win32ErrorFromErrno(e);
            break;
        }
        if (!existed) NoteEntryAdded(p.folder, p.leaf, false);
        // Windows reports ERROR_ALREADY_EXISTS for an always-disposition that found the file.
        if (existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)) error = ERROR_ALREADY_EXISTS;
        auto obj = std::make_unique<FileObject>();
        obj->fd = fd;
        obj->host = std::move(p.host);
        result = AddKernelObject(std::move(obj));
    } while (false);
    SetLastError(error);
    W32_TRACE("CreateFileA", TraceValue(result), name, access, share, disposition, flags);
    return result;
}

BOOL WINAPI WriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD written, LPVOID) {
    if (written) *written = 0;
    FileObject* f = GetKernelObjectAs<FileObject>(h);
    BOOL ok = TRUE;
    DWORD done = 0;
    if (!f) {
        ok = Fail(ERROR_INVALID_HANDLE);
    } else {
        HostOps& host = Host();
        const char* p = static_cast<const char*>(buffer);
        while (done < count) {
            ssize_t n = host.write(f->fd, p + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = Fail(Win32ErrorFromErrno(errno));
                break;
            }
            if (n == 0) {  // a disk that takes nothing more and says no more
                ok = Fail(ERROR_DISK_FULL);
                break;
            }
            done += DWORD(n);
        }
        // A large file goes to the disk while it is being written, so that a sync later (its
        // group's, before the rename reaches the disk) waits only for its last part.
        if (f->unnamed) NoteUnnamedWritten(f->unnamed, done);
        f->notWrittenBack += done;
        if (f->notWrittenBack >= kWritebackBytes) {
            host.startWriteback(f->fd);  // only a hint: its failure changes nothing
            f->notWrittenBack = 0;
        }
        if (written) *written = done;
    }
    W32_TRACE("WriteFile", ok, h, count, done);
    return ok;
}

BOOL WINAPI ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD read, LPVOID) {
    if (read) *read = 0;
    FileObject* f = GetKernelObjectAs<FileObject>(h);
    BOOL ok = TRUE;
    DWORD done = 0;
    if (!f) {
        ok = Fail(ERROR_INVALID_HANDLE);
    } else {
        char* p = static_cast<char*>(buffer);
        while (done < count) {
            ssize_t n = Host().read(f->fd, p + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = Fail(Win32ErrorFromErrno(errno));
                break;
            }
            if (n == 0) break;
            done += DWORD(n);
        }
        if (read) *read = done;
    }
    W32_TRACE("ReadFile", ok, h, count, done);
    return ok;
}

DWORD WINAPI SetFilePointer(HANDLE h, LONG distance, PLONG high, DWORD method) {
    FileObject* f = GetKernelObjectAs<FileObject>(h);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    off_t offset = high ? (off_t(*high) << 32) | off_t(DWORD(distance)) : off_t(distance);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t r = Host().lseek(f->fd, offset, whence);
    if (r < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (high) *high = LONG(r >> 32);
    SetLastError(ERROR_SUCCESS);
    return DWORD(r & 0xFFFFFFFF);
}

DWORD WINAPI GetFileSize(HANDLE h, LPDWORD high) {
    FileObject* f = GetKernelObjectAs<FileObject>(h);
    struct stat st;
    if (!f || Host().fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (high) *high = DWORD(uint64_t(st.st_size) >> 32);
    return DWORD(st.st_size & 0xFFFFFFFF);
}

BOOL WINAPI FlushFileBuffers(HANDLE h) {
    FileObject* f = GetKernelObjectAs<FileObject>(h);
    BOOL ok = TRUE;
    if (!f) {
        ok = Fail(ERROR_INVALID_HANDLE);
    } else {
        // A drive's or a folder's flush asks for every name given so far: what waits is committed.
        if (f->volume || f->isFolder) CommitWaitingNames();
        // A drive's flush makes the names of this run's temporaries on it durable: their list first.
        if (f->volume) MakeTemporaryListDurableBefore(f->fd);
        if ((f->volume ? Host().syncfs(f->fd) : Host().fsync(f->fd)) != 0) ok = Fail(Win32ErrorFromErrno(errno));
    }
    W32_TRACE("FlushFileBuffers", ok, h);
    return ok;
}

BOOL WINAPI CloseHandle(HANDLE h) {
    BOOL ok = CloseKernelObject(h) ? TRUE : Fail(ERROR_INVALID_HANDLE);
    W32_TRACE("CloseHandle", ok, h);
    return ok;
}

BOOL WINAPI DeleteFileA(LPCSTR name) {
    BOOL ok = TRUE;
    ResolvedPath p = ResolvePath(name ? name : "", PathUse::Act, true);
    const UnnamedRef& unnamed = p.unnamed;
    if (p.error) {
        ok = Fail(p.error);
    } else if (unnamed) {
        DropUnnamed(unnamed);  // it had no name on the disk: nothing to remove there
    } else if (p.isRoot || (p.exists && p.isDirectory)) {
        ok = Fail(ERROR_ACCESS_DENIED);
    } else if (Host().unlinkat(p.folder->fd, p.leaf.c_str(), 0) != 0) {
        // A name missing from the folder's names is still tried: the unlink tells whether it is there.
        ok = Fail(Win32ErrorFromErrno(errno));
    } else if (!p.exists) {
        NoteNamesStale(p.folder);
    } else {
        NoteEntryRemoved(p.folder, p.leaf, false);
    }
    W32_TRACE("DeleteFileA", ok, name);
    return ok;
}

// Moves an entry between open folders. Without replace the target must not appear meanwhile: a
// rename that never replaces, in one step; where the file system cannot do that, link() (which
// never replaces) and unlink(), whose second name a kill in between would leave is a temporary
// name removed by the next process (host/temporaries.h).
int MoveEntry(const ResolvedPath& src, const ResolvedPath& dst, bool replace) {
    HostOps& host = Host();
    int from = src.folder->fd, to = dst.folder->fd;
    if (replace) return host.renameat2(from, src.leaf.c_str(), to, dst.leaf.c_str(), 0);
    int r = host.renameat2(from, src.leaf.c_str(), to, dst.leaf.c_str(), RENAME_NOREPLACE);
    if (r != 0 && !src.isDirectory && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
        r = host.linkat(from, src.leaf.c_str(), to, dst.leaf.c_str(), 0);
        if (r == 0) host.unlinkat(from, src.leaf.c_str(), 0);
    }
    return r;
}

// Moves a temporary file that has no name yet: in this process's view at once, on the disk with
// its group's commit (unnamed_temporaries.h); never replacing. To replace, it is given its own
// name first and renamed as any file.
int MoveWaitingFile(const UnnamedRef& file, ResolvedPath& src, const ResolvedPath& dst, bool replace) {
    if (!(replace && dst.exists)) return MoveUnnamed(file, dst.folder, dst.leaf);
    if (!NameUnnamed(src.folder, src.leaf)) return -1;
    src.exists = true;
    src.host = (src.folder->host == "/" ? "" : src.folder->host) + "/" + src.leaf;
    return MoveEntry(src, dst, true);
}

// A file's data goes to the disk before it gets another name, so that the name, once the disk has
// it, never points at less than the file holds now.
void MakeDataDurableBeforeRename(const ResolvedPath& src) {
    int fd = Host().openat(src.folder->fd, src.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return;
    struct stat st;
    if (Host().fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) Host().fdatasync(fd);
    Host().close(fd);
}

BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    BOOL ok = TRUE;
    OnePathCall call;  // both names as the folders stood when the call began
    // Both names are in folders the caller has just worked in (the extraction renames its
    // temporary file to the name it tested).
    ResolvedPath src = ResolvePath(from ? from : "", PathUse::Act, true);
    const UnnamedRef unnamed = src.unnamed;
    // A folder moves with the temporary files waiting in it: they get their names first.
    if (!src.error && src.exists && src.isDirectory) NameUnnamedUnder(src.host);
    ResolvedPath dst = ResolvePath(to ? to : "", PathUse::Act);
    HostOps& host = Host();
    if (!src.error && !src.isRoot && !src.exists && !unnamed) {
        // Not among the folder's names: another program may have made it since they were read.
        struct stat st;
        if (host.fstatat(src.folder->fd, src.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            src.exists = true;
            src.isDirectory = S_ISDIR(st.st_mode);
            NoteNamesStale(src.folder);
        }
    }
    if (src.error) {
        ok = Fail(src.error);
    } else if (src.isRoot) {
        ok = Fail(ERROR_ACCESS_DENIED);
    } else if (!src.exists && !unnamed) {
        ok = Fail(ERROR_FILE_NOT_FOUND);
    } else if (dst.error) {
        ok = Fail(dst.error);
    } else if (dst.isRoot || (dst.exists && (!(flags & MOVEFILE_REPLACE_EXISTING) || dst.isDirectory))) {
        ok = Fail(dst.isRoot || dst.isDirectory ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
    } else if ((unnamed ? MoveWaitingFile(unnamed, src, dst, flags & MOVEFILE_REPLACE_EXISTING)
                        : (src.isDirectory || (MakeDataDurableBeforeRename(src), true),
                           MoveEntry(src, dst, (flags & MOVEFILE_REPLACE_EXISTING) && !src.isDirectory))) != 0) {
        int e = errno;
        if (e == EEXIST) NoteNamesStale(dst.folder);
        ok = Fail(e == EEXIST ? ERROR_ALREADY_EXISTS : Win32ErrorFromErrno(e));
    } else {
        // A name given on the disk is made durable with the next commit; one waiting there is
        // given with it. Write-through: before the call returns.
        if (src.exists) NoteNameToCommit(dst.folder);
        if (flags & MOVEFILE_WRITE_THROUGH) CommitWaitingNames();
        if (IsProgramName(dst.host) && !src.isDirectory) {
            struct stat st;
            // A file that waits for its name is changed through its descriptor.
            const int fd = unnamed && !src.exists ? DescriptorOf(unnamed) : -1;
            if ((fd >= 0 ? host.fstat(fd, &st) : host.fstatat(dst.folder->fd, dst.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW)) == 0 &&
                S_ISREG(st.st_mode) && !(st.st_mode & S_IXUSR)) {
                mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
                fd >= 0 ? host.fchmod(fd, mode) : host.chmod(dst.host.c_str(), mode);
            }
        }
        // A file without a name that now waits under its final one is not in the folder's names
        // until its group's commit links it; a lookup finds it among the waiting files meanwhile.
        if (src.exists) NoteEntryMoved(src.folder, src.leaf, dst.folder, dst.leaf, src.isDirectory);
    }
    W32_TRACE("MoveFileExA", ok, from, to, flags);
    return ok;
}

UINT WINAPI GetTempFileNameA(LPCSTR dir, LPCSTR prefix, UINT unique, LPSTR out) {
    std::string base = dir ? dir : "";
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += "\\";
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : "";
    UINT result = 0;
    DWORD error = ERROR_SUCCESS;
    static std::atomic<unsigned> counter{unsigned(::getpid() * 7919u)};
    for (int attempt = 0; attempt < 65535; ++attempt) {
        UINT n = unique ? unique : (counter++ & 0xFFFF);
        if (n == 0) continue;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", n & 0xFFFFu);
        std::string candidate = base + pre + hex + ".TMP";
        if (candidate.size() >= MAX_PATH) {
            error = ERROR_BUFFER_OVERFLOW;
            break;
        }
        if (unique) {
            std::strcpy(out, candidate.c_str());
            result = unique;
            break;
        }
        ResolvedPath p = ResolvePath(candidate, attempt ? PathUse::Act : PathUse::Look);
        if (p.error) {
            error = p.error;
            break;
        }
        if (p.isRoot || p.exists) continue;  // taken, in some letter case
        TemporaryCreation temporary(p.host);
        int fd = Host().openat(p.folder->fd, p.leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        int e = fd < 0 ? errno : 0;
        if (fd < 0) temporary.Failed();
        if (fd >= 0) {
            Host().close(fd);
            NoteEntryAdded(p.folder, p.leaf, false);
            std::strcpy(out, candidate.c_str());
            result = n;
            break;
        }
        if (e != EEXIST) {
            error = Win32ErrorFromErrno(e, ERROR_PATH_NOT_FOUND);
            break;
        }
        NoteNamesStale(p.folder);
    }
    SetLastError(error);
    W32_TRACE("GetTempFileNameA", result, dir, prefix, unique, result ? TraceValue(out) : TraceValue(nullptr));
    return result;
}

// The extraction loop over the payload's records.
//
// A file is inflated into a temporary file in its target folder and renamed to its name only
// once every byte is written and the zlib stream's Adler-32 trailer has been checked, so a
// failure never leaves a half-written file under the final name (a later run would take it for
// installed and skip it). Errors keep the final path in their message.
#include "ExtractPayload.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "FileStream.h"
#include "PayloadReader.h"
#include "ProgressUpdates.h"
#include "Streams.h"
#include "ZlibStream.h"
#include "driver/FolderRules.h"
#include "driver/InstallState.h"
#include "w32/windows.h"

namespace {

const char* const kInstallationDirectoryMacro = "[InstallationDirectory]";
const char* const kWindowsDirectoryMacro = "[WindowsDirectory]";
const char* const kSystemDirectoryMacro = "[SystemDirectory]";
const char* const kBitmapsMacro = "[Bitmaps]";

[[noreturn]] void RaiseDamaged() { Raise<EReadError>("Stream read error"); }

[[noreturn]] void RaiseCannotCreate(const std::string& path) {
    Raise<EFCreateError>(rtl::Format("Cannot create file %s", path));
}

void ExtractDirectoryRecord(TStream* payload) {
    TInstallState& s = InstallState;
    ShortString name;
    ReadShortString(payload, name);
    s.TargetDir = name.ToString();
    // Macros match byte for byte, letter case included; anything else is a folder as it stands.
    if (s.TargetDir == kInstallationDirectoryMacro)
        s.TargetDir = s.InstallDir;
    else if (s.TargetDir == kWindowsDirectoryMacro)
        s.TargetDir = s.WindowsDir;
    else if (s.TargetDir == kSystemDirectoryMacro)
        s.TargetDir = s.SystemDir;
    else if (s.TargetDir == kBitmapsMacro)
        s.TargetDir = s.InstallDir + "bitmaps\\";
    MakeDirectoryPath(s.TargetDir);
}

// The failures of creating the file itself, found before anything is inflated: the path names
// a folder, its folder is missing, or the name is not valid. The existence test has looked the
// path up already; only a name that its search took for a pattern (wildcards, a separator at the
// end, no name at all) is looked at once more, as a path.
void CheckTargetPath(const std::string& path, size_t folderLength, PathState state) {
    std::string name = path.substr(folderLength);
    if (state == PathState::Missing && (name.empty() || name.find_first_of("*?/") != std::string::npos)) {
        DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            state = GetLastError() == ERROR_FILE_NOT_FOUND ? PathState::Missing : PathState::Unusable;
        else
            state = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathState::Folder : PathState::File;
    }
    if (state == PathState::Folder || state == PathState::Unusable) RaiseCannotCreate(path);
}

// The decompression stream of the last file written, kept for the next one: a stream holds
// 64 KiB of input buffer and zlib's state and window (about 40 KiB more), and making and freeing
// all that for every file of a run of small ones cost more than inflating them. Decompressor
// names it only while a file is being written; it is freed when the extraction ends or fails.
TDecompressionStream* SpareDecompressor = nullptr;

void FreeSpareDecompressor() {
    delete SpareDecompressor;
    SpareDecompressor = nullptr;
}

// The decompression stream for the next file, over the payload at its current position.
TDecompressionStream* DecompressorFor(TStream* payload) {
    if (SpareDecompressor) {
        SpareDecompressor->Reuse(payload);
        return SpareDecompressor;
    }
    return SpareDecompressor = new TDecompressionStream(payload);
}

// Frees the streams of the file being written (the decompression stream waits for the next).
void ReleaseFileStreams() {
    TInstallState& s = InstallState;
    delete s.OutputFile;
    s.OutputFile = nullptr;
    s.Decompressor = nullptr;
}

// Creates OutputFile under a new name in the folder of the final path and returns that name.
// CREATE_NEW never touches a file that stands there already; a name that is taken is skipped.
// As a temporary file it does not outlive the run: should the process be killed before the
// rename, the next run on the machine removes it. The name that worked last serves again (its
// file has been renamed away since), so a run needs only a few names.
std::string CreateTemporaryOutputFile(const std::string& finalPath, size_t folderLength) {
    static unsigned number = 1;
    std::string path;
    path.reserve(folderLength + 12);
    for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
        unsigned n = (number + attempt) & 0xFFFF;
        char name[] = "~lv0000.TMP";  // the number in four upper-case hexadecimal digits
        for (int digit = 0; digit < 4; ++digit) name[6 - digit] = "0123456789ABCDEF"[(n >> (4 * digit)) & 0xF];
        path.assign(finalPath, 0, folderLength);
        path += name;
        try {
            InstallState.OutputFile = new TFileStream(path, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY);
            number = n;
            return path;
        } catch (const EFCreateError&) {
            DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
        }
    }
    RaiseCannotCreate(finalPath);
}

void WriteFileRecord(TStream* payload, std::string path, PathState state) {
    TInstallState& s = InstallState;
    s.Decompressor = DecompressorFor(payload);

    const size_t folderLength = DirectoryPartLength(path);
    std::string tempPath;
    try {
        CheckTargetPath(path, folderLength, state);
        // In the target folder, so that the final rename stays within one folder and one disk.
        tempPath = CreateTemporaryOutputFile(path, folderLength);
    } catch (...) {
        ReleaseFileStreams();
        throw;
    }

    try {
        s.OutputFile->CopyBytes(s.Decompressor, s.FileSize);
        // A file of size 0 reads nothing from its data field.
        if (s.FileSize > 0) s.Decompressor->CheckStreamEnd();
    } catch (...) {
        ReleaseFileStreams();
        DeleteFileA(tempPath.c_str());
        throw;
    }
    ReleaseFileStreams();

    // Without MOVEFILE_REPLACE_EXISTING: if another program put a file under this name while
    // this one was being written, that file stays and ours goes.
    if (!MoveFileExA(tempPath.c_str(), path.c_str(), 0)) {
        DWORD error = GetLastError();
        DeleteFileA(tempPath.c_str());
        if (!(error == ERROR_ALREADY_EXISTS && IsExistingFile(path))) RaiseCannotCreate(path);
    }
}

void ExtractFileRecord(TStream* payload, int64_t payloadEnd) {
    TInstallState& s = InstallState;
    ShortString name;
    ReadShortString(payload, name);
    s.FileName = name.ToString();
    s.FileSize = ReadLong(payload);
    int32_t compressedSize = ReadLong(payload);
    int64_t dataStart = payload->Position();
    // Sizes with the top bit set, or a data field that would end beyond the payload, are damage:
    // nothing of such a record is shown or written.
    if (s.FileSize < 0 || compressedSize < 0 || dataStart < 0 || dataStart + compressedSize > payloadEnd)
        RaiseDamaged();
    s.NextRecordPos = int32_t(dataStart + compressedSize);

    ShowCurrentFile(s.FileName);
    // Win32 reads a path up to its first NUL byte; a name holding one is used as the calls see
    // it, so that the temporary names made in its folder are names of their own and not all cut
    // back to the same path (which cost one failing create for every one of 65,536 names).
    std::string path = s.TargetDir + s.FileName;
    path.resize(std::strlen(path.c_str()));
    // Existence is the only test (IsExistingFile's): whatever stands under the name is left as it
    // is, unread.
    PathState state = ExaminePath(path);
    if (state != PathState::File) WriteFileRecord(payload, std::move(path), state);
    payload->SetPosition(s.NextRecordPos);

    // Only a payload whose sizes add up beyond any valid total gets here above INT32_MAX.
    int64_t done = int64_t(s.DoneBytes) + s.FileSize;
    s.DoneBytes = int32_t(done > INT32_MAX ? INT32_MAX : done);
    // With a total of 0 there is no percentage to show: the bar stays where it is.
    if (s.TotalBytes > 0) {
        int64_t percent = int64_t(s.DoneBytes) * 100 / s.TotalBytes;
        SetProgressPercent(int32_t(percent > INT32_MAX ? INT32_MAX : percent));
    }
}

}  // namespace

void ExtractPayload(TStream* payload, uint16_t recordCount) {
    // A total with the top bit set is outside the format, like any other such size.
    if (InstallState.TotalBytes < 0) RaiseDamaged();
    const int64_t payloadEnd = payload->Size();
    try {
        for (uint32_t record = 0; record < recordCount; ++record) {
            uint16_t type = ReadWord(payload);
            if (type == 1)
                ExtractDirectoryRecord(payload);
            else if (type == 2)
                ExtractFileRecord(payload, payloadEnd);
            // Any other type is just its two bytes; it still counts as a record.
        }
    } catch (...) {
        // A failure leaves the decompression stream in no defined state: it goes.
        FreeSpareDecompressor();
        throw;
    }
    FreeSpareDecompressor();
}

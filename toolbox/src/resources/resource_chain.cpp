// Opening, closing and updating resource files; the current file and the chain.
#include "resource_state.h"

#include <toolbox/files.h>
#include <toolbox/memory.h>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

using namespace tbx_resources;

namespace {

// Hands out reference numbers round-robin from 2 to 32767, skipping any in use. Returns 0 when
// every number has been tried.
ResFileRefNum unusedRefNum() {
    static ResFileRefNum next = 2;
    for (int tries = 0; tries < 0x7FFF; ++tries) {
        ResFileRefNum candidate = next;
        // next moves on past the returned candidate, so the number of a file closed just now is
        // not handed out again at once.
        next = next >= 0x7FFF ? 2 : ResFileRefNum(next + 1);
        if (!findFile(candidate)) return candidate;
    }
    return 0;
}

// Compares canonical paths, so two spellings of the same file find the same open record.
OpenFile* openByPath(const std::filesystem::path& canonical) {
    for (auto& file : state().chain)
        if (file->hostPath == canonical) return file.get();
    return nullptr;
}

// The path of a file without links, ".." or "."; for a file that is open, the path under which it was opened,
// as the system keeps it (one call instead of a look at every folder on the way).
OSErr canonicalPath(const std::filesystem::path& hostPath, int fd, std::filesystem::path& canonical) {
    if (fd >= 0) {
        char link[32], target[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t length = ::readlink(link, target, sizeof target);
        // readlink does not add a terminator, so the returned length bounds the view.
        std::string_view found(target, length > 0 ? size_t(length) : 0);
        // Not for a file removed meanwhile, whose path the system marks, nor where /proc is not there.
        if (length > 0 && size_t(length) < sizeof target && found.front() == '/' && !found.ends_with(" (deleted)")) {
            canonical = std::filesystem::path(found);
            return noErr;
        }
    }
    // Fallback for when the descriptor path gave nothing. weakly_canonical also accepts a path
    // whose tail does not exist; an error from it becomes fnfErr.
    std::error_code ec;
    canonical = std::filesystem::weakly_canonical(hostPath, ec);
    return ec ? fnfErr : noErr;
}

// Reads the file that is open (the open's error when it could not be) and makes its open record (not yet in
// the chain).
OSErr readOpenFile(const TbxFileDescriptor& opened, int openError, const std::filesystem::path& canonical,
                   bool writable, std::unique_ptr<OpenFile>& out) {
    // When the open failed, its saved errno is turned into the OSErr.
    if (opened.fd < 0) return TbxStatusFromErrno(openError);
    auto bytes = std::make_shared<FileBytes>();
    OSErr err = ReadWholeFile(opened.fd, *bytes);
    if (err != noErr) return err;
    // The whole file buffer is shared; each DiskBytes refers into it by offset and length and
    // keeps it alive.
    std::shared_ptr<const FileBytes> image = std::move(bytes);
    auto file = std::make_unique<OpenFile>();
    file->hostPath = canonical;
    file->writable = writable;
    UInt16 mapAttributes = 0;
    err = ParseResourcePositions(
        image->data(), image->size(), mapAttributes,
        [&file](size_t references) {
            file->entries.reserve(references);
            file->disk.reserve(references);
        },
        [&file, &image](ResourcePosition&& at) {
            TbxResource& res = at.resource;
            Entry entry;
            entry.key = file->nextKey++;
            entry.type = res.type;
            entry.id = res.id;
            entry.hasName = res.hasName;
            entry.name = res.name;
            entry.attributes = res.attributes;
            file->entries.push_back(std::move(entry));
            file->disk.push_back(DiskResource{file->entries.back().key, std::move(res), DiskBytes(image, at.dataAt, at.length)});
        });
    if (err != noErr) return err;
    // The changed mark is cleared, so a freshly opened file does not count as changed.
    file->mapAttributes = UInt16(mapAttributes & ~mapChanged);
    out = std::move(file);
    return noErr;
}

void disposeHandles(OpenFile& file) {
    for (Entry& entry : file.entries) {
        if (entry.handle) DisposeHandle(entry.handle);
        entry.handle = nullptr;
    }
}

// An unknown reference number does nothing. The closed file's handles are disposed before its
// record is erased.
void removeFromChain(ResFileRefNum refNum) {
    State& s = state();
    size_t index = chainIndex(refNum);
    if (index == s.chain.size()) return;
    disposeHandles(*s.chain[index]);
    s.chain.erase(s.chain.begin() + long(index));
    if (s.current == refNum) {
        // The file below the closed one becomes current; failing that the top of the chain.
        if (index < s.chain.size()) s.current = s.chain[index]->refNum;
        else s.current = s.chain.empty() ? 0 : s.chain.front()->refNum;
    }
}

}  // namespace

OSErr ResError() { return state().error; }

// A file already open under the same canonical path returns its existing reference number; no new
// record is made and the permission is not checked again.
OSErr TbxOpenResFileAtPath(const std::filesystem::path& hostPath, SInt8 permission, ResFileRefNum* refNum) {
    if (refNum) *refNum = -1;
    if (permission < fsCurPerm || permission > fsRdWrShPerm) return setError(paramErr);
    // The file is opened once: its canonical path and its bytes come from what is open.
    TbxFileDescriptor opened(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    // errno is captured right after the open, before later calls can change it.
    const int openError = errno;
    std::filesystem::path canonical;
    if (OSErr err = canonicalPath(hostPath, opened.fd, canonical); err != noErr) return setError(err);
    if (OpenFile* open = openByPath(canonical)) {
        if (refNum) *refNum = open->refNum;
        return setError(noErr);
    }
    bool writable = false;
    // Writing requires both the file and its folder to be writable. fsCurPerm takes whatever is
    // possible. An explicit write permission on an existing file that cannot be written gives
    // permErr. A missing file passes this check and then fails in readOpenFile with the open's
    // error.
    if (permission != fsRdPerm) {
        const bool canWrite = ::access(canonical.c_str(), W_OK) == 0 &&
                              ::access(canonical.parent_path().c_str(), W_OK) == 0;
        if (permission == fsCurPerm) writable = canWrite;
        else {
            if (!canWrite && ::access(canonical.c_str(), F_OK) == 0) return setError(permErr);
            writable = true;
        }
    }
    std::unique_ptr<OpenFile> file;
    if (OSErr err = readOpenFile(opened, openError, canonical, writable, file); err != noErr) return setError(err);
    file->refNum = unusedRefNum();
    if (file->refNum == 0) return setError(tmfoErr);
    State& s = state();
    s.current = file->refNum;
    if (refNum) *refNum = file->refNum;
    // The new file goes on top of the chain and becomes current.
    s.chain.insert(s.chain.begin(), std::move(file));
    return setError(noErr);
}

// At most one application file is kept. A second call with another path gives paramErr. The file
// is read-only, goes at the bottom of the chain and becomes current.
OSErr TbxOpenApplicationResFile(const std::filesystem::path& hostPath, ResFileRefNum* refNum) {
    if (refNum) *refNum = -1;
    TbxFileDescriptor opened(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    const int openError = errno;
    std::filesystem::path canonical;
    if (OSErr err = canonicalPath(hostPath, opened.fd, canonical); err != noErr) return setError(err);
    State& s = state();
    for (auto& file : s.chain) {
        if (!file->application) continue;
        if (file->hostPath != canonical) return setError(paramErr);
        if (refNum) *refNum = file->refNum;
        return setError(noErr);
    }
    if (openByPath(canonical)) return setError(paramErr);  // already open as an ordinary file
    std::unique_ptr<OpenFile> file;
    if (OSErr err = readOpenFile(opened, openError, canonical, false, file); err != noErr) return setError(err);
    file->refNum = unusedRefNum();
    if (file->refNum == 0) return setError(tmfoErr);
    file->application = true;
    s.current = file->refNum;
    if (refNum) *refNum = file->refNum;
    s.chain.push_back(std::move(file));
    return setError(noErr);
}

// Drops every file without writing, disposes their handles and restores the defaults: no current
// file, loading on, no error.
void TbxCloseAllResFilesWithoutWriting() {
    State& s = state();
    for (auto& file : s.chain) disposeHandles(*file);
    s.chain.clear();
    s.current = 0;
    s.load = true;
    s.error = noErr;
}

// Writes the file's changes and leaves it open.
void UpdateResFile(ResFileRefNum refNum) {
    OpenFile* file = findFile(refNum);
    if (!file) {
        setError(resFNotFound);
        return;
    }
    setError(writeFile(*file));
}

void CloseResFile(ResFileRefNum refNum) {
    OpenFile* file = findFile(refNum);
    if (!file) {
        setError(resFNotFound);
        return;
    }
    // A file whose changes cannot be written stays open, so nothing is lost and the caller can try again.
    if (OSErr err = writeFile(*file); err != noErr) {
        setError(err);
        return;
    }
    removeFromChain(refNum);
    setError(noErr);
}

ResFileRefNum CurResFile() {
    setError(noErr);
    return state().current;
}

// An unknown reference number leaves the current file unchanged.
void UseResFile(ResFileRefNum refNum) {
    if (!findFile(refNum)) {
        setError(resFNotFound);
        return;
    }
    state().current = refNum;
    setError(noErr);
}

ResFileRefNum HomeResFile(Handle theResource) {
    Owner owner = ownerOf(theResource);
    if (!owner) {
        setError(resNotFound);
        return -1;
    }
    setError(noErr);
    return owner.file->refNum;
}

// Sets no error, unlike the calls around it.
void SetResLoad(Boolean load) { state().load = load != 0; }

ResFileAttributes GetResFileAttrs(ResFileRefNum refNum) {
    OpenFile* file = findFile(refNum);
    if (!file) {
        setError(resFNotFound);
        return 0;
    }
    setError(noErr);
    return ResFileAttributes(file->mapAttributes);
}

// The map attributes are replaced by the low byte of attrs, and only for a writable file.
void SetResFileAttrs(ResFileRefNum refNum, ResFileAttributes attrs) {
    OpenFile* file = findFile(refNum);
    if (!file) {
        setError(resFNotFound);
        return;
    }
    if (!file->writable) {
        setError(wrPermErr);
        return;
    }
    file->mapAttributes = UInt16(attrs & 0xFF);
    setError(noErr);
}

/*
 * Writes and reads package payloads with libarchive. WritePayload walks a host folder in sorted
 * name order and writes each item as a pax entry owned by root and wheel, carrying its Finder
 * information as an extended attribute. ExtractPayload (gzip tar) and ExtractDiscImage (ISO 9660)
 * open their archive and hand it to extractEntries, which checks each entry with CleanEntryPath
 * and LinkStaysInside before writing it below the target folder. Archives and entries are held by
 * unique_ptr with the deleters here, so every early return frees them. Extraction stops at the
 * first bad entry, and entries written before it stay on disk.
 */
#include "payload.h"

#include <toolbox/files.h>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace pkg {
namespace {

// These deleters let unique_ptr free libarchive read handles, write handles and entries on every
// return path.
struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Splits a path on '/', dropping empty and "." parts but keeping "..": "./a//b/." gives [a, b],
// while "" and "/" both give nothing.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/'))
        if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

// A Finder information block that is all zero carries nothing, so it is not stored in the archive.
bool allZero(const UInt8 info[32]) {
    return std::all_of(info, info + 32, [](UInt8 b) { return b == 0; });
}

// Adds one item of the folder (and, for a folder, everything in it) to the archive.
bool addItem(archive* a, const fs::path& host, const std::string& name, std::string& why) {
    // lstat is used rather than stat so that a symbolic link is recorded as a link instead of
    // being followed.
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) {
        why = host.string() + ": " + std::strerror(errno);
        return false;
    }
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    // Entry names take the form "./" plus the relative name, for example
    // "./Applications/Tool.app".
    archive_entry_copy_pathname(entry.get(), ("./" + name).c_str());
    archive_entry_set_mode(entry.get(), st.st_mode);
    archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
    // Ownership is always root and wheel, whoever owns the host file; only the mode and the
    // modification time come from the host.
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    archive_entry_set_uname(entry.get(), "root");
    archive_entry_set_gname(entry.get(), "wheel");
    std::string contents;
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        archive_entry_copy_symlink(entry.get(), fs::read_symlink(host, ec).c_str());
    } else if (S_ISREG(st.st_mode)) {
        // A regular file is read whole into memory before its header is written, so a short read
        // fails before anything of this entry reaches the archive.
        archive_entry_set_size(entry.get(), st.st_size);
        std::FILE* f = std::fopen(host.c_str(), "rb");
        if (!f) {
            why = host.string() + ": cannot be read";
            return false;
        }
        contents.resize(size_t(st.st_size));
        // An empty file skips fread and ends up as a header with no data.
        size_t got = contents.empty() ? 0 : std::fread(contents.data(), 1, contents.size(), f);
        std::fclose(f);
        if (got != contents.size()) {
            why = host.string() + ": cannot be read";
            return false;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        why = host.string() + ": only folders, files and links can be packaged";
        return false;
    }
    UInt8 info[32] = {};
    // Links never carry Finder information, because reading it would go through the link to its
    // target.
    if (!S_ISLNK(st.st_mode) && TbxReadFinderInfo(host, info) == noErr && !allZero(info))
        archive_entry_xattr_add_entry(entry.get(), kFinderInfoAttribute, info, sizeof info);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK ||
        (!contents.empty() && archive_write_data(a, contents.data(), contents.size()) < 0)) {
        why = name + ": " + archive_error_string(a);
        return false;
    }
    // A folder's children are written after the folder's own entry, sorted by name and without
    // sidecar files. The recursion goes as deep as the folder tree, and the first failure ends the
    // whole write.
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& child : fs::directory_iterator(host, ec)) {
            std::string childName = child.path().filename().string();
            if (!TbxIsSidecarName(childName)) names.push_back(childName);
        }
        std::sort(names.begin(), names.end());
        for (const auto& child : names)
            if (!addItem(a, host / child, name + "/" + child, why)) return false;
    }
    return true;
}

}  // namespace

bool CleanEntryPath(const std::string& raw, std::string& clean, std::string& why) {
    // The absolute-path test is made on the raw string, because components drops the empty part
    // before a leading slash.
    if (!raw.empty() && raw.front() == '/') {
        why = "\"" + raw + "\" is an absolute path";
        return false;
    }
    std::vector<std::string> parts = components(raw);
    // "", "." and "./" name nothing and are refused.
    if (parts.empty()) {
        why = "\"" + raw + "\" names no item";
        return false;
    }
    clean.clear();
    for (const auto& part : parts) {
        // Any ".." is refused, even one that would stay inside, such as "a/../b".
        if (part == "..") {
            why = "\"" + raw + "\" climbs out with \"..\"";
            return false;
        }
        clean += (clean.empty() ? "" : "/") + part;
    }
    return true;
}

// The target is resolved against the link's own folder, component by component. For an entry
// "a/b/l", target "../c" gives [a] and then [a, c], so the link stays inside; target "../../../x"
// empties the list and then climbs again, so it does not.
bool LinkStaysInside(const std::string& entryPath, const std::string& target) {
    // An empty or absolute target always counts as outside.
    if (target.empty() || target.front() == '/') return false;
    std::vector<std::string> where = components(entryPath);
    if (!where.empty()) where.pop_back();  // the link's own folder
    for (const auto& part : components(target)) {
        if (part == "..") {
            if (where.empty()) return false;
            where.pop_back();
        } else {
            where.push_back(part);
        }
    }
    return true;
}

OSStatus WritePayload(const fs::path& folder, const fs::path& archivePath, std::string& why) {
    std::unique_ptr<archive, WriteCloser> a(archive_write_new());
    archive_write_set_format_pax(a.get());
    // The output is a pax archive compressed with gzip. Only the folder's top-level contents
    // become entries, sorted by name, so the same folder always gives the same entry order.
    archive_write_add_filter_gzip(a.get());
    if (archive_write_open_filename(a.get(), archivePath.c_str()) != ARCHIVE_OK) {
        why = archivePath.string() + ": " + archive_error_string(a.get());
        return ioErr;
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& child : fs::directory_iterator(folder, ec))
        if (!TbxIsSidecarName(child.path().filename().string())) names.push_back(child.path().filename().string());
    if (ec) {
        why = folder.string() + ": " + ec.message();
        return ioErr;
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
        if (!addItem(a.get(), folder / name, name, why)) return ioErr;
    // Closing flushes the compressed stream's end, so an error here leaves the archive incomplete.
    if (archive_write_close(a.get()) != ARCHIVE_OK) {
        why = archivePath.string() + ": " + archive_error_string(a.get());
        return ioErr;
    }
    return noErr;
}

namespace {

// Extracts every entry of an opened archive into the folder, each checked first (see ExtractPayload).
OSStatus extractEntries(archive* in, const fs::path& into, std::vector<std::string>& paths, double total,
                        const std::function<bool(double)>& progress, std::string& why) {
    int r = ARCHIVE_OK;
    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    // The disk writer restores permissions and times, and libarchive is asked to refuse ".." paths
    // and writing through existing links, and not to overwrite existing items.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE);
    for (;;) {
        archive_entry* entry = nullptr;
        r = archive_read_next_header(in, &entry);
        if (r == ARCHIVE_EOF) break;
        // Anything but ARCHIVE_OK, warnings included, is treated as a damaged payload.
        if (r != ARCHIVE_OK) {
            why = "the payload is damaged: " + std::string(archive_error_string(in));
            return ioErr;
        }
        const char* rawName = archive_entry_pathname(entry);
        // "." (or "./") is the install location itself, which is there already
        if (rawName && rawName[0] != '/' && components(rawName).empty() && std::string(rawName).find("..") == std::string::npos &&
            archive_entry_filetype(entry) == AE_IFDIR) {
            archive_read_data_skip(in);
            continue;
        }
        std::string name;
        // A missing name is refused like an escaping one, and the reason from CleanEntryPath is
        // wrapped with the rule it broke.
        if (!rawName || !CleanEntryPath(rawName, name, why)) {
            why = "the payload entry " + why + ": it would leave the install location";
            return bdNamErr;
        }
        mode_t type = archive_entry_filetype(entry);
        // Device files, FIFOs and sockets are refused.
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            why = "the payload entry \"" + name + "\" is not a folder, a file or a link";
            return bdNamErr;
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !LinkStaysInside(name, target)) {
                why = "the payload entry \"" + name + "\" is a link to \"" + (target ? target : "") +
                      "\", outside the install location";
                return bdNamErr;
            }
        }
        // A hard link's target must itself be a clean path, and it is rebased under into so that
        // it names an item already extracted there.
        if (const char* hard = archive_entry_hardlink(entry)) {
            std::string clean;
            if (!CleanEntryPath(hard, clean, why)) {
                why = "the payload entry \"" + name + "\" links to " + why;
                return bdNamErr;
            }
            archive_entry_copy_hardlink(entry, (into / clean).c_str());
        }
        // the Finder information is written through the File Manager's own store, not as a raw attribute
        std::vector<UInt8> finderInfo;
        // The 32-byte Finder information is taken out of the extended attributes. All the
        // attributes are then cleared, so none of them is written to disk as a raw attribute.
        archive_entry_xattr_reset(entry);
        const char* attribute = nullptr;
        const void* value = nullptr;
        size_t size = 0;
        while (archive_entry_xattr_next(entry, &attribute, &value, &size) == ARCHIVE_OK)
            if (attribute && std::strcmp(attribute, kFinderInfoAttribute) == 0 && size == 32)
                finderInfo.assign(static_cast<const UInt8*>(value), static_cast<const UInt8*>(value) + 32);
        archive_entry_xattr_clear(entry);
        // The entry is rebased onto the host folder: into "/stage" and name "a/b" give
        // "/stage/a/b".
        archive_entry_copy_pathname(entry, (into / name).c_str());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
            why = "\"" + name + "\" cannot be written: " + archive_error_string(out.get());
            return ioErr;
        }
        // Data is copied block by block with its offsets; folders, links and empty files have size
        // 0 and skip this step.
        if (archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            for (;;) {
                r = archive_read_data_block(in, &block, &length, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r != ARCHIVE_OK) {
                    why = "the payload is damaged at \"" + name + "\": " + archive_error_string(in);
                    return ioErr;
                }
                if (archive_write_data_block(out.get(), block, length, offset) != ARCHIVE_OK) {
                    why = "\"" + name + "\" cannot be written: " + archive_error_string(out.get());
                    return ioErr;
                }
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
            why = "\"" + name + "\" cannot be written: " + archive_error_string(out.get());
            return ioErr;
        }
        // The Finder information is written only after finish_entry, when the item exists on disk
        // with its contents.
        if (!finderInfo.empty() && TbxWriteFinderInfo(into / name, finderInfo.data()) != noErr) {
            why = "the Finder information of \"" + name + "\" cannot be written";
            return ioErr;
        }
        paths.push_back(name);
        // The share is the count of compressed bytes read so far over the archive file's size: 2
        // MB read of an 8 MB archive gives 0.25. Returning false stops the extraction after the
        // entry that has just been written.
        if (progress && !progress(double(archive_filter_bytes(in, -1)) / total)) {
            why = "the installation was cancelled";
            return userCanceledErr;
        }
    }
    // libarchive applies some folder metadata only when the writer is closed, so a failure at this
    // point concerns the folders.
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        why = "the payload's folders cannot be finished: " + std::string(archive_error_string(out.get()));
        return ioErr;
    }
    return noErr;
}

}  // namespace

OSStatus ExtractPayload(const fs::path& archivePath, const fs::path& into, std::vector<std::string>& paths,
                        const std::function<bool(double)>& progress, std::string& why) {
    std::error_code ec;
    // The size is clamped to at least 1, so an empty archive file still gives a nonzero divisor.
    const double total = double(std::max<uintmax_t>(fs::file_size(archivePath, ec), 1));
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());  // ustar and pax
    // The archive file is read in 64 KiB blocks; a file that is neither gzip nor tar fails here or
    // at its first header.
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
        why = "the payload is damaged or missing: " + std::string(archive_error_string(in.get()));
        return ioErr;
    }
    return extractEntries(in.get(), into, paths, total, progress, why);
}

// Disc images pass the same entry checks as payloads, but with no progress and with the list of
// extracted paths thrown away.
OSStatus ExtractDiscImage(const fs::path& image, const fs::path& into, std::string& why) {
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    archive_read_support_format_iso9660(in.get());
    if (archive_read_open_filename(in.get(), image.c_str(), 64 * 1024) != ARCHIVE_OK) {
        why = "the disc image cannot be read: " + std::string(archive_error_string(in.get()));
        return ioErr;
    }
    std::vector<std::string> paths;
    return extractEntries(in.get(), into, paths, 1, {}, why);
}

}  // namespace pkg

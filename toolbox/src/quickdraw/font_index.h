// The fonts a world's programs use, found once through fontconfig and kept in the root's run folder, so that a
// start does not read fontconfig's whole configuration again. The index is trusted only while everything its
// choices depend on is as it was when they were made: fontconfig's environment variables, its configuration files
// and folders, the font folders it scans, and each chosen font file (modification time and size). Anything else
// (another version, a missing end line, a malformed line) makes the whole index unusable, and the next choice made
// through fontconfig writes a fresh one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// What fontconfig chose for one request: the face's file and index in it, and its weight and slant.
struct FontChoice {
    std::string file;
    int index = 0;
    int weight = 0;
    int slant = 0;
};

class FontIndex {
public:
    // The state of a file or folder a choice depends on; an absent one is recorded as absent.
    struct Stamp {
        std::string path;
        int64_t mtime = -1;  // nanoseconds; -1 for an absent item
        int64_t size = -1;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const std::string& path);

    // The index file of the current root ("/private/var/run/tbx/fonts.index"), or an empty path when the root has
    // no run folder (no world: nothing is written then).
    static std::filesystem::path DefaultPath();

    // Reads an index file; an index whose file is missing, malformed or stale comes back empty (Usable false).
    static FontIndex Load(const std::filesystem::path& file);
    bool Usable() const { return usable_; }

    // The choice kept for a request, when its font file is still the one chosen.
    bool Find(const std::string& request, FontChoice& choice) const;

    // Starts over (an unusable index, or one about to be rewritten) with the current state of what the choices
    // depend on: the environment and these paths.
    void Reset(const std::vector<std::string>& dependsOn);
    void Add(const std::string& request, const FontChoice& choice);
    // Writes the index atomically; false when it cannot (the index is then simply not kept).
    bool Save(const std::filesystem::path& file) const;

private:
    struct Entry {
        FontChoice choice;
        Stamp fileStamp;
    };
    bool usable_ = false;
    std::map<std::string, std::string> environment_;
    std::vector<Stamp> stamps_;
    std::map<std::string, Entry> entries_;
};

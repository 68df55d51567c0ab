/*
 * Keeps font choices in a tab-separated text file: a header, "env" lines, "stamp" lines, "face"
 * lines, then an end line. Load accepts a file only if every line parses, nothing follows the end,
 * the recorded environment equals the current one, and every stamped path still has its recorded
 * time and size. Otherwise it returns an unusable index. Reset records the current environment and
 * dependency stamps, Add stores choices, and Save writes everything at once. Find rechecks the
 * chosen font file on every lookup.
 */
#include "font_index.h"

#include <toolbox/files.h>
#include <toolbox/root.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr char kHeader[] = "tbx font index 1";
constexpr char kEnd[] = "end";
// What fontconfig reads besides its files: where its configuration and the user's fonts are.
constexpr const char* kEnvironment[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT",
                                        "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};

// Every listed variable gets a key, an unset one as "", so unset and empty compare equal and both
// maps always hold the same seven names.
std::map<std::string, std::string> currentEnvironment() {
    std::map<std::string, std::string> values;
    for (const char* name : kEnvironment) {
        const char* value = std::getenv(name);
        values[name] = value ? value : "";
    }
    return values;
}

// Consecutive tabs give empty fields, e.g. "a\t\tb" gives {"a", "", "b"}. A line with no tab gives
// one field, so f[0] always exists in Load.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

bool number(const std::string& text, int64_t& value) {
    // Twenty characters fit a sign and nineteen digits. The end check rejects trailing text such
    // as "12x".
    if (text.empty() || text.size() > 20) return false;
    char* end = nullptr;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0') return false;
    value = parsed;
    return true;
}

// A field that a line can hold: no tab, no line break.
bool plain(const std::string& text) { return text.find_first_of("\t\n\r") == std::string::npos; }

}  // namespace

FontIndex::Stamp FontIndex::StampOf(const std::string& path) {
    Stamp stamp{path};
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        // A path that stat cannot reach keeps -1 for both fields, so its later appearance also
        // breaks the match.
        stamp.mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        stamp.size = int64_t(st.st_size);
    }
    return stamp;
}

fs::path FontIndex::DefaultPath() {
    fs::path runDir;
    std::error_code ec;
    if (TbxHostPath(kTbxRunDirMacPath, runDir) != noErr || !fs::is_directory(runDir, ec)) return {};
    return runDir / "fonts.index";
}

FontIndex FontIndex::Load(const fs::path& file) {
    FontIndex index;
    std::ifstream in(file);
    std::string line;
    // A missing file or a different header yields the default index, whose usable_ is false.
    if (!in || !std::getline(in, line) || line != kHeader) return index;
    bool ended = false;
    while (std::getline(in, line)) {
        if (ended) return FontIndex();  // nothing may follow the end
        if (line == kEnd) {
            ended = true;
            continue;
        }
        std::vector<std::string> f = split(line);
        int64_t a = 0, b = 0, c = 0;
        // A face line is: face, request, index, weight, slant, mtime, size, file.
        if (f[0] == "env" && f.size() == 3) {
            index.environment_[f[1]] = f[2];
        } else if (f[0] == "stamp" && f.size() == 4 && number(f[1], a) && number(f[2], b)) {
            index.stamps_.push_back({f[3], a, b});
        } else if (f[0] == "face" && f.size() == 8 && number(f[2], a) && number(f[3], b) && number(f[4], c) &&
                   !f[7].empty()) {
            Entry entry{{f[7], int(a), int(b), int(c)}, {f[7]}};
            if (!number(f[5], entry.fileStamp.mtime) || !number(f[6], entry.fileStamp.size)) return FontIndex();
            // A repeated request keeps its last line.
            index.entries_[f[1]] = entry;
        } else {
            return FontIndex();
        }
    }
    // An index with no stamps depends on nothing checkable and is rejected as well.
    if (!ended || index.environment_ != currentEnvironment() || index.stamps_.empty()) return FontIndex();
    for (const Stamp& stamp : index.stamps_)
        if (StampOf(stamp.path) != stamp) return FontIndex();
    index.usable_ = true;
    return index;
}

bool FontIndex::Find(const std::string& request, FontChoice& choice) const {
    auto it = entries_.find(request);
    // Restamping the font file here means a replaced or removed file misses even in a usable
    // index.
    if (!usable_ || it == entries_.end() || StampOf(it->second.fileStamp.path) != it->second.fileStamp) return false;
    choice = it->second.choice;
    return true;
}

void FontIndex::Reset(const std::vector<std::string>& dependsOn) {
    usable_ = true;
    environment_ = currentEnvironment();
    stamps_.clear();
    entries_.clear();
    for (const std::string& path : dependsOn) stamps_.push_back(StampOf(path));
}

void FontIndex::Add(const std::string& request, const FontChoice& choice) {
    Stamp stamp = StampOf(choice.file);
    // A choice whose file is absent, or whose request or path would break the line format, is
    // dropped silently. So is any choice added before Reset.
    if (usable_ && stamp.mtime >= 0 && plain(request) && plain(choice.file)) entries_[request] = {choice, stamp};
}

bool FontIndex::Save(const fs::path& file) const {
    if (!usable_ || file.empty()) return false;
    std::ostringstream out;
    out << kHeader << '\n';
    for (const auto& [name, value] : environment_) {
        // One unwritable value refuses the whole file. Nothing partial reaches disk, because the
        // text is only written at the end.
        if (!plain(value)) return false;
        out << "env\t" << name << '\t' << value << '\n';
    }
    for (const Stamp& stamp : stamps_) {
        if (!plain(stamp.path)) return false;
        out << "stamp\t" << stamp.mtime << '\t' << stamp.size << '\t' << stamp.path << '\n';
    }
    for (const auto& [request, entry] : entries_)
        out << "face\t" << request << '\t' << entry.choice.index << '\t' << entry.choice.weight << '\t'
            << entry.choice.slant << '\t' << entry.fileStamp.mtime << '\t' << entry.fileStamp.size << '\t'
            << entry.choice.file << '\n';
    out << kEnd << '\n';
    std::string text = out.str();
    return TbxWriteFileAtomically(file, text.data(), text.size()) == noErr;
}

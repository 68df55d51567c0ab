// mkpackage: builds the installation packages and the installation disc from the build's bundles.
//
//   mkpackage packages --dist DIR --plimber FILE --resources DIR --version V --out DIR
//       Velkora.pkg and Velkora.mpkg in DIR (see docs/formats.md, "Installation packages"): the editor into
//       /Applications/Utilities, the driver into /System/Library/Extensions and, when the build has it, the
//       preference pane into /Library/PreferencePanes.
//   mkpackage disc --folder DIR --volume NAME --out IMAGE
//       the ISO 9660 image of the folder's contents with the volume name.
#include "package.h"
#include "payload.h"

#include <toolbox/files.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "mkpackage: %s\n", message.c_str());
    std::exit(1);
}

// One part of the system: the bundle of the build, where it goes, the component package that carries it in the
// metapackage, and that component's identifier suffix.
struct Part {
    const char* bundle;
    const char* location;
    const char* component;
    const char* suffix;
    bool optional;
};
const Part kParts[] = {
    {"Velkora for X.app", "Applications/Utilities", "velkoraForX.pkg", "editor", false},
    {"Velkora.kext", "System/Library/Extensions", "velkora.pkg", "driver", false},
    // the preference pane lands with its own bundle: packaged whenever the build has made it
    {"Velkora.prefPane", "Library/PreferencePanes", "velkora-1.pkg", "prefpane", true},
};

const char kIdentifier[] = "zanthe.pkg.TavlinQuor5";

std::string Xml(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

void WriteText(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) Die("cannot write " + path.string());
    out.close();
    fs::permissions(path, mode);
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Die("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The Finder's "has bundle" flag on a bundle folder, as the Finder keeps it for applications and bundles.
void MarkBundle(const fs::path& folder) {
    UInt8 info[32] = {};
    TbxReadFinderInfo(folder, info);
    info[8] |= 0x20;  // frFlags high byte: kHasBundle (0x2000)
    if (TbxWriteFinderInfo(folder, info) != noErr) Die("cannot write the Finder information of " + folder.string());
}

void CopyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) Die("cannot copy " + from.string() + ": " + ec.message());
}

std::string InfoPlist(const std::map<std::string, std::string>& strings, const std::string& extra = "") {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : strings)
        text += "\t<key>" + Xml(key) + "</key>\n\t<string>" + Xml(value) + "</string>\n";
    return text + extra + "</dict>\n</plist>\n";
}

std::map<std::string, std::string> PackageKeys(const std::string& identifier, const std::string& version,
                                               const std::string& title) {
    return {
        {"CFBundleIdentifier", identifier},
        {"CFBundleName", title},
        {"CFBundleShortVersionString", version},
        {"CFBundleGetInfoString", title + " " + version},
        {"IFPkgDescriptionTitle", title},
        {"IFPkgFlagDefaultLocation", "/"},
        {"IFPkgFlagAuthorizationAction", "RootAuthorization"},
        {"IFPkgFlagRestartAction", "NoRestart"},
        {"IFPkgFormatVersion", "0.10000000149011612"},
    };
}

// The resources every top-level package carries: the read-me in both languages, the postflight script and the
// stamping tool it runs.
void AddResources(const fs::path& package, const fs::path& resources, const fs::path& plimber,
                  const std::string& version) {
    fs::path into = package / "Contents/Resources";
    for (const char* language : {"en", "ja"}) {
        std::string lproj = std::string(language) + ".lproj";
        WriteText(into / lproj / "ReadMe.txt", Replace(ReadText(resources / lproj / "ReadMe.txt"), "@VERSION@", version));
    }
    WriteText(into / "postflight", ReadText(resources / "postflight"), fs::perms(0755));
    std::error_code ec;
    fs::copy_file(plimber, into / "Plimber", fs::copy_options::overwrite_existing, ec);
    if (ec) Die("cannot copy " + plimber.string() + ": " + ec.message());
    fs::permissions(into / "Plimber", fs::perms(0755));
}

void Payload(const fs::path& folder, const fs::path& package) {
    std::string why;
    fs::create_directories(package / "Contents");
    if (pkg::WritePayload(folder, package / pkg::kPayloadPath, why) != noErr) Die(why);
}

void Packages(const std::map<std::string, std::string>& options) {
    fs::path dist = options.at("--dist"), out = options.at("--out"), resources = options.at("--resources");
    fs::path plimber = options.at("--plimber");
    std::string version = options.at("--version");
    fs::path stage = out / ".stage";
    std::error_code ec;
    fs::remove_all(stage, ec);
    fs::remove_all(out / "Velkora.pkg", ec);
    fs::remove_all(out / "Velkora.mpkg", ec);

    std::vector<const Part*> parts;
    for (const Part& part : kParts) {
        if (!fs::is_directory(dist / part.bundle)) {
            if (part.optional) continue;
            Die("the build has no " + (dist / part.bundle).string());
        }
        parts.push_back(&part);
        for (const char* into : {"all", part.suffix}) {
            fs::path placed = stage / into / part.location / part.bundle;
            CopyTree(dist / part.bundle, placed);
            MarkBundle(placed);
        }
    }

    // Velkora.pkg: everything in one payload
    fs::path flat = out / "Velkora.pkg";
    Payload(stage / "all", flat);
    WriteText(flat / "Contents/Info.plist", InfoPlist(PackageKeys(kIdentifier, version, "Velkora")));
    WriteText(flat / "Contents/PkgInfo", "pmkrpkg1");
    AddResources(flat, resources, plimber, version);

    // Velkora.mpkg: one component package per part
    fs::path meta = out / "Velkora.mpkg";
    std::string list = "\t<key>IFPkgFlagPackageList</key>\n\t<array>\n";
    for (const Part* part : parts) {
        fs::path component = meta / "Contents/Packages" / part->component;
        std::string identifier = std::string(kIdentifier) + "." + part->suffix;
        Payload(stage / part->suffix, component);
        WriteText(component / "Contents/Info.plist", InfoPlist(PackageKeys(identifier, version, "Velkora " + std::string(part->suffix))));
        WriteText(component / "Contents/PkgInfo", "pmkrpkg1");
        list += "\t\t<dict>\n\t\t\t<key>IFPkgFlagPackageLocation</key>\n\t\t\t<string>" + Xml(part->component) +
                "</string>\n\t\t\t<key>IFPkgFlagPackageSelection</key>\n\t\t\t<string>required</string>\n\t\t</dict>\n";
    }
    list += "\t</array>\n";
    auto keys = PackageKeys("zanthe.mpkg.TavlinQuor5", version, "Velkora");
    keys["IFPkgFlagComponentDirectory"] = "Contents/Packages";
    WriteText(meta / "Contents/Info.plist", InfoPlist(keys, list));
    WriteText(meta / "Contents/PkgInfo", "pmkrmpkg");
    AddResources(meta, resources, plimber, version);
    fs::remove_all(stage, ec);
}

void Disc(const std::map<std::string, std::string>& options) {
    std::string why;
    fs::path image = options.at("--out");
    fs::create_directories(image.parent_path());
    if (pkg::WriteDiscImage(options.at("--folder"), image, options.at("--volume"), why) != noErr) Die(why);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Die("usage: mkpackage packages|disc --option value ...");
    std::map<std::string, std::string> options;
    for (int i = 2; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
    try {
        if (std::strcmp(argv[1], "packages") == 0) Packages(options);
        else if (std::strcmp(argv[1], "disc") == 0) Disc(options);
        else Die(std::string("unknown command ") + argv[1]);
    } catch (const std::out_of_range&) {
        Die("an option is missing");
    }
    return 0;
}

// The world's /usr/sbin/pkgutil: the package database of /private/var/db/receipts.
//   --pkgs[=REGEXP]           the identifiers of the installed packages (matching REGEXP), one a line
//   --pkg-info ID             a package's identifier, version, volume, location and install time
//   --files ID                the files a package installed, relative to its location
//   --forget ID               removes a package's record (not its files); administrator only
//   --regexp                  IDs of --pkgs and --forget are extended regular expressions matched against
//                             whole identifiers
#include <toolbox/package_db.h>
#include <toolbox/security.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: pkgutil [options] [commands]\n"
                      "  --pkgs, --pkgs=REGEXP   list all package identifiers\n"
                      "  --pkg-info PKGID        show package metadata\n"
                      "  --files PKGID           list the files of a package\n"
                      "  --forget PKGID          discard the receipt of a package\n"
                      "  --regexp                treat PKGID arguments as extended regular expressions\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 1;
}

// Compiles with POSIX extended syntax; a malformed expression is reported on standard error and
// gives false rather than letting std::regex_error escape.
bool matcher(const std::string& expression, std::regex& out) {
    try {
        out = std::regex(expression, std::regex::extended);
        return true;
    } catch (const std::regex_error&) {
        std::fprintf(stderr, "pkgutil: invalid regular expression: %s\n", expression.c_str());
        return false;
    }
}

// The identifiers an argument names: itself, or with --regexp every installed one it matches in full.
bool identifiers(const std::string& argument, bool regexp, std::vector<std::string>& out) {
    // Without --regexp the argument is passed on unchecked, so a missing package is reported later
    // by the receipt lookup. With --regexp, regex_match needs the whole identifier to match:
    // "com\.example" does not match "com.example.app", while "com\.example.*" does.
    if (!regexp) {
        out.push_back(argument);
        return true;
    }
    std::regex re;
    if (!matcher(argument, re)) return false;
    // The result can be empty when nothing matches; forget reports that case itself.
    for (const auto& id : TbxPackageIdentifiers())
        if (std::regex_match(id, re)) out.push_back(id);
    return true;
}

void noReceipt(const std::string& id) { std::fprintf(stderr, "No receipt for '%s' found at '/'.\n", id.c_str()); }

// With filtered false the expression is ignored and every identifier is printed.
int pkgs(const std::string& expression, bool filtered) {
    std::regex re;
    if (filtered && !matcher(expression, re)) return 1;
    for (const auto& id : TbxPackageIdentifiers())
        if (!filtered || std::regex_match(id, re)) std::printf("%s\n", id.c_str());
    return 0;
}

int info(const std::string& id) {
    TbxPackageReceipt receipt;
    if (TbxPackageReadReceipt(id, receipt) != noErr) {
        noReceipt(id);
        return 1;
    }
    std::string location = receipt.installPrefix;
    // Drops one leading slash so the location prints relative to the volume, e.g. "/Applications"
    // becomes "Applications"; a lone "/" is kept because its size is not above 1.
    if (location.size() > 1 && location[0] == '/') location.erase(0, 1);
    std::printf("package-id: %s\nversion: %s\nvolume: /\nlocation: %s\ninstall-time: %lld\n",
                receipt.identifier.c_str(), receipt.version.c_str(), location.c_str(),
                static_cast<long long>(receipt.installDate));
    return 0;
}

int files(const std::string& id) {
    TbxPackageReceipt receipt;
    if (TbxPackageReadReceipt(id, receipt) != noErr) {
        noReceipt(id);
        return 1;
    }
    for (const auto& file : receipt.files) std::printf("%s\n", file.c_str());
    return 0;
}

int forget(const std::string& argument, bool regexp) {
    std::vector<std::string> ids;
    if (!identifiers(argument, regexp, ids)) return 1;
    // No identifier matched, so the argument as typed is named in the message.
    if (ids.empty()) {
        noReceipt(argument);
        return 1;
    }
    int status = 0;
    for (const auto& id : ids) {
        OSErr err = TbxPackageForget(id);
        if (err == noErr) {
            std::printf("Forgot package '%s' on '/'.\n", id.c_str());
        } else if (err == afpAccessDenied) {
            std::fprintf(stderr, "Must be run as root\n");
            return 1;
        } else {
            noReceipt(id);
            status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    bool regexp = false;
    std::string command, argument;
    bool hasArgument = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--regexp") {
            regexp = true;
        } else if (a == "--pkgs" || a.rfind("--pkgs=", 0) == 0) {
            command = "--pkgs";
            if (a.size() > 7) {
                argument = a.substr(7);
                hasArgument = true;
                regexp = true;
            }
        } else if (a == "--pkg-info" || a == "--files" || a == "--forget") {
            if (i + 1 >= argc) return usage();
            command = a;
            argument = argv[++i];
            hasArgument = true;
        } else if (command == "--pkgs" && !hasArgument && a[0] != '-') {
            argument = a;  // --regexp --pkgs EXPRESSION
            hasArgument = true;
        } else {
            return usage();
        }
    }
    if (command == "--pkgs") return pkgs(argument, hasArgument && regexp);
    if (command == "--pkg-info") return info(argument);
    if (command == "--files") return files(argument);
    if (command == "--forget") return forget(argument, regexp);
    // No command given: usage text and status 1.
    return usage();
}

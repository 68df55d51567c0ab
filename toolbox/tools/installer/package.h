// Installation packages as the system's package installer reads them: a bundle-style package ("Velkora.pkg":
// Contents/Info.plist, Contents/Archive.pax.gz, Contents/Resources with its read-me and scripts) or a
// metapackage ("Velkora.mpkg": Contents/Info.plist listing component packages under Contents/Packages).
#pragma once

#include <toolbox/types.h>

#include <string>
#include <vector>

namespace pkg {

// One package that carries a payload: a plain package, or a component of a metapackage.
struct Component {
    std::string macPath;      // the package bundle, a Mac path
    std::string name;         // its folder name ("Velkora.pkg"): the receipt's name
    std::string identifier;   // CFBundleIdentifier
    std::string version;      // CFBundleShortVersionString
};

struct Package {
    std::string macPath;
    std::string name;            // "Velkora.pkg" / "Velkora.mpkg"
    std::string title;           // IFPkgDescriptionTitle, else the name without its extension
    std::string identifier;
    std::string version;
    std::string defaultLocation;  // IFPkgFlagDefaultLocation ("/")
    std::string authorization;    // IFPkgFlagAuthorizationAction ("RootAuthorization", "AdminAuthorization", ...)
    bool meta = false;
    std::vector<Component> components;  // the package itself when it is not a metapackage
    std::string readme;                 // Contents/Resources/ReadMe.txt (the user's language first), may be empty
};

// The payload archive of a package and its script folder, relative to the package bundle.
inline constexpr const char* kPayloadPath = "Contents/Archive.pax.gz";
inline constexpr const char* kResourcesPath = "Contents/Resources";

// Reads a package by its Mac path. noErr, or the reason in `why` with fnfErr (no package there), paramErr (not a
// package: no extension .pkg/.mpkg, no information dictionary, a component outside the metapackage).
OSStatus ReadPackage(const std::string& macPath, Package& package, std::string& why);

}  // namespace pkg

// Program start-up: what the system does for a bundled application before the program's own start-up code runs.
//
// TbxStartApplication finds the main bundle (CFBundleGetMainBundle), registers the process in the process table
// from the bundle's Info.plist (TbxRegisterMainBundleProcess: signature, type, name, background-only) and puts
// the application's resources in place, as the classic Carbon start-up does:
//
//   1. the application's resource file, read-only at the bottom of the resource chain: in Contents/Resources,
//      the file named by the Info.plist key "TbxApplicationResourceFile" when the bundle has that key (a plain
//      file name; missing means an error), else "<CFBundleExecutable>.rsrc", else "<bundle folder name without
//      its extension>.rsrc"; a bundle with none of these (a faceless agent) simply has no resource file;
//   2. above it, read-only, "Localized.rsrc" of the first preferred localisation that has one
//      (CFBundleCopyPreferredLocalizations: the user's language, then English, then the development region;
//      Contents/Resources/<lang>.lproj/Localized.rsrc). It is the current resource file afterwards, so
//      GetResource and GetIndString find the localised texts first and the application's own below them.
//
// The resource texts of the localisation are in the system encoding (text_encoding.h): a Japanese user gets the
// Japanese file and MacJapanese Str255s.
#pragma once

#include <toolbox/resources.h>
#include <toolbox/types.h>

#include <string>

struct TbxApplicationStart {
    ResFileRefNum applicationResFile = 0;  // reference number; 0 when the bundle has no application resource file
    ResFileRefNum localizedResFile = 0;    // 0 when no localisation has a Localized.rsrc
    std::string localization;      // the .lproj folder's language ("ja", "English", ...); empty without one
    std::string problem;           // why the start failed, for the program's message; empty on success
};

// Returns noErr; fnfErr when the program has no main bundle or the file the Info.plist names is missing;
// paramErr when that name is not a plain file name; the Resource Manager's error when a resource file cannot be
// opened (mapReadErr for a corrupt one); the Process Manager's when registration fails. A failed start closes
// again what it opened and leaves the process unregistered. The start happens once per process: after a
// successful one, later calls only report it again. start may be null.
OSErr TbxStartApplication(TbxApplicationStart* start = nullptr);

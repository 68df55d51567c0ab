// The uninstall flow: administrator rights once, the agent asked to quit, its login item removed, the editor,
// the preference pane and the driver deleted, the editor's preference files, the receipts and the package
// records removed, the preference domains cleared, then a note. Deleting and moving run the system's tools
// (/bin/rm, /bin/mv, /usr/sbin/pkgutil, /usr/bin/defaults) as the administrator, started and not waited for.
// Modules 601 (the flow), 21 (removal by name, creator or path), 11 (search by creator), 12 (privileged
// move and remove).
#pragma once

#include "core/error_stack.h"

#include <toolbox/apple_events.h>
#include <toolbox/files.h>
#include <toolbox/processes.h>
#include <toolbox/security.h>

// Remove (or, with a destination folder, move there) the named item of a standard folder. A missing folder or
// item counts as done. 21024 null authorization or name, 21032 bad name, 21041 the item cannot be found for
// another reason, 21051 the tool cannot be started.
ErrorCode Uninstall_Byname(AuthorizationRef authorization, short domain, OSType folderType, const char* name,
                           const FSRef* destination, Boolean* removed);
// The same for up to 20 items with the creator code in a standard folder; without an authorization as the
// user. 21082 the search failed, 21093 an item could not be moved or removed (later items are left).
ErrorCode Uninstall_Bycreator(AuthorizationRef authorization, short domain, OSType folderType, OSType creator,
                              const FSRef* destination, Boolean* removed);
// The same for the item at a POSIX path. 21115 null authorization or path, 21119 the path cannot be resolved,
// 21128 the tool cannot be started.
ErrorCode Uninstall_Bypath(AuthorizationRef authorization, const char* path, const FSRef* destination,
                           Boolean* removed);
// The items of one folder (not its subfolders) whose Finder creator is the code, in the order found, at most
// *count (1 to 100) of them; *count receives how many. fnfErr when none; 11021 null argument, 11024 bad
// capacity, 11029 the folder cannot be read.
ErrorCode Get_Files_Bycreator(const FSRef* folder, OSType creator, FSRef* items, UInt16* count);

// /bin/rm -rf ITEM as the administrator. 12050 null argument, 12053 no path, 12062 not started.
ErrorCode Plivilege_Remove(AuthorizationRef authorization, const FSRef* item);
// /bin/mv -f ITEM DESTINATION as the administrator. 12017 null argument, 12020/12022 no path, 12037 not started.
ErrorCode Plivilege_Move(AuthorizationRef authorization, const FSRef* item, const FSRef* destination);
// The tool with up to four arguments (the first null ends the list) as the administrator. 601296 null
// authorization or tool, 601303 not started.
ErrorCode Plivilege_Command(AuthorizationRef authorization, const char* tool, const char* argument1,
                            const char* argument2, const char* argument3, const char* argument4);
// An Apple event addressed by process serial number when one is given, else by creator. 601331 on failure.
ErrorCode Create_Applevent(OSType creator, const ProcessSerialNumber* process, AEEventClass eventClass,
                           AEEventID eventId, AppleEvent* event);

// The Resource Manager over real files in a fresh emulated root: creating and opening, handle ownership,
// the chain, read-only files, writing, information and attributes, string lists.
#include "resource_test_support.h"

#include <toolbox/files.h>

using namespace restest;

namespace {

// Helpers over the fresh root in root_. Each one records a non-fatal failure when its call does
// not return noErr, so the test carries on with whatever value came back.
class ResourceManager : public TempRootTest {
protected:
    // A resource file made by the format writer directly, in the root's top folder.
    std::filesystem::path makeFile(const std::string& name, const TbxResourceImage& image) {
        auto path = root_ / name;
        writeBytes(path, build(image));
        return path;
    }

    // ref starts at -1, so a failed open yields -1 unless the call stores some other value. The
    // default permission is read and write.
    ResFileRefNum open(const std::filesystem::path& path, SInt8 permission = fsRdWrPerm) {
        ResFileRefNum ref = -1;
        EXPECT_EQ(TbxOpenResFileAtPath(path, permission, &ref), noErr);
        return ref;
    }

    // Reads the file with the format reader rather than the Manager, so it shows only what has
    // actually reached the disk.
    TbxResourceImage onDisk(const std::filesystem::path& path) {
        TbxResourceImage image;
        EXPECT_EQ(TbxReadResourceImageFile(path, image), noErr);
        return image;
    }

    // An FSRef for the emulated root "/", used as the parent folder when creating files.
    FSRef rootRef() {
        FSRef ref;
        EXPECT_EQ(TbxFSRefFromMacPath("/", &ref), noErr);
        return ref;
    }
};

// Widens each char into one UniChar, which is correct only for ASCII input.
std::vector<UniChar> unicode(const std::string& ascii) { return std::vector<UniChar>(ascii.begin(), ascii.end()); }

// Returns the first resource with this type and id, or nullptr. Some callers dereference the
// result without checking it first.
const TbxResource* findIn(const TbxResourceImage& image, ResType type, ResID id) {
    for (const auto& r : image.resources)
        if (r.type == type && r.id == id) return &r;
    return nullptr;
}

}  // namespace

TEST_F(ResourceManager, CreatedFileKeepsItsFinderInformationThroughWrites) {
    FSRef parent = rootRef();
    FSCatalogInfo info{};
    auto* fileInfo = reinterpret_cast<FileInfo*>(info.finderInfo);
    fileInfo->fileType = 'pref';
    fileInfo->fileCreator = 'PCxp';
    auto name = unicode("Velkora Preferences");
    const UniChar fork[] = {'R'};
    EXPECT_EQ(FSCreateResourceFile(&parent, name.size(), name.data(), kFSCatInfoFinderInfo, &info, 1, fork, nullptr,
                                   nullptr),
              errFSBadForkName);
    EXPECT_FALSE(std::filesystem::exists(root_ / "Velkora Preferences"));

    FSRef created;
    ASSERT_EQ(FSCreateResourceFile(&parent, name.size(), name.data(), kFSCatInfoFinderInfo, &info, 0, nullptr,
                                   &created, nullptr),
              noErr);
    EXPECT_TRUE(onDisk(root_ / "Velkora Preferences").resources.empty());
    // Creating the same name a second time fails with dupFNErr and does not touch the existing
    // file.
    EXPECT_EQ(FSCreateResourceFile(&parent, name.size(), name.data(), kFSCatInfoFinderInfo, &info, 0, nullptr,
                                   nullptr, nullptr),
              dupFNErr);

    ResFileRefNum ref = -1;
    ASSERT_EQ(FSOpenResourceFile(&created, 0, nullptr, fsRdWrPerm, &ref), noErr);
    EXPECT_EQ(CurResFile(), ref);
    AddResource(handleWith(std::vector<UInt8>(256, 0x2A)), 'KcoD', 101, nullptr);
    ASSERT_EQ(ResError(), noErr);
    // Closing writes the added resource to disk, which the later onDisk call confirms.
    CloseResFile(ref);
    ASSERT_EQ(ResError(), noErr);

    UInt8 finder[32];
    ASSERT_EQ(TbxReadFinderInfo(root_ / "Velkora Preferences", finder), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(finder), 8), "prefPCxp");
    const auto disk = onDisk(root_ / "Velkora Preferences");
    const TbxResource* table = findIn(disk, 'KcoD', 101);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->data, std::vector<UInt8>(256, 0x2A));
    EXPECT_FALSE(table->hasName);
    EXPECT_EQ(table->attributes, 0) << "the changed mark is not stored";
    // Nothing of the temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(root_))
        EXPECT_EQ(entry.path().filename().string().rfind(".~", 0), std::string::npos) << entry.path();
}

TEST_F(ResourceManager, HandlesBelongToTheirFileUntilDetached) {
    TbxResourceImage image;
    image.resources = {resource('DATA', 1, {1, 2, 3}), resource('DATA', 2, {4})};
    auto path = makeFile("handles.rsrc", image);
    ResFileRefNum ref = open(path);

    Handle h = Get1Resource('DATA', 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(handleBytes(h), (std::vector<UInt8>{1, 2, 3}));
    // While a resource stays loaded, every lookup returns the same handle rather than a new copy.
    EXPECT_EQ(GetResource('DATA', 1), h) << "the same handle while it is loaded";
    EXPECT_EQ(HomeResFile(h), ref);

    // A changed resource is neither released nor detached.
    (*h)[0] = 9;
    ChangedResource(h);
    ASSERT_EQ(ResError(), noErr);
    EXPECT_EQ(GetResAttrs(h) & resChanged, resChanged);
    ReleaseResource(h);
    EXPECT_EQ(ResError(), resAttrErr);
    DetachResource(h);
    EXPECT_EQ(ResError(), resAttrErr);
    EXPECT_EQ(Get1Resource('DATA', 1), h);

    // After the update, the release below succeeds, which shows that writing cleared the changed
    // mark.
    UpdateResFile(ref);
    ASSERT_EQ(ResError(), noErr);
    EXPECT_EQ(findIn(onDisk(path), 'DATA', 1)->data, (std::vector<UInt8>{9, 2, 3}));
    ReleaseResource(h);
    EXPECT_EQ(ResError(), noErr);
    // The handle was released, so this load reads the updated bytes back from the file.
    Handle again = Get1Resource('DATA', 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(handleBytes(again), (std::vector<UInt8>{9, 2, 3}));

    // A detached handle is the caller's: it outlives the file. Everything else dies with the file.
    DetachResource(again);
    EXPECT_EQ(ResError(), noErr);
    // A detached handle belongs to no file: the call returns -1 and sets resNotFound.
    EXPECT_EQ(HomeResFile(again), -1);
    EXPECT_EQ(ResError(), resNotFound);
    // Loads 'DATA' 2 so that closing has a loaded handle of its own to dispose of. The count check
    // at the end shows nothing leaked.
    ASSERT_NE(Get1Resource('DATA', 2), nullptr);
    CloseResFile(ref);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_EQ(handleBytes(again), (std::vector<UInt8>{9, 2, 3}));
    DisposeHandle(again);
    EXPECT_EQ(TbxLiveHandleCount(), handlesAtStart_);
}

TEST_F(ResourceManager, ChainSearchesFromTheCurrentFileDown) {
    TbxResourceImage app, prefs;
    // A 'STR#' holds a 2-byte count followed by Pascal strings, so {0, 1, 3, 'a', 'p', 'p'} is the
    // single string "app".
    app.resources = {resource('STR#', 130, {0, 1, 3, 'a', 'p', 'p'}), resource('STR#', 200, {0, 1, 1, 'x'})};
    prefs.resources = {resource('STR#', 130, {0, 1, 5, 'p', 'r', 'e', 'f', 's'}), resource('KcoD', 101, {7})};
    ResFileRefNum appRef = -1;
    // The application file is opened first and sits at the bottom of the chain. prefs is opened
    // above it.
    ASSERT_EQ(TbxOpenApplicationResFile(makeFile("app.rsrc", app), &appRef), noErr);
    EXPECT_EQ(CurResFile(), appRef);
    const auto prefsPath = makeFile("prefs.rsrc", prefs);
    ResFileRefNum prefsRef = open(prefsPath);
    EXPECT_EQ(CurResFile(), prefsRef);

    Str255 text;
    GetIndString(text, 130, 1);
    EXPECT_EQ(fromPstr(text), "prefs") << "files opened later are searched first";
    GetIndString(text, 200, 1);
    EXPECT_EQ(fromPstr(text), "x") << "GetResource reaches the application's file";
    EXPECT_EQ(Get1Resource('STR#', 200), nullptr);
    EXPECT_EQ(ResError(), resNotFound);
    // CountResources adds up the whole chain (two in app plus one in prefs makes 3).
    // Count1Resources counts the current file only.
    EXPECT_EQ(CountResources('STR#'), 3);
    EXPECT_EQ(Count1Resources('STR#'), 1);

    // From the application's file down, the file above it is out of sight.
    UseResFile(appRef);
    EXPECT_EQ(GetResource('KcoD', 101), nullptr);
    // Opening an open file gives its number and leaves the current file alone.
    EXPECT_EQ(open(prefsPath, fsRdPerm), prefsRef);
    EXPECT_EQ(CurResFile(), appRef);
    // An unknown file number sets resFNotFound and leaves the current file as it was.
    UseResFile(999);
    EXPECT_EQ(ResError(), resFNotFound);
    EXPECT_EQ(CurResFile(), appRef);

    // Closing the current file makes the one below it current.
    UseResFile(prefsRef);
    // After prefs is made current again and closed, app, the file below it, becomes current.
    CloseResFile(prefsRef);
    EXPECT_EQ(CurResFile(), appRef);
    ResFileRefNum second = -1;
    EXPECT_EQ(TbxOpenApplicationResFile(root_ / "prefs.rsrc", &second), paramErr) << "one application file";
}

TEST_F(ResourceManager, ReadOnlyFilesRefuseEveryChange) {
    TbxResourceImage image;
    image.resources = {resource('DATA', 1, {1})};
    auto path = makeFile("ro.rsrc", image);
    const auto before = readBytes(path);
    ResFileRefNum ref = open(path, fsRdPerm);
    Handle h = Get1Resource('DATA', 1);
    ASSERT_NE(h, nullptr);

    Handle extra = NewHandle(4);
    AddResource(extra, 'DATA', 2, nullptr);
    EXPECT_EQ(ResError(), wrPermErr);
    ChangedResource(h);
    EXPECT_EQ(ResError(), wrPermErr);
    SetResInfo(h, 5, pstr("renamed"));
    EXPECT_EQ(ResError(), wrPermErr);
    SetResAttrs(h, resProtected);
    EXPECT_EQ(ResError(), wrPermErr);
    RemoveResource(h);
    EXPECT_EQ(ResError(), wrPermErr);
    EXPECT_EQ(Count1Resources('DATA'), 1);
    CloseResFile(ref);
    EXPECT_EQ(ResError(), noErr);
    // Every refused call left the bytes on disk exactly as they were before opening.
    EXPECT_EQ(readBytes(path), before);
    DisposeHandle(extra);
}

TEST_F(ResourceManager, CloseThatCannotWriteKeepsTheFileOpen) {
    std::filesystem::create_directory(root_ / "Prefs");
    TbxResourceImage image;
    image.resources = {resource('DATA', 1, {1})};
    writeBytes(root_ / "Prefs" / "p.rsrc", build(image));
    ResFileRefNum ref = open(root_ / "Prefs" / "p.rsrc");
    AddResource(handleWith({5, 5}), 'DATA', 2, pstr("two"));
    ASSERT_EQ(ResError(), noErr);

    // Renaming the folder removes the file's path, so the close cannot write. The close then fails
    // and keeps the file open along with its unsaved resource.
    std::filesystem::rename(root_ / "Prefs", root_ / "Away");
    CloseResFile(ref);
    EXPECT_NE(ResError(), noErr);
    EXPECT_EQ(CurResFile(), ref) << "still open";
    ASSERT_NE(Get1Resource('DATA', 2), nullptr);

    // Once the folder is back under its old name, the same close writes and succeeds.
    std::filesystem::rename(root_ / "Away", root_ / "Prefs");
    CloseResFile(ref);
    ASSERT_EQ(ResError(), noErr);
    const auto disk = onDisk(root_ / "Prefs" / "p.rsrc");
    const TbxResource* two = findIn(disk, 'DATA', 2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->name, "two");
    EXPECT_EQ(two->data, (std::vector<UInt8>{5, 5}));
}

TEST_F(ResourceManager, WriteResourceWritesOnlyThatResource) {
    TbxResourceImage image;
    image.resources = {resource('DATA', 1, {1}), resource('DATA', 2, {2})};
    auto path = makeFile("w.rsrc", image);
    ResFileRefNum ref = open(path);
    Handle one = Get1Resource('DATA', 1), two = Get1Resource('DATA', 2);
    (*one)[0] = 10;
    (*two)[0] = 20;
    ChangedResource(one);
    ChangedResource(two);
    Handle added = handleWith({3});
    AddResource(added, 'NEWT', 3, nullptr);

    // WriteResource writes only `one` and clears its changed mark. The change to 'DATA' 2 and the
    // added 'NEWT' are not yet on disk.
    WriteResource(one);
    ASSERT_EQ(ResError(), noErr);
    EXPECT_EQ(GetResAttrs(one) & resChanged, 0);
    auto disk = onDisk(path);
    EXPECT_EQ(findIn(disk, 'DATA', 1)->data, std::vector<UInt8>{10});
    EXPECT_EQ(findIn(disk, 'DATA', 2)->data, std::vector<UInt8>{2});
    EXPECT_EQ(findIn(disk, 'NEWT', 3), nullptr);

    // An added resource can be written on its own as well. UpdateResFile then writes the change to
    // 'DATA' 2 that is still pending.
    WriteResource(added);
    EXPECT_NE(findIn(onDisk(path), 'NEWT', 3), nullptr);
    UpdateResFile(ref);
    EXPECT_EQ(findIn(onDisk(path), 'DATA', 2)->data, std::vector<UInt8>{20});
}

TEST_F(ResourceManager, InformationAttributesAndRemoval) {
    TbxResourceImage image;
    image.resources = {resource('DATA', 128, {1}, "Alpha", resPurgeable), resource('DATA', 129, {2}),
                       resource('PROT', 1, {3}, nullptr, resProtected), resource('MORE', 5, {})};
    ResFileRefNum ref = open(makeFile("info.rsrc", image));

    // There are three types in file order: 'DATA', 'PROT' and 'MORE'. Index 2 is 'PROT', and index
    // 4 is past the end.
    EXPECT_EQ(Count1Types(), 3);
    ResType type = 0;
    Get1IndType(&type, 2);
    EXPECT_EQ(type, ResType('PROT'));
    Get1IndType(&type, 4);
    EXPECT_EQ(ResError(), resNotFound);
    // Indexes start at 1 within a type, so index 2 of 'DATA' is id 129 and index 3 does not exist.
    EXPECT_EQ(Get1IndResource('DATA', 2), Get1Resource('DATA', 129));
    EXPECT_EQ(Get1IndResource('DATA', 3), nullptr);

    Handle alpha = Get1NamedResource('DATA', pstr("alPHA"));
    ASSERT_NE(alpha, nullptr) << "names match without regard to case";
    ResID id = 0;
    Str255 name;
    GetResInfo(alpha, &id, &type, name);
    EXPECT_EQ(id, 128);
    EXPECT_EQ(type, ResType('DATA'));
    EXPECT_EQ(fromPstr(name), "Alpha");
    EXPECT_EQ(GetResAttrs(alpha), resPurgeable);

    // Changes both the id and the name. Lookups by the old id then fail, and 128 is free again for
    // Unique1ID to return.
    SetResInfo(alpha, 300, pstr("Beta"));
    ASSERT_EQ(ResError(), noErr);
    SetResAttrs(alpha, resLocked | resChanged);  // the changed mark is not the caller's to set
    EXPECT_EQ(GetResAttrs(alpha), resLocked);
    EXPECT_EQ(Get1Resource('DATA', 128), nullptr);
    EXPECT_EQ(Get1Resource('DATA', 300), alpha);
    EXPECT_EQ(Unique1ID('DATA'), 128);

    Handle prot = Get1Resource('PROT', 1);
    // A protected resource refuses being marked changed (resAttrErr) and refuses removal
    // (rmvResFailed).
    ChangedResource(prot);
    EXPECT_EQ(ResError(), resAttrErr);
    RemoveResource(prot);
    EXPECT_EQ(ResError(), rmvResFailed);

    Handle second = Get1Resource('DATA', 129);
    RemoveResource(second);
    ASSERT_EQ(ResError(), noErr);
    EXPECT_EQ(Get1Resource('DATA', 129), nullptr);
    // Once removed, the handle still holds its 1 byte and now belongs to the caller to dispose of.
    EXPECT_EQ(GetHandleSize(second), 1) << "a removed resource's handle is the caller's";
    DisposeHandle(second);
    RemoveResource(second);
    EXPECT_EQ(ResError(), rmvResFailed);

    // Closing writes the new id, name and attributes and drops 'DATA' 129 from the file.
    CloseResFile(ref);
    ASSERT_EQ(ResError(), noErr);
    auto disk = onDisk(root_ / "info.rsrc");
    ASSERT_NE(findIn(disk, 'DATA', 300), nullptr);
    EXPECT_EQ(findIn(disk, 'DATA', 300)->name, "Beta");
    EXPECT_EQ(findIn(disk, 'DATA', 300)->attributes, resLocked);
    EXPECT_EQ(findIn(disk, 'DATA', 129), nullptr);
}

TEST_F(ResourceManager, ResLoadOffGivesEmptyHandlesThatLoadResourceFills) {
    TbxResourceImage image;
    image.resources = {resource('DATA', 1, {1, 2, 3, 4})};
    open(makeFile("load.rsrc", image));
    // With loading off, Get1Resource returns an empty handle. Loading is switched back on at once
    // so that later calls load normally.
    SetResLoad(false);
    Handle h = Get1Resource('DATA', 1);
    SetResLoad(true);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetHandleSize(h), 0);
    // The on-disk size is known even though nothing has been read into the handle.
    EXPECT_EQ(GetResourceSizeOnDisk(h), 4);
    EXPECT_EQ(GetMaxResourceSize(h), 4);
    LoadResource(h);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_EQ(handleBytes(h), (std::vector<UInt8>{1, 2, 3, 4}));
    // A handle that did not come from a resource file cannot be loaded, and the call sets
    // resNotFound.
    Handle plain = NewHandle(1);
    LoadResource(plain);
    EXPECT_EQ(ResError(), resNotFound);
    DisposeHandle(plain);
}

// Bytes laid out by hand from the published format, with names and attributes, read through the Manager.
TEST_F(ResourceManager, ReadsAFileLaidOutByHand) {
    std::vector<UInt8> f(0x100, 0);
    auto put16 = [&](UInt16 v) { f.insert(f.end(), {UInt8(v >> 8), UInt8(v)}); };
    auto put32 = [&](UInt32 v) { f.insert(f.end(), {UInt8(v >> 24), UInt8(v >> 16), UInt8(v >> 8), UInt8(v)}); };
    // Data: 'TEXT' 128 "Hi" at 0, 'ICON' -1 {0xAA} at 6.
    put32(2);
    f.insert(f.end(), {'H', 'i'});
    put32(1);
    f.push_back(0xAA);
    const UInt32 dataLength = UInt32(f.size() - 0x100), mapOffset = UInt32(f.size());
    // Map: header copy (filled below), next map, file ref, attributes, type list at 28, name list at 28 + 18 + 24.
    f.resize(f.size() + 16, 0);
    put32(0);
    put16(0);
    put16(0);
    put16(28);
    // The name list starts at 70: 28 bytes of map header, an 18-byte type list (2-byte count plus
    // two 8-byte entries) and two 12-byte references.
    put16(28 + 18 + 24);
    put16(1);  // two types
    put32('TEXT');
    put16(0);
    // Reference-list offsets count from the start of the type list. 18 is the end of the type
    // list, and 'ICON' at 30 comes 12 bytes later.
    put16(18);
    put32('ICON');
    put16(0);
    put16(30);
    put16(128);  // 'TEXT' 128: name "Greeting", purgeable + preload, data at 0
    put16(0);
    f.push_back(resPurgeable | resPreload);
    // The three bytes are the 24-bit data offset 0, and put32(0) then writes the reserved word.
    f.insert(f.end(), {0, 0, 0});
    put32(0);
    put16(0xFFFF);  // 'ICON' -1: no name, locked, data at 6
    put16(0xFFFF);
    f.push_back(resLocked);
    f.insert(f.end(), {0, 0, 6});
    put32(0);
    // The name list holds a single Pascal string: its length 8, then "Greeting".
    f.push_back(8);
    for (char c : std::string("Greeting")) f.push_back(UInt8(c));
    const UInt32 mapLength = UInt32(f.size() - mapOffset);
    std::vector<UInt8> header;
    // The header words in order are the data offset, map offset, data length and map length. They
    // are copied to the file start and into the map.
    for (UInt32 v : {UInt32(0x100), mapOffset, dataLength, mapLength})
        header.insert(header.end(), {UInt8(v >> 24), UInt8(v >> 16), UInt8(v >> 8), UInt8(v)});
    std::copy(header.begin(), header.end(), f.begin());
    std::copy(header.begin(), header.end(), f.begin() + mapOffset);
    writeBytes(root_ / "hand.rsrc", f);

    open(root_ / "hand.rsrc", fsRdPerm);
    Handle text = GetNamedResource('TEXT', pstr("Greeting"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(handleBytes(text), (std::vector<UInt8>{'H', 'i'}));
    ResID id = 0;
    ResType type = 0;
    Str255 name;
    GetResInfo(text, &id, &type, name);
    EXPECT_EQ(id, 128);
    EXPECT_EQ(fromPstr(name), "Greeting");
    EXPECT_EQ(GetResAttrs(text), resPurgeable | resPreload);
    Handle icon = GetResource('ICON', -1);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(handleBytes(icon), std::vector<UInt8>{0xAA});
    GetResInfo(icon, &id, &type, name);
    // A resource with no name reports an empty string.
    EXPECT_EQ(fromPstr(name), "");
    EXPECT_EQ(GetResAttrs(icon), resLocked);
}

TEST_F(ResourceManager, CorruptOrMissingFilesAreRefused) {
    // 300 bytes of 0xFF give offsets far past the end, so opening fails with mapReadErr and
    // FSOpenResFile returns -1.
    writeBytes(root_ / "bad.rsrc", std::vector<UInt8>(300, 0xFF));
    FSRef ref;
    ASSERT_EQ(TbxFSRefFromMacPath("/bad.rsrc", &ref), noErr);
    EXPECT_EQ(FSOpenResFile(&ref, fsRdPerm), -1);
    EXPECT_EQ(ResError(), mapReadErr);
    ResFileRefNum refNum = 0;
    // A non-empty fork name is refused on opening, just as it was on creation.
    EXPECT_EQ(FSOpenResourceFile(&ref, 4, unicode("RSRC").data(), fsRdPerm, &refNum), errFSBadForkName);
    // A missing file gives fnfErr and sets refNum to -1. No file becomes current, so CurResFile()
    // returns 0.
    EXPECT_EQ(TbxOpenResFileAtPath(root_ / "missing.rsrc", fsRdPerm, &refNum), fnfErr);
    EXPECT_EQ(refNum, -1);
    EXPECT_EQ(CurResFile(), 0);
}

// A file is one open file whatever path names it: through a linked folder, through a link to the file, by FSRef
// of the link. What is written goes to the file the link names, and the link stays a link.
TEST_F(ResourceManager, AFileOpenedAgainThroughLinksIsTheSameOpenFile) {
    std::filesystem::create_directory(root_ / "Real");
    TbxResourceImage image;
    image.resources = {resource('DATA', 1, {1})};
    writeBytes(root_ / "Real" / "p.rsrc", build(image));
    // Both links use relative targets inside root_: a link to the folder, and a link to the file
    // itself.
    std::filesystem::create_directory_symlink("Real", root_ / "Linked");
    std::filesystem::create_symlink("Real/p.rsrc", root_ / "link.rsrc");

    ResFileRefNum ref = open(root_ / "Real" / "p.rsrc");
    ASSERT_GT(ref, 0);
    EXPECT_EQ(open(root_ / "Linked" / "p.rsrc", fsRdPerm), ref);
    // The same file reached through "." still gives the existing number.
    EXPECT_EQ(open(root_ / "Real" / "." / "p.rsrc"), ref);
    FSRef linkRef;
    ASSERT_EQ(TbxFSRefFromMacPath("/link.rsrc", &linkRef), noErr);
    ResFileRefNum viaRef = -1;
    EXPECT_EQ(FSOpenResourceFile(&linkRef, 0, nullptr, fsRdWrPerm, &viaRef), noErr);
    EXPECT_EQ(viaRef, ref);

    AddResource(handleWith({7}), 'DATA', 2, nullptr);
    ASSERT_EQ(ResError(), noErr);
    CloseResFile(ref);
    ASSERT_EQ(ResError(), noErr);
    // The write after closing went into the target file while the link itself stayed a link.
    EXPECT_TRUE(std::filesystem::is_symlink(root_ / "link.rsrc"));
    EXPECT_NE(findIn(onDisk(root_ / "Real" / "p.rsrc"), 'DATA', 2), nullptr);

    // Reopening through the link after the close sees the resource that was written.
    ResFileRefNum reopened = open(root_ / "link.rsrc", fsRdPerm);
    EXPECT_GT(reopened, 0);
    EXPECT_NE(Get1Resource('DATA', 2), nullptr);
    CloseResFile(reopened);
}

TEST_F(ResourceManager, GetIndStringReadsNothingPastTheList) {
    TbxResourceImage image;
    // List 1 holds "one" and "two". List 2 claims three strings, holds "a", then a length of 5
    // followed by only 'b'.
    image.resources = {resource('STR#', 1, {0, 2, 3, 'o', 'n', 'e', 3, 't', 'w', 'o'}),
                       resource('STR#', 2, {0, 3, 1, 'a', 5, 'b'})};  // says 3, second is cut short
    open(makeFile("strings.rsrc", image), fsRdPerm);
    struct Case {
        short list, index;
        const char* expected;
    };
    const Case cases[] = {{1, 1, "one"}, {1, 2, "two"}, {1, 0, ""}, {1, 3, ""},
                          {2, 1, "a"},   {2, 2, ""},    {2, 3, ""}, {9, 1, ""}};
    for (const Case& c : cases) {
        Str255 text;
        // Presets the text to "?" so that a result left unwritten would show up. Every
        // out-of-range, cut-short or missing case must give "".
        text[0] = 1;
        text[1] = '?';
        GetIndString(text, c.list, c.index);
        EXPECT_EQ(fromPstr(text), c.expected) << c.list << "/" << c.index;
    }
}

TEST_F(ResourceManager, CompiledTestApplicationFileOpensAsTheApplication) {
    ResFileRefNum ref = -1;
    ASSERT_EQ(TbxOpenApplicationResFile(VELKORA_TEST_APPLICATION_RSRC, &ref), noErr);
    Str255 text;
    GetIndString(text, 130, 1);
    EXPECT_EQ(fromPstr(text), "Velkora Preferences");
    Handle templ = GetResource('TEXT', 128);
    ASSERT_NE(templ, nullptr);
    const auto bytes = handleBytes(templ);
    const std::string body(bytes.begin(), bytes.end());
    // find locates the first "%s" and rfind the last, so the two positions differ only when there
    // are at least two.
    ASSERT_NE(body.find("%s"), std::string::npos);
    EXPECT_NE(body.find("%s"), body.rfind("%s")) << "two %s";
}

// A file too large for the heap's share is read into pages of its own; its resources come out whole, loaded before
// and after another one of the file was written (the ones not written still come from the bytes first read).
TEST_F(ResourceManager, ALargeFileGivesEveryResourceWholeBeforeAndAfterAWrite) {
    // Byte i is (i * 7 + seed) mod 256. Comparing the whole vector catches any shifted or mixed-up
    // byte.
    auto pattern = [](size_t size, int seed) {
        std::vector<UInt8> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = UInt8(i * 7 + size_t(seed));
        return bytes;
    };
    TbxResourceImage image;
    image.resources = {resource('BIGD', 1, pattern(300000, 1)), resource('BIGD', 2, pattern(2400000, 2)),
                       resource('SMAL', 1, {5})};
    auto path = makeFile("large.rsrc", image);
    ResFileRefNum ref = open(path);
    auto contents = [](Handle h) {
        return h ? std::vector<UInt8>(*h, *h + GetHandleSize(h)) : std::vector<UInt8>();
    };
    EXPECT_EQ(contents(Get1Resource('BIGD', 2)), pattern(2400000, 2));
    Handle small = Get1Resource('SMAL', 1);
    ASSERT_NE(small, nullptr);
    (*small)[0] = 6;
    ChangedResource(small);
    UpdateResFile(ref);
    ASSERT_EQ(ResError(), noErr);
    EXPECT_EQ(contents(Get1Resource('BIGD', 1)), pattern(300000, 1));
    auto disk = onDisk(path);
    // After writing the small change, both large resources are still whole on disk.
    EXPECT_EQ(findIn(disk, 'BIGD', 1)->data, pattern(300000, 1));
    EXPECT_EQ(findIn(disk, 'BIGD', 2)->data, pattern(2400000, 2));
    EXPECT_EQ(findIn(disk, 'SMAL', 1)->data, std::vector<UInt8>{6});
    CloseResFile(ref);
}

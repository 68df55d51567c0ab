// Flat iteration over a folder: the host's order, sidecars hidden, the end reported with the last batch.
#include "temp_root.h"

#include <dirent.h>

#include <cstring>

namespace fs = std::filesystem;

namespace {

// Fixture with a /Prefs folder holding four plain files, two sidecars, a dot-file and the
// subfolder Sub, so the iterator should list six items: zeta, alpha, mid, Beta, .hidden-but-listed
// and Sub.
class IteratorTest : public TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // "._alpha" sits beside its item and "._orphan" has none; both must stay hidden, while
        // ".hidden-but-listed" starts with a dot but not with "._", so it is listed.
        for (const char* name : {"zeta", "alpha", "mid", "Beta", "._alpha", "._orphan", ".hidden-but-listed"})
            makeFile(std::string("/Prefs/") + name);
        makeFolder("/Prefs/Sub");
    }
    // The host's own enumeration order, without sidecars.
    std::vector<std::string> readdirOrder(const std::string& macPath) {
        std::vector<std::string> names;
        DIR* dir = opendir(host(macPath).c_str());
        // Each name is kept in the order readdir hands it back, which gives the order the iterator
        // is expected to reproduce.
        while (dirent* e = readdir(dir)) {
            std::string n = e->d_name;
            // rfind with position 0 is a prefix test, so only names beginning "._" are dropped,
            // the same rule the iterator applies to sidecars.
            if (n != "." && n != ".." && n.rfind("._", 0) != 0) names.push_back(n);
        }
        closedir(dir);
        return names;
    }
};

// For every batch size, the batches joined together must equal the host order, and
// errFSNoMoreItems must arrive on the call that returns the last partial or empty batch.
TEST_F(IteratorTest, BatchesFollowTheHostOrderAndTheLastOneComesWithTheEnd) {
    const std::vector<std::string> expected = readdirOrder("/Prefs");
    ASSERT_EQ(expected.size(), 6u);
    // Batch 1 gives six full batches and then an empty one with the end; 4 gives one full batch,
    // then 2 items with the end; 6 gives a full batch, then an empty end; 10 gives all six items
    // together with the end.
    for (ItemCount batch : {1u, 4u, 6u, 10u}) {
        FSRef folder = ref("/Prefs");
        FSIterator iterator;
        ASSERT_EQ(FSOpenIterator(&folder, kFSIterateFlat, &iterator), noErr);
        std::vector<std::string> seen;
        std::vector<HFSUniStr255> names(batch);
        std::vector<FSRef> refs(batch);
        std::vector<FSCatalogInfo> infos(batch);
        OSErr status = noErr;
        int calls = 0;
        while (status == noErr) {
            // Preset to 99 so that a call which never writes the count fails the ASSERT_LE below.
            ItemCount got = 99;
            status = FSGetCatalogInfoBulk(iterator, batch, &got, nullptr, kFSCatInfoNodeFlags, infos.data(),
                                          refs.data(), nullptr, names.data());
            ++calls;
            ASSERT_LE(got, batch);
            if (status == noErr) {
                EXPECT_EQ(got, batch);  // only a full batch is a plain success
            }
            for (ItemCount i = 0; i < got; ++i) {
                seen.push_back(NameOf(names[i]));
                EXPECT_EQ(pathOf(refs[i]), "/Prefs/" + seen.back());
                EXPECT_EQ(bool(infos[i].nodeFlags & kFSNodeIsDirectoryMask), seen.back() == "Sub");
            }
        }
        EXPECT_EQ(status, errFSNoMoreItems) << batch;
        EXPECT_EQ(seen, expected) << batch;
        // Worked counts: 6/1+1 = 7 calls, 6/4+1 = 2, 6/6+1 = 2 (a full batch never carries the
        // end), and 6/10+1 = 1.
        EXPECT_EQ(calls, int(expected.size() / batch) + 1) << batch;
        EXPECT_EQ(FSCloseIterator(iterator), noErr);
    }
}

// Models a preference-file search that reads one item per call and skips aliases by checking the
// Finder flags.
TEST_F(IteratorTest, FindsTheFirstFileByTypeAndCreatorSkippingAliases) {
    // How the preference file is found: one item at a time, node flags and Finder information.
    auto setInfo = [&](const std::string& name, OSType type, OSType creator, UInt16 flags) {
        // The 32 bytes are laid out with the type big-endian in bytes 0 to 3 and the creator in
        // bytes 4 to 7; only the high byte of the flags goes into byte 8, which is enough to hold
        // kIsAlias.
        UInt8 disk[32] = {};
        for (int i = 0; i < 4; ++i) {
            disk[i] = UInt8(type >> (24 - 8 * i));
            disk[4 + i] = UInt8(creator >> (24 - 8 * i));
        }
        disk[8] = UInt8(flags >> 8);
        ASSERT_EQ(TbxWriteFinderInfo(host("/Prefs/" + name), disk), noErr);
    };
    std::vector<std::string> order = readdirOrder("/Prefs");
    // Every file is an alias of the preference file, except the last two in the host's order.
    for (const auto& name : order)
        if (name != "Sub") setInfo(name, 'pref', 'PCxp', kIsAlias);
    std::vector<std::string> files;
    for (const auto& name : order)
        if (name != "Sub") files.push_back(name);
    // Two non-alias matches; the earlier one in host order is the expected hit, which proves the
    // loop stops at the first match.
    setInfo(files[files.size() - 2], 'pref', 'PCxp', 0);
    setInfo(files.back(), 'pref', 'PCxp', 0);

    FSRef folder = ref("/Prefs"), found;
    FSIterator iterator;
    ASSERT_EQ(FSOpenIterator(&folder, kFSIterateFlat, &iterator), noErr);
    FSCatalogInfo info;
    ItemCount got;
    std::string match;
    // A batch of one is full whenever an item is returned, so the last item comes back with noErr
    // and the end follows on an empty call; the loop therefore sees every item.
    while (FSGetCatalogInfoBulk(iterator, 1, &got, nullptr, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo, &info, &found,
                                nullptr, nullptr) == noErr) {
        const auto* fileInfo = reinterpret_cast<const FileInfo*>(info.finderInfo);
        if (fileInfo->fileType == 'pref' && fileInfo->fileCreator == 'PCxp' && !(fileInfo->finderFlags & kIsAlias)) {
            match = pathOf(found);
            break;
        }
    }
    FSCloseIterator(iterator);
    EXPECT_EQ(match, "/Prefs/" + files[files.size() - 2]);
}

// Each refusal is checked separately: a file as the container, subtree iteration, unknown flag
// bits, a zero count, and a handle that has been closed.
TEST_F(IteratorTest, RefusesWhatItCannotIterate) {
    FSRef file = ref("/Prefs/alpha"), folder = ref("/Prefs");
    FSIterator iterator;
    EXPECT_EQ(FSOpenIterator(&file, kFSIterateFlat, &iterator), errFSNotAFolder);
    EXPECT_EQ(FSOpenIterator(&folder, kFSIterateSubtree, &iterator), errFSIteratorNotSupported);
    EXPECT_EQ(FSOpenIterator(&folder, 0x100, &iterator), errFSBadIteratorFlags);
    ASSERT_EQ(FSOpenIterator(&folder, kFSIterateFlat, &iterator), noErr);
    ItemCount got;
    // A request for zero items is refused even though none of the output arrays are given.
    EXPECT_EQ(FSGetCatalogInfoBulk(iterator, 0, &got, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              errFSBadItemCount);
    ASSERT_EQ(FSCloseIterator(iterator), noErr);
    EXPECT_EQ(FSCloseIterator(iterator), errFSIteratorNotFound);  // closed: refused, not used
    EXPECT_EQ(FSGetCatalogInfoBulk(iterator, 1, &got, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              errFSIteratorNotFound);
}

// A folder that holds only a sidecar counts as empty, so the first call returns the end, and the
// count, preset to 5, must be set to 0.
TEST_F(IteratorTest, AnEmptyFolderEndsAtOnce) {
    makeFolder("/Empty");
    makeFile("/Empty/._only-a-sidecar");
    FSRef folder = ref("/Empty");
    FSIterator iterator;
    ASSERT_EQ(FSOpenIterator(&folder, kFSIterateFlat, &iterator), noErr);
    ItemCount got = 5;
    EXPECT_EQ(FSGetCatalogInfoBulk(iterator, 3, &got, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              errFSNoMoreItems);
    EXPECT_EQ(got, 0u);
    FSCloseIterator(iterator);
}

}  // namespace

// The package installer's engine in a fresh root: payloads written and read back with their modes and Finder
// information, entries that would leave the install location refused, damaged archives refused, and installs
// that fail, are cancelled or whose postflight fails leaving the root as it was, without receipts.
#include "engine.h"
#include "payload.h"

#include "tests/support/world.h"

#include <toolbox/files.h>
#include <toolbox/package_db.h>
#include <toolbox/security.h>

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exact, so Snapshot and the content checks compare files byte for
// byte.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parent folders are made first so any depth can be written. The mode is set after writing and
// replaces all permission bits, so the file ends with exactly `mode` whatever the process umask
// is.
void Write(const fs::path& p, const std::string& text, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, mode);
}

// A pax.gz archive with the given entries (path, link target or "" for a file with `contents`).
struct RawEntry {
    std::string path;
    std::string symlink;
    std::string contents = "x";
};
// The archive is built directly with libarchive rather than through WritePayload, so entries may
// name paths that the payload writer would never produce. ASSERT_EQ in a void helper returns only
// from this helper on failure, and the calling test goes on.
void WriteRawArchive(const fs::path& file, const std::vector<RawEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_pax(a);
    archive_write_add_filter_gzip(a);
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, e.path.c_str());
        // A link entry is header-only: it carries its target and mode 0755 but no data block.
        if (!e.symlink.empty()) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0755);
            archive_entry_copy_symlink(entry, e.symlink.c_str());
            archive_write_header(a, entry);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The size must be in the header before it is written, because the pax entry records
            // it and the following data write is bounded by it.
            archive_entry_set_size(entry, la_int64_t(e.contents.size()));
            archive_write_header(a, entry);
            archive_write_data(a, e.contents.data(), e.contents.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Each test gets a fresh world root from WorldTest. SetUp creates the folders the engine writes to
// (staging under private/tmp, logs, both receipt places) and the disc the packages sit on.
class PackageInstallerTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        TbxBecomeWorldOwner();  // the engine runs as the world's administrator
        for (const char* folder : {"private/tmp", "private/var/log", "private/var/db/receipts", "Library/Receipts",
                                   "Applications/Utilities", "Volumes/Disc"})
            fs::create_directories(root_ / folder);
    }
    // Turns a path as the world sees it into a host path by dropping its first character, so it
    // must start with "/": "/Volumes/Disc/Test.pkg" becomes root_/"Volumes/Disc/Test.pkg".
    fs::path Host(const std::string& mac) { return root_ / mac.substr(1); }

    // A package at /Volumes/Disc/<name> whose payload is the folder's contents; a postflight script when given.
    pkg::Package MakePackage(const fs::path& payload, const std::string& postflight = "",
                             const std::string& name = "Test.pkg") {
        // The bundle is written through its host path but read back at 457 through its world path,
        // the form ReadPackage takes.
        fs::path bundle = Host("/Volumes/Disc/" + name);
        Write(bundle / "Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
              "<key>CFBundleIdentifier</key><string>zanthe.pkg.Test</string>"
              "<key>CFBundleShortVersionString</key><string>2.1</string>"
              "<key>IFPkgFlagDefaultLocation</key><string>/</string>"
              "<key>IFPkgFlagAuthorizationAction</key><string>RootAuthorization</string></dict></plist>");
        std::string why;
        // An empty payload path leaves the bundle without an archive.
        if (!payload.empty()) {
            EXPECT_EQ(pkg::WritePayload(payload, bundle / pkg::kPayloadPath, why), noErr) << why;
        }
        Write(bundle / "Contents/Resources/en.lproj/ReadMe.txt", "Read me first.");
        if (!postflight.empty()) Write(bundle / "Contents/Resources/postflight", postflight, fs::perms(0755));
        pkg::Package package;
        EXPECT_EQ(pkg::ReadPackage("/Volumes/Disc/" + name, package, why), noErr) << why;
        return package;
    }
    // A payload folder with an application bundle (Finder information on it) and a tool with mode 0755.
    fs::path SamplePayload() {
        // The payload folder is a sibling of root_, outside the world, so Snapshot never lists it.
        // It is remembered in payloads_ so that TearDown removes it.
        fs::path p = root_.parent_path() / (root_.filename().string() + "-payload");
        payloads_.push_back(p);
        Write(p / "Applications/Utilities/Sample.app/Contents/Info.plist", "<plist/>");
        Write(p / "Applications/Utilities/Sample.app/Contents/MacOS/Sample", "#!/bin/sh\n", fs::perms(0755));
        // 32 bytes of Finder information with a single nonzero byte at offset 8, which the later
        // tests look for after extraction and install.
        UInt8 info[32] = {};
        info[8] = 0x20;
        EXPECT_EQ(TbxWriteFinderInfo(p / "Applications/Utilities/Sample.app", info), noErr);
        return p;
    }
    void TearDown() override {
        std::error_code ec;
        for (const auto& p : payloads_) fs::remove_all(p, ec);
        WorldTest::TearDown();
    }
    // Everything in the root except the package's own disc, the log and the staging folder's parent.
    std::vector<std::string> Snapshot() {
        std::vector<std::string> items;
        // Each entry is its root-relative path, with ":" and the full contents appended for
        // regular files. A changed file, an added or removed file, or a folder left behind
        // therefore all change the result.
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            std::string rel = e.path().lexically_relative(root_).string();
            // rfind(prefix, 0) == 0 is a prefix test. Volumes is skipped because MakePackage
            // writes its bundles there after the snapshot is taken, and private/var/log is skipped
            // because installs log there whether or not they succeed.
            if (rel.rfind("Volumes", 0) == 0 || rel.rfind("private/var/log", 0) == 0) continue;
            items.push_back(rel + (e.is_regular_file() ? ":" + ReadAll(e.path()) : ""));
        }
        // Sorting makes the result independent of the directory iterator's order, so two snapshots
        // compare with ==.
        std::sort(items.begin(), items.end());
        return items;
    }
    std::vector<fs::path> payloads_;
};

TEST(PayloadPaths, EntriesThatWouldLeaveAreRefused) {
    const struct {
        const char* raw;
        bool ok;
        const char* clean;
    } cases[] = {
        {"./Applications/A.app", true, "Applications/A.app"}, {"a//b/./c/", true, "a/b/c"},
        {"/etc/passwd", false, ""}, {"../x", false, ""}, {"a/../../x", false, ""}, {"a/..", false, ""},
        {"./", false, ""}, {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string clean, why;
        EXPECT_EQ(pkg::CleanEntryPath(c.raw, clean, why), c.ok) << c.raw;
        if (c.ok) {
            EXPECT_EQ(clean, c.clean);
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
    // A target is resolved from the link's own folder. "a/b/link" with "../c" lands on "a/c",
    // which is inside. "a/link" with "../../c" lands one level above the location. Absolute and
    // empty targets are refused outright.
    EXPECT_TRUE(pkg::LinkStaysInside("a/b/link", "../c"));
    EXPECT_TRUE(pkg::LinkStaysInside("a/link", "b/../c"));
    EXPECT_FALSE(pkg::LinkStaysInside("a/link", "../../c"));
    EXPECT_FALSE(pkg::LinkStaysInside("link", "/etc/passwd"));
    EXPECT_FALSE(pkg::LinkStaysInside("link", ""));
}

TEST_F(PackageInstallerTest, PayloadKeepsModesContentsAndFinderInformation) {
    // This round-trips the payload format without the install engine, straight from folder to
    // archive to folder.
    fs::path payload = SamplePayload(), archive = root_ / "p.pax.gz", out = root_ / "out";
    std::string why;
    ASSERT_EQ(pkg::WritePayload(payload, archive, why), noErr) << why;
    fs::create_directories(out);
    std::vector<std::string> paths;
    ASSERT_EQ(pkg::ExtractPayload(archive, out, paths, {}, why), noErr) << why;
    EXPECT_EQ(ReadAll(out / "Applications/Utilities/Sample.app/Contents/MacOS/Sample"), "#!/bin/sh\n");
    // Masking with perms::all keeps only the permission bits, so file-type bits do not enter the
    // comparison.
    EXPECT_EQ(fs::status(out / "Applications/Utilities/Sample.app/Contents/MacOS/Sample").permissions() & fs::perms::all,
              fs::perms(0755));
    UInt8 info[32] = {};
    ASSERT_EQ(TbxReadFinderInfo(out / "Applications/Utilities/Sample.app", info), noErr);
    EXPECT_EQ(info[8], 0x20);
    // `paths` holds the extracted entries relative to the extraction folder, in the same form the
    // receipts use.
    EXPECT_NE(std::find(paths.begin(), paths.end(), "Applications/Utilities/Sample.app/Contents/Info.plist"),
              paths.end());
}

TEST_F(PackageInstallerTest, EscapingEntriesAreRefusedBeforeAnythingLeaves) {
    const std::vector<std::vector<RawEntry>> archives = {
        {{"./ok", ""}, {"../outside", ""}},
        {{"/outside", ""}},
        {{"./a/../../outside", ""}},
        {{"./link", "../../outside"}},
        {{"./link", "/etc"}},
        {{"./dir/link", "../.."}, {"./dir/link/outside", ""}},
    };
    for (size_t i = 0; i < archives.size(); ++i) {
        SCOPED_TRACE(i);
        fs::path archive = root_ / ("bad" + std::to_string(i) + ".pax.gz");
        WriteRawArchive(archive, archives[i]);
        // Extracting into box/i/in gives "../outside" a real folder to land in, which the check at
        // 552 looks at.
        fs::path into = root_ / "box" / std::to_string(i) / "in";
        fs::create_directories(into);
        std::vector<std::string> paths;
        std::string why;
        EXPECT_EQ(pkg::ExtractPayload(archive, into, paths, {}, why), bdNamErr);
        EXPECT_NE(why.find("install location"), std::string::npos) << why;
        EXPECT_FALSE(fs::exists(into.parent_path() / "outside"));
        EXPECT_FALSE(fs::exists(root_ / "outside"));
    }
}

TEST_F(PackageInstallerTest, AnInstallPutsEverythingInPlaceWithReceipts) {
    // The package's identifier and version come from the Info.plist written by MakePackage; the
    // receipt is looked up by that identifier.
    pkg::Package package = MakePackage(SamplePayload());
    EXPECT_EQ(package.readme, "Read me first.");
    std::vector<double> shares;
    pkg::Observer observer;
    observer.progress = [&](double s) { shares.push_back(s); };
    pkg::Outcome outcome = pkg::Install(package, "/", observer);
    ASSERT_EQ(outcome.status, noErr) << outcome.message;
    EXPECT_TRUE(fs::is_regular_file(Host("/Applications/Utilities/Sample.app/Contents/MacOS/Sample")));
    UInt8 info[32] = {};
    ASSERT_EQ(TbxReadFinderInfo(Host("/Applications/Utilities/Sample.app"), info), noErr);
    EXPECT_EQ(info[8], 0x20);
    EXPECT_TRUE(fs::is_regular_file(Host("/Library/Receipts/Test.pkg/Contents/Info.plist")));
    TbxPackageReceipt receipt;
    ASSERT_EQ(TbxPackageReadReceipt("zanthe.pkg.Test", receipt), noErr);
    EXPECT_EQ(receipt.version, "2.1");
    EXPECT_NE(std::find(receipt.files.begin(), receipt.files.end(), "Applications/Utilities/Sample.app/Contents/MacOS/Sample"),
              receipt.files.end());
    ASSERT_FALSE(shares.empty());
    // The last progress value reported must be exactly 1.0.
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
    EXPECT_TRUE(fs::is_empty(Host("/private/tmp")));  // the staging folder is gone
}

TEST_F(PackageInstallerTest, FailuresAndCancelsLeaveTheRootAsItWas) {
    // an existing file that the package would replace must come back when the install is undone
    Write(Host("/Applications/Utilities/Sample.app/Contents/Info.plist"), "old");
    fs::path payload = SamplePayload();
    // The snapshot is taken after the old file is written and the payload is made, but before any
    // package exists. Every install below must leave the root equal to it, including "old" in the
    // replaced Info.plist.
    const std::vector<std::string> before = Snapshot();

    // a postflight that fails after everything was in place
    pkg::Package failing = MakePackage(payload, "#!/bin/sh\nexit 3\n", "Failing.pkg");
    pkg::Outcome outcome = pkg::Install(failing, "/", {});
    EXPECT_NE(outcome.status, noErr);
    EXPECT_NE(outcome.message.find("postflight"), std::string::npos) << outcome.message;
    EXPECT_EQ(Snapshot(), before);

    // cancelled while staging
    pkg::Package package = MakePackage(payload);
    pkg::Observer cancel;
    // Cancelling from the very first check stops the install while it is staging; the outcome is
    // userCanceledErr, not a failure.
    cancel.cancelled = [] { return true; };
    outcome = pkg::Install(package, "/", cancel);
    EXPECT_EQ(outcome.status, userCanceledErr);
    EXPECT_EQ(Snapshot(), before);

    // a payload cut short
    fs::path archive = Host("/Volumes/Disc/Test.pkg/Contents/Archive.pax.gz");
    std::string bytes = ReadAll(archive);
    // Keeping the first half of the gzip stream makes the archive end early; the engine reports
    // ioErr with "damaged".
    Write(archive, bytes.substr(0, bytes.size() / 2));
    outcome = pkg::Install(package, "/", {});
    EXPECT_EQ(outcome.status, ioErr);
    EXPECT_NE(outcome.message.find("damaged"), std::string::npos) << outcome.message;
    EXPECT_EQ(Snapshot(), before);

    // another target than the root
    outcome = pkg::Install(package, "/Volumes/Disc", {});
    EXPECT_EQ(outcome.status, paramErr);
    EXPECT_EQ(Snapshot(), before);
    TbxPackageReceipt receipt;
    // None of the four attempts may leave a receipt for the package's identifier.
    EXPECT_EQ(TbxPackageReadReceipt("zanthe.pkg.Test", receipt), fnfErr);
}

TEST_F(PackageInstallerTest, AMetapackageInstallsItsComponents) {
    fs::path payload = SamplePayload();
    // The component list is resolved against IFPkgFlagComponentDirectory, so "part.pkg" is found
    // at Contents/Packages/part.pkg.
    fs::path meta = Host("/Volumes/Disc/Test.mpkg");
    Write(meta / "Contents/Info.plist",
          "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>zanthe.mpkg.Test</string>"
          "<key>IFPkgFlagComponentDirectory</key><string>Contents/Packages</string>"
          "<key>IFPkgFlagPackageList</key><array><dict><key>IFPkgFlagPackageLocation</key>"
          "<string>part.pkg</string></dict></array></dict></plist>");
    fs::path part = meta / "Contents/Packages/part.pkg";
    Write(part / "Contents/Info.plist",
          "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>zanthe.pkg.Test.part</string>"
          "<key>CFBundleShortVersionString</key><string>2.1</string></dict></plist>");
    std::string why;
    ASSERT_EQ(pkg::WritePayload(payload, part / pkg::kPayloadPath, why), noErr) << why;
    pkg::Package package;
    ASSERT_EQ(pkg::ReadPackage("/Volumes/Disc/Test.mpkg", package, why), noErr) << why;
    ASSERT_EQ(package.components.size(), 1u);
    pkg::Outcome outcome = pkg::Install(package, "/", {});
    ASSERT_EQ(outcome.status, noErr) << outcome.message;
    // The receipt folder is named after the component bundle, not after the metapackage.
    EXPECT_TRUE(fs::is_directory(Host("/Library/Receipts/part.pkg")));
    TbxPackageReceipt receipt;
    EXPECT_EQ(TbxPackageReadReceipt("zanthe.pkg.Test.part", receipt), noErr);

    // a component list that points out of the metapackage is no package
    Write(meta / "Contents/Info.plist",
          "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>zanthe.mpkg.Test</string>"
          "<key>IFPkgFlagPackageList</key><array><dict><key>IFPkgFlagPackageLocation</key>"
          "<string>../../x.pkg</string></dict></array></dict></plist>");
    // A location that climbs out of the metapackage makes ReadPackage refuse the whole package
    // with paramErr.
    EXPECT_EQ(pkg::ReadPackage("/Volumes/Disc/Test.mpkg", package, why), paramErr);
}

}  // namespace

// A program inside an application bundle registers with what its Info.plist says.
#include "support.h"

#include <toolbox/files.h>
#include <toolbox/processes.h>

namespace {

using namespace proctest;

// Builds a bundle under the temporary root and copies the test program into it. The program is
// started with --from-bundle. The registered entry must carry the plist's name, signature, package
// type and LSUIElement as background-only, and a bundle path seen from the temporary root.
TEST(MainBundleRegistration, SignatureNameAndBackgroundFromInfoPlist) {
    TempRoot root;
    fs::path bundle = root.dir() / "Applications/Kestrane Test.app";
    fs::create_directories(bundle / "Contents/MacOS");
    fs::copy_file(TBX_TEST_APP, bundle / "Contents/MacOS/tbx_test_app");
    std::ofstream(bundle / "Contents/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>CFBundleExecutable</key><string>tbx_test_app</string>
  <key>CFBundleName</key><string>Kestrane Test</string>
  <key>CFBundlePackageType</key><string>APPL</string>
  <key>CFBundleSignature</key><string>PCxa</string>
  <key>LSUIElement</key><true/>
</dict></plist>
)";
    fs::path out = root.dir() / "out.txt";
    Child app({(bundle / "Contents/MacOS/tbx_test_app").string(), "--from-bundle", "--out", out.string()});
    // Lookups run only after the child has written "ready".
    ASSERT_TRUE(WaitForLine(out, "ready"));
    TbxProcessEntry entry;
    ASSERT_EQ(TbxFindProcessBySignature('PCxa', entry), noErr);
    EXPECT_EQ(entry.name, "Kestrane Test");
    EXPECT_EQ(entry.bundlePath, "/Applications/Kestrane Test.app");
    EXPECT_EQ(entry.type, OSType('APPL'));
    EXPECT_TRUE(entry.backgroundOnly);

    FSRef location;
    ProcessInfoRec info{};
    // processAppRef is set so GetProcessInformation fills in the bundle's location, which must
    // resolve to the same path as the entry.
    info.processInfoLength = kProcessInfoRecClassicLength;
    info.processAppRef = &location;
    ASSERT_EQ(GetProcessInformation(&entry.psn, &info), noErr);
    UInt8 path[1024] = {};
    ASSERT_EQ(FSRefMakePath(&location, path, sizeof path), noErr);
    EXPECT_STREQ(reinterpret_cast<char*>(path), "/Applications/Kestrane Test.app");
}

}  // namespace

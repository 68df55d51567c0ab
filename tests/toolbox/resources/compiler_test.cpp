// rescomp and resdump as programs: the bytes of every typed form, errors that name file:line, and the dump's
// output and failures.
#include "resource_test_support.h"

#include <toolbox/quickdraw_pictures.h>

#include <sys/wait.h>

using namespace restest;

namespace {

// status stays -1 when the pipe could not be opened or the process did not exit normally.
struct ToolRun {
    int status = -1;
    std::string output;  // stdout and stderr
};

// The shell runs the command with stderr merged into stdout, and reads until end of file. pclose's
// wait status is decoded, so a signal gives -1 rather than an exit code.
ToolRun run(const std::string& command) {
    ToolRun r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Tools are looked up under bin in the build directory given by VELKORA_BINARY_DIR.
std::string tool(const char* name) { return std::string(VELKORA_BINARY_DIR) + "/bin/" + name; }

// Two lowercase digits per byte, high nibble first; 0x8E gives "8e".
std::string hex(const std::vector<UInt8>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (UInt8 b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

// Each test gets its own temporary directory, removed with its contents in TearDown.
class ResourceCompiler : public ::testing::Test {
protected:
    void SetUp() override { dir_ = makeTempDir("velkora-rescomp"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The temporary ofstream is destroyed at the end of its statement, which closes and flushes
    // in.r before rescomp runs. extra options come before -o.
    ToolRun compile(const std::string& source, const std::string& extra = "") {
        std::ofstream(dir_ / "in.r") << source;
        return run(tool("rescomp") + " " + extra + " -o " + (dir_ / "out.rsrc").string() + " " +
                   (dir_ / "in.r").string());
    }
    // Returns the hex of the first resource matching type and id. It returns "missing" otherwise,
    // so a lost resource shows as a readable mismatch.
    std::string bytesOf(ResType type, ResID id) {
        TbxResourceImage image;
        EXPECT_EQ(TbxReadResourceImageFile(dir_ / "out.rsrc", image), noErr);
        for (const auto& r : image.resources)
            if (r.type == type && r.id == id) return hex(r.data);
        return "missing";
    }
    std::filesystem::path dir_;
};

}  // namespace

TEST_F(ResourceCompiler, TypedFormsGiveTheToolboxLayouts) {
    std::filesystem::create_directory(dir_ / "art");
    // pic.pict sits only in art, so the 'PICT' file form must find it through -I.
    writeBytes(dir_ / "art" / "pic.pict", {0x00, 0x11, 0x02, 0xFF});
    const ToolRun r = compile(R"(
        resource 'STR#' (130, "Strings", purgeable) { "Café", "" };
        resource 'STR ' (1) { "ab" "c" };
        resource 'TEXT' (2) { "x\ty" };
        resource 'MBAR' (128) { 128, -2 };
        resource 'KcoD' (101) { fill 0xFF; at 0x04: 0x00, 0x0B; at 0xFF: 7; };
        resource 'MENU' (129) {
            title = "Edit";
            item "Undo" { key = "Z"; };
            item "-" { enabled = false; };
            item "Bold" { mark = 0x12; style = bold, underline; icon = 3; };
        };
        resource 'WIND' (128) { bounds = {40, 10, 300, 500}; proc = 4; goAway = false; refCon = 7;
                                title = "Keys"; position = 0x300A; };
        resource 'DLOG' (130) { bounds = {1, 2, 3, 4}; proc = 1; visible = false; items = 130; title = "D"; };
        resource 'CNTL' (131) { bounds = {1, 2, 3, 4}; value = 1; max = 255; min = -1; proc = 2048;
                                refCon = 0x01020304; title = "K"; };
        resource 'DITL' (130) {
            button { bounds = {1, 2, 3, 4}; title = "OK"; };
            checkbox { bounds = {1, 2, 3, 4}; title = "C"; enabled = false; };
            radio { bounds = {1, 2, 3, 4}; title = "R"; };
            control { bounds = {1, 2, 3, 4}; id = 200; };
            statictext { bounds = {1, 2, 3, 4}; text = "abc"; enabled = false; };
            edittext { bounds = {1, 2, 3, 4}; text = ""; };
            icon { bounds = {1, 2, 3, 4}; id = 128; };
            picture { bounds = {1, 2, 3, 4}; id = -1; };
            user { bounds = {1, 2, 3, 4}; enabled = false; };
        };
        resource 'PICT' (10000) { file "pic.pict" };
        resource 'blob' (5, protected, preload) { hex "00 01" "ff" };
    )",
                          "-I " + (dir_ / "art").string());
    ASSERT_EQ(r.status, 0) << r.output;
    // Count 0002, then length 04 and "Caf" with é stored as Mac Roman 8e, then 00 for the empty
    // string.
    EXPECT_EQ(bytesOf('STR#', 130), "000204436166" "8e" "00");
    // Adjacent literals join into one string: length 03, then "abc".
    EXPECT_EQ(bytesOf('STR ', 1), "03616263");
    // TEXT has no length byte; the \t escape becomes 09.
    EXPECT_EQ(bytesOf('TEXT', 2), "780979");
    // Count 2, then 128 as 0080 and -2 as fffe.
    EXPECT_EQ(bytesOf('MBAR', 128), "00020080fffe");
    // The 256-entry table is filled with 0xFF, giving 512 'f' digits. at 0x04 writes entries 4 and
    // 5, which are hex offset 8. at 0xFF writes the last entry, at hex offset 510.
    std::string table(512, 'f');
    table.replace(8, 4, "000b");
    table.replace(510, 2, "07");
    EXPECT_EQ(bytesOf('KcoD', 101), table);
    // Each item holds its title, then icon, key, mark and style bytes. A single 00 ends the list.
    // The separator disables item 2, so bit 2 of the enable flags is clear.
    EXPECT_EQ(bytesOf('MENU', 129),
              "0081" "0000" "0000" "00000000" "0000000b" "0445646974"  // id, size, proc, enable bits 0,1,3, title
              "04556e646f" "00" "5a" "00" "00"                       // Undo, key Z
              "012d" "00000000"                                      // separator
              "04426f6c64" "03" "00" "12" "05"                       // Bold: icon 3, mark 0x12, bold + underline
              "00");
    // Bounds {40, 10, 300, 500} become 0028 000a 012c 01f4. visible defaults to 0100, and goAway
    // false gives 0000. The title ends at an odd offset, 23, so a 00 byte precedes position 300a.
    EXPECT_EQ(bytesOf('WIND', 128), "0028000a012c01f4" "0004" "0100" "0000" "00000007" "044b657973" "00" "300a");
    // visible false and the default goAway give 0000 0000. refCon defaults to 0 and items 130 is
    // 0082. The title "D" ends the record at an even length, so no padding follows.
    EXPECT_EQ(bytesOf('DLOG', 130), "0001000200030004" "0001" "0000" "0000" "00000000" "0082" "0144");
    // value 1, visible 0100, max 255, min -1 as ffff, proc 2048 as 0800, then refCon and the title
    // "K".
    EXPECT_EQ(bytesOf('CNTL', 131), "0001000200030004" "0001" "0100" "00ff" "ffff" "0800" "01020304" "014b");
    const std::string rect = "0001000200030004";
    // The count is items minus one: 9 items give 0008. Each item has four zero bytes, the rect, a
    // type byte with 0x80 added when disabled (85, 88, 80), a length byte and data. Data of odd
    // length gets a 00 pad byte.
    EXPECT_EQ(bytesOf('DITL', 130), "0008"
                                    "00000000" + rect + "04" "02" "4f4b" +
                                    "00000000" + rect + "85" "01" "43" "00" +
                                    "00000000" + rect + "06" "01" "52" "00" +
                                    "00000000" + rect + "07" "02" "00c8" +
                                    "00000000" + rect + "88" "03" "616263" "00" +
                                    "00000000" + rect + "10" "00" +
                                    "00000000" + rect + "20" "02" "0080" +
                                    "00000000" + rect + "40" "02" "ffff" +
                                    "00000000" + rect + "80" "00");
    // A file form copies the file's bytes unchanged.
    EXPECT_EQ(bytesOf('PICT', 10000), "001102ff");
    // Hex strings join across literals and ignore spaces.
    EXPECT_EQ(bytesOf('blob', 5), "0001ff");

    const ToolRun dump = run(tool("resdump") + " " + (dir_ / "out.rsrc").string());
    ASSERT_EQ(dump.status, 0);
    // Each listing line holds type, id, data size, quoted name and attribute byte. The STR# size
    // is 8 (2+1+4+1) and purgeable is 0x20. protected with preload gives 0x0c.
    EXPECT_NE(dump.output.find("'STR#' 130 8 \"Strings\" 0x20\n"), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("'KcoD' 101 256 \"\" 0x00\n"), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("'blob' 5 3 \"\" 0x0c\n"), std::string::npos) << dump.output;
    // --hex prints only the data bytes of the named resource, as one line.
    const ToolRun bytes = run(tool("resdump") + " --hex MBAR 128 " + (dir_ / "out.rsrc").string());
    EXPECT_EQ(bytes.status, 0);
    EXPECT_EQ(bytes.output, "00020080fffe\n");
}

TEST_F(ResourceCompiler, ErrorsNameFileAndLineAndWriteNothing) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"resource 'STR ' (1) {\n \"\u65e5\" };", "in.r:2: character U+65E5 cannot be stored in Mac Roman"},
        {"resource 'WIND' (1) {\n bounds = {1,2,3,4}; colour = 3; };", "in.r:2: unknown field colour"},
        {"resource 'WIND' (1) { title = \"x\"; };", "in.r:1: missing field bounds"},
        {"resource 'STR ' (1) { \"a\" };\n\nresource 'STR ' (1) { \"b\" };", "in.r:3: 'STR ' 1 is already defined at"},
        {"resource 'blob' (1) {\n hex \"0g\" };", "in.r:2: not a hexadecimal digit"},
        {"resource 'blob' (1) { \"x\" };", "this type has no typed form"},
        {"resource 'STR ' (1) { \"abc };", "in.r:1: text is not closed"},
        {"resource 'PICT' (1) { file \"nowhere.pict\" };", "cannot read file \"nowhere.pict\""},
        {"resource 'STR ' (40000) { \"a\" };", "resource id must lie between"},
        {"resource 'KcoD' (101) { at 0xFF: 1, 2; };", "the table has 256 entries"},
        {"resource 'MENU' (1) { item \"x\"; };", "missing field title"},
        {"resource 'STR#' (1) { \"a\" \"b\", };\nresource 'XY' (2) { hex \"\" };", "in.r:2: expected a four-character"},
    };
    for (const Case& c : cases) {
        // The old output is removed first so the existence check reflects only this run.
        std::filesystem::remove(dir_ / "out.rsrc");
        const ToolRun r = compile(c.source);
        EXPECT_EQ(r.status, 1) << c.source;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.source << "\n gave: " << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "out.rsrc")) << c.source;
    }
    // 256 bytes exceed the 255 a length byte can hold. Only the message is checked here.
    const std::string longText(256, 'a');
    const ToolRun r = compile("resource 'STR ' (1) { \"" + longText + "\" };");
    EXPECT_NE(r.output.find("at most 255 bytes"), std::string::npos) << r.output;
}

TEST_F(ResourceCompiler, DumpRefusesCorruptFilesAndMissingResources) {
    // 100 bytes of 0x42 are not a resource file, which resdump reports with status 1.
    writeBytes(dir_ / "bad.rsrc", std::vector<UInt8>(100, 0x42));
    const ToolRun bad = run(tool("resdump") + " " + (dir_ / "bad.rsrc").string());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("not a valid resource file"), std::string::npos) << bad.output;

    // The resource name holds an escaped quote. The listing must escape it again, and the size 2
    // is the length byte plus "a".
    ASSERT_EQ(compile("resource 'STR ' (1, \"Quote \\\" here\") { \"a\" };").status, 0);
    const ToolRun listing = run(tool("resdump") + " " + (dir_ / "out.rsrc").string());
    EXPECT_EQ(listing.output, "'STR ' 1 2 \"Quote \\\" here\" 0x00\n");
    const ToolRun missing = run(tool("resdump") + " --hex 'STR ' 2 " + (dir_ / "out.rsrc").string());
    // A missing resource gives status 2, apart from the status 1 given for a file that cannot be
    // read.
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.output.find("no resource 'STR ' 2"), std::string::npos) << missing.output;
}

// The forms the documentation gives, with options and file names in any order; wrong combinations are usage
// errors, and a file that cannot be read names the code.
TEST_F(ResourceCompiler, DumpTakesOptionsAndFilesInAnyOrder) {
    // A version 2 picture of 4 by 6 pixels with nothing in it: size, frame, version, header, end.
    const char* picture = "0028 0000 0000 0004 0006 0011 02ff 0c00 ffff ffff 0000 0000 0000 0000 0006 0000 "
                          "0004 0000 0000 0000 00ff";
    // The frame is top 0, left 0, bottom 4, right 6, so the PNG written later should be 6 wide and
    // 4 high.
    ASSERT_EQ(compile(std::string("resource 'PICT' (128) { hex \"") + picture + "\" };").status, 0);
    std::string pictureHex(picture);
    // Spaces are removed so the text matches the unbroken hex that --hex prints.
    std::erase(pictureHex, ' ');
    const std::string file = (dir_ / "out.rsrc").string(), png = (dir_ / "out.png").string();
    const struct {
        std::string args;
        int status;
        const char* output;  // expected in the output; for --png the PNG must be there too
    } cases[] = {
        {"--png PICT 128 " + file + " " + png, 0, ""},
        {file + " --png PICT 128 " + png, 0, ""},
        {file + " " + png + " --png PICT 128", 0, ""},
        {"--png PICT 0x80 " + file + " " + png, 0, ""},
        {"--hex PICT 128 " + file, 0, ""},
        {file + " --hex PICT 128", 0, ""},
        {"--png PICT 128 " + file, 2, "--png needs the PNG file to write"},
        {"--hex PICT 128 " + file + " " + png, 2, "is only taken with --png TYPE ID"},
        {"--hex PICT 128 --png PICT 128 " + file + " " + png, 2, "excludes"},
        {"--png PICT " + file + " " + png, 1, "cannot be read"},  // FILE taken as the ID: no such file out.png
        {"--png PICT 128 " + (dir_ / "missing.rsrc").string() + " " + png, 1, "file not found (fnfErr, -43)"},
    };
    for (const auto& c : cases) {
        // The PNG is deleted before each case, so its existence afterwards shows whether this run
        // wrote it.
        std::filesystem::remove(png);
        const ToolRun r = run(tool("resdump") + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        // An empty expected string is found at position 0, so successful cases pass this check
        // whatever they print.
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.args << "\n gave: " << r.output;
        // A PNG must exist only after a successful --png run. A successful --hex run must print
        // exactly the picture's hex and a newline.
        bool rendered = c.status == 0 && c.args.find("--png") != std::string::npos;
        if (c.status == 0 && !rendered) {
            EXPECT_EQ(r.output, pictureHex + "\n") << c.args;
        }
        EXPECT_EQ(std::filesystem::exists(png), rendered) << c.args;
    }
    int w = 0, h = 0;
    std::vector<UInt32> pixels;
    // The case loop deleted the last PNG before its failing run, so it is rendered once more to
    // check its size.
    ASSERT_EQ(run(tool("resdump") + " --png PICT 128 " + file + " " + png).status, 0);
    ASSERT_EQ(TbxReadPng(png, &w, &h, pixels), noErr);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 4);
}

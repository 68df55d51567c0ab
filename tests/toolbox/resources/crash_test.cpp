// A process killed at any moment while writing leaves the old or the new file whole: a child rewrites big
// resources in a loop and is killed with SIGKILL at random moments; the file must always open and hold one
// consistent generation.
#include "resource_test_support.h"

#include <algorithm>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace restest;

namespace {

const int kBigResources = 3;

size_t sizeFor(UInt32 generation) { return (size_t(1) << 18) + (generation % 7) * 4096; }
UInt8 fillFor(UInt32 generation, int r) { return UInt8(generation * 7 + r); }

std::vector<UInt8> word(UInt32 v) { return {UInt8(v >> 24), UInt8(v >> 16), UInt8(v >> 8), UInt8(v)}; }
UInt32 wordAt(const std::vector<UInt8>& b) { return UInt32(b[0]) << 24 | UInt32(b[1]) << 16 | UInt32(b[2]) << 8 | b[3]; }

// The generation the file holds; fails the test when the file is not one whole generation.
UInt32 checkConsistent(const std::filesystem::path& path) {
    TbxResourceImage image;
    EXPECT_EQ(TbxReadResourceImageFile(path, image), noErr);
    auto find = [&](ResType t, ResID id) -> const TbxResource* {
        for (const auto& r : image.resources)
            if (r.type == t && r.id == id) return &r;
        return nullptr;
    };
    const TbxResource* gen = find('GENR', 0);
    if (!gen || gen->data.size() != 4) {
        ADD_FAILURE() << "no generation";
        return 0;
    }
    const UInt32 g = wordAt(gen->data);
    for (int r = 0; r < kBigResources; ++r) {
        const TbxResource* big = find('BIGR', ResID(r));
        if (!big) {
            ADD_FAILURE() << "missing resource " << r;
            continue;
        }
        EXPECT_EQ(big->data.size(), sizeFor(g)) << "generation " << g;
        if (big->data.size() < 4) continue;
        EXPECT_EQ(wordAt(big->data), g);
        const UInt8 fill = fillFor(g, r);
        EXPECT_TRUE(std::all_of(big->data.begin() + 4, big->data.end(), [&](UInt8 b) { return b == fill; }))
            << "resource " << r << " of generation " << g << " is mixed";
    }
    const TbxResource* flip = find('FLIP', 1);
    EXPECT_EQ(flip != nullptr, g % 2 == 1) << "the map and the data belong to one generation";
    if (flip) {
        EXPECT_EQ(flip->data, word(g));
    }
    return g;
}

[[noreturn]] void rewriteForever(const std::filesystem::path& path, UInt32 generation) {
    ResFileRefNum ref = -1;
    if (TbxOpenResFileAtPath(path, fsRdWrPerm, &ref) != noErr) _exit(2);
    for (;; ++generation) {
        for (int r = 0; r < kBigResources; ++r) {
            Handle h = Get1Resource('BIGR', ResID(r));
            if (!h) _exit(3);
            SetHandleSize(h, Size(sizeFor(generation)));
            std::memset(*h, fillFor(generation, r), sizeFor(generation));
            auto w = word(generation);
            std::memcpy(*h, w.data(), 4);
            ChangedResource(h);
        }
        Handle g = Get1Resource('GENR', 0);
        std::memcpy(*g, word(generation).data(), 4);
        ChangedResource(g);
        if (generation % 2 == 1) {
            AddResource(handleWith(word(generation)), 'FLIP', 1, nullptr);
        } else if (Handle flip = Get1Resource('FLIP', 1)) {
            RemoveResource(flip);
            DisposeHandle(flip);
        }
        UpdateResFile(ref);
        if (ResError() != noErr) _exit(4);
    }
}

}  // namespace

TEST(ResourceCrashSafety, KilledWriterLeavesAWholeOldOrNewFile) {
    const auto dir = makeTempDir("velkora-res-crash");
    const auto path = dir / "big.rsrc";
    TbxResourceImage start;
    for (int r = 0; r < kBigResources; ++r) {
        std::vector<UInt8> data(sizeFor(0), fillFor(0, r));
        std::fill(data.begin(), data.begin() + 4, 0);
        start.resources.push_back(resource('BIGR', ResID(r), data));
    }
    start.resources.push_back(resource('GENR', 0, word(0)));
    ASSERT_EQ(TbxWriteFileAtomically(path, build(start)), noErr);

    std::mt19937 random(20240601);
    UInt32 generation = 0, firstGeneration = 0;
    // At least 40 kills, and on until the writer has made some progress and a kill has landed inside a write
    // (where kills land is chance, and on a loaded machine the first 40 may all miss): a slow machine (a
    // sanitizer build under load) gets longer waits before each kill when a round ends with no new generation.
    useconds_t scale = 1;
    int leftovers = 0;
    for (int round = 0; round < 400 && (round < 40 || generation <= firstGeneration + 10 || leftovers == 0);
         ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) rewriteForever(path, generation + 1);
        usleep(useconds_t(2000 + random() % 60000) * scale);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << WEXITSTATUS(status);
        // Each writer's first write removes what the killed writers before it left: never more than one.
        int temporaries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            temporaries += entry.path().filename().string().rfind(".~", 0) == 0;
        EXPECT_LE(temporaries, 1) << "round " << round;
        leftovers += temporaries;
        const UInt32 now = checkConsistent(path);
        if (HasFailure()) break;
        EXPECT_GE(now, generation);
        scale = now == generation ? std::min<useconds_t>(scale * 2, 16) : 1;
        generation = now;
    }
    RecordProperty("generations", int(generation));
    EXPECT_GT(generation, firstGeneration + 10) << "the writer made too little progress to test anything";
    // Temporary files left by kills show that writes were really cut short.
    EXPECT_GT(leftovers, 0) << "no kill landed inside a write";
    std::filesystem::remove_all(dir);
}

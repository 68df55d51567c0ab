// Descriptors, lists, records, Apple events, their flattened form, and the handler tables.
#include <toolbox/apple_events.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// An Apple event addressed to a signature, disposed of at the end of the test.
struct Event {
    // Starts as a null descriptor with no data.
    AppleEvent event{typeNull, nullptr};
    // The address descriptor wraps the 4-byte signature and is disposed once the event exists. The
    // event still reports that address as an attribute, as AttributesAndParameters reads back.
    Event(AEEventClass cls, AEEventID id) {
        OSType signature = 'Tst1';
        AEAddressDesc address;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void, which a constructor is not.
        EXPECT_EQ(AECreateDesc(typeApplSignature, &signature, 4, &address), noErr);
        EXPECT_EQ(AECreateAppleEvent(cls, id, &address, kAutoGenerateReturnID, kAnyTransactionID, &event), noErr);
        AEDisposeDesc(&address);
    }
    ~Event() { AEDisposeDesc(&event); }
};

// A failed flatten is recorded as a test failure, and the returned bytes are then whatever was
// written.
std::vector<UInt8> Flat(const AEDesc& desc) {
    std::vector<UInt8> bytes;
    EXPECT_EQ(TbxFlattenDesc(&desc, bytes), noErr);
    return bytes;
}

// Disposing resets a descriptor to typeNull with a null handle, while the earlier duplicate stays
// readable. Null data with size 4, and a list type given raw bytes, are both paramErr.
TEST(Descriptors, CreateCopyAndDispose) {
    AEDesc desc, copy;
    const char text[] = "hello";
    ASSERT_EQ(AECreateDesc(typeChar, text, 5, &desc), noErr);
    EXPECT_EQ(desc.descriptorType, typeChar);
    EXPECT_EQ(AEGetDescDataSize(&desc), 5);
    ASSERT_EQ(AEDuplicateDesc(&desc, &copy), noErr);
    AEDisposeDesc(&desc);
    EXPECT_EQ(desc.descriptorType, typeNull);
    EXPECT_EQ(desc.dataHandle, nullptr);
    char out[8] = {};
    // out is zero-filled, so the three copied bytes stay terminated for EXPECT_STREQ.
    EXPECT_EQ(AEGetDescData(&copy, out, 3), noErr);  // at most the size asked for
    EXPECT_STREQ(out, "hel");
    AEDisposeDesc(&copy);
    EXPECT_EQ(AECreateDesc(typeChar, nullptr, 4, &desc), paramErr);
    EXPECT_EQ(AECreateDesc(typeAEList, text, 5, &desc), paramErr);
}

// Items are 1-based. Index 0 or count+1 appends, an existing index replaces, and anything else is
// refused.
TEST(Descriptors, ListIndexingAndCoercion) {
    AEDescList list;
    ASSERT_EQ(AECreateList(nullptr, 0, false, &list), noErr);
    SInt16 small = -7;
    SInt32 big = 70000;
    EXPECT_EQ(AEPutPtr(&list, 0, typeSInt16, &small, 2), noErr);  // 0 appends
    EXPECT_EQ(AEPutPtr(&list, 2, typeSInt32, &big, 4), noErr);    // count + 1 appends
    // The list holds 2 items, so 3 would append, but 4 is past the end.
    EXPECT_EQ(AEPutPtr(&list, 4, typeSInt32, &big, 4), errAEIllegalIndex);
    long count = 0;
    EXPECT_EQ(AECountItems(&list, &count), noErr);
    EXPECT_EQ(count, 2);

    SInt32 widened = 0;
    DescType type = 0;
    Size size = 0;
    // -7 stored as SInt16 is widened with its sign kept, and the reported type is the requested
    // typeSInt32.
    EXPECT_EQ(AEGetNthPtr(&list, 1, typeSInt32, nullptr, &type, &widened, 4, &size), noErr);
    EXPECT_EQ(widened, -7);
    EXPECT_EQ(type, typeSInt32);
    SInt16 narrowed = 0;
    // 70000 does not fit in SInt16, and the read fails instead of truncating.
    EXPECT_EQ(AEGetNthPtr(&list, 2, typeSInt16, nullptr, nullptr, &narrowed, 2, nullptr), errAECoercionFail);
    UInt32 unsignedValue = 0;
    // -7 has no UInt32 value, so this coercion fails too.
    EXPECT_EQ(AEGetNthPtr(&list, 1, typeUInt32, nullptr, nullptr, &unsignedValue, 4, nullptr), errAECoercionFail);
    // Reads never append: count+1 (3) and 0 are both illegal here.
    EXPECT_EQ(AEGetNthPtr(&list, 3, typeWildCard, nullptr, nullptr, nullptr, 0, nullptr), errAEIllegalIndex);
    EXPECT_EQ(AEGetNthPtr(&list, 0, typeWildCard, nullptr, nullptr, nullptr, 0, nullptr), errAEIllegalIndex);

    SInt32 replaced = 5;
    // Index 1 exists, so this replaces the SInt16; the count stays 2.
    EXPECT_EQ(AEPutPtr(&list, 1, typeSInt32, &replaced, 4), noErr);
    AEDesc item;
    EXPECT_EQ(AEGetNthDesc(&list, 1, typeWildCard, nullptr, &item), noErr);
    EXPECT_EQ(item.descriptorType, typeSInt32);
    AEDisposeDesc(&item);

    AEDesc plain;
    AECreateDesc(typeChar, "x", 1, &plain);
    // A non-list descriptor refuses both counting and putting items.
    EXPECT_EQ(AECountItems(&plain, &count), errAEWrongDataType);
    EXPECT_EQ(AEPutPtr(&plain, 0, typeChar, "y", 1), errAEWrongDataType);
    AEDisposeDesc(&plain);
    AEDisposeDesc(&list);
}

// Plain ASCII text converts to UTF-8. A byte above 0x7F is refused instead of being converted.
TEST(Descriptors, TextCoercionOnlyWhereTheEncodingsAgree) {
    AEDesc ascii, roman, result;
    AECreateDesc(typeChar, "abc", 3, &ascii);
    const char accented[] = "\x8e";  // Mac Roman e-acute
    AECreateDesc(typeChar, accented, 1, &roman);
    EXPECT_EQ(AECoerceDesc(&ascii, typeUTF8Text, &result), noErr);
    EXPECT_EQ(result.descriptorType, typeUTF8Text);
    AEDisposeDesc(&result);
    EXPECT_EQ(AECoerceDesc(&roman, typeUTF8Text, &result), errAECoercionFail);
    AEDisposeDesc(&ascii);
    AEDisposeDesc(&roman);
}

TEST(AppleEvents, AttributesAndParameters) {
    Event e('test', 'echo');
    UInt32 value = 0;
    EXPECT_EQ(AEGetAttributePtr(&e.event, keyEventClassAttr, typeType, nullptr, &value, 4, nullptr), noErr);
    EXPECT_EQ(value, UInt32('test'));
    EXPECT_EQ(AEGetAttributePtr(&e.event, keyEventIDAttr, typeType, nullptr, &value, 4, nullptr), noErr);
    EXPECT_EQ(value, UInt32('echo'));
    OSType signature = 0;
    DescType type = 0;
    // With typeWildCard, the stored descriptor type comes back through &type.
    EXPECT_EQ(AEGetAttributePtr(&e.event, keyAddressAttr, typeWildCard, &type, &signature, 4, nullptr), noErr);
    EXPECT_EQ(type, typeApplSignature);
    EXPECT_EQ(signature, OSType('Tst1'));
    // No keyword was missed, so the attribute is absent rather than empty.
    EXPECT_EQ(AEGetAttributePtr(&e.event, keyMissedKeywordAttr, typeWildCard, &type, nullptr, 0, nullptr),
              errAEDescNotFound);

    EXPECT_EQ(AEGetParamPtr(&e.event, keyDirectObject, typeWildCard, nullptr, nullptr, 0, nullptr), errAEDescNotFound);
    EXPECT_EQ(AEPutParamPtr(&e.event, keyDirectObject, typeUTF8Text, "one", 3), noErr);
    // A second put under the same key replaces the first value, so reads see "two!" with size 4.
    EXPECT_EQ(AEPutParamPtr(&e.event, keyDirectObject, typeUTF8Text, "two!", 4), noErr);  // replaces
    char text[8] = {};
    Size size = 0;
    EXPECT_EQ(AEGetParamPtr(&e.event, keyDirectObject, typeUTF8Text, &type, text, sizeof text, &size), noErr);
    EXPECT_EQ(std::string(text, size_t(size)), "two!");
    EXPECT_EQ(AEDeleteParam(&e.event, keyDirectObject), noErr);
    // Deleting an already-deleted parameter reports not found.
    EXPECT_EQ(AEDeleteParam(&e.event, keyDirectObject), errAEDescNotFound);
}

// The direct object is a list holding a path and then a record. Re-flattening what was unflattened
// must give the same bytes, and the record must come back as item 2 with its 42.
TEST(AppleEvents, FlattenedFormRoundTripsNestedTrees) {
    Event e(kCoreEventClass, kAEOpenDocuments);
    AEDescList docs;
    AECreateList(nullptr, 0, false, &docs);
    AEPutPtr(&docs, 0, typeUTF8Text, "/Users/a/x", 10);
    AERecord record;
    AECreateList(nullptr, 0, true, &record);
    SInt32 n = 42;
    AEPutKeyPtr(&record, 'numb', typeSInt32, &n, 4);
    AEPutDesc(&docs, 0, &record);
    AEPutParamDesc(&e.event, keyDirectObject, &docs);

    std::vector<UInt8> bytes = Flat(e.event);
    AppleEvent back;
    ASSERT_EQ(TbxUnflattenDesc(bytes.data(), bytes.size(), &back), noErr);
    EXPECT_EQ(Flat(back), bytes);
    AEDescList docsBack;
    ASSERT_EQ(AEGetParamDesc(&back, keyDirectObject, typeAEList, &docsBack), noErr);
    AERecord recordBack;
    AEKeyword keyword = 0;
    ASSERT_EQ(AEGetNthDesc(&docsBack, 2, typeWildCard, &keyword, &recordBack), noErr);
    SInt32 m = 0;
    EXPECT_EQ(AEGetKeyPtr(&recordBack, 'numb', typeSInt32, nullptr, &m, 4, nullptr), noErr);
    EXPECT_EQ(m, 42);
    for (AEDesc* d : {&docs, &record, &back, &docsBack, &recordBack}) AEDisposeDesc(d);
}

// Starting from a valid flat event, each corrupted form must give errAECorruptData and leave
// result without data.
TEST(AppleEvents, MalformedFlattenedFormsAreRefused) {
    Event e('test', 'echo');
    AEPutParamPtr(&e.event, keyDirectObject, typeUTF8Text, "payload", 7);
    const std::vector<UInt8> good = Flat(e.event);

    std::vector<std::vector<UInt8>> bad;
    for (size_t cut : {size_t(0), size_t(3), size_t(8), good.size() / 2, good.size() - 1})
        bad.emplace_back(good.begin(), good.begin() + long(cut));  // truncated
    std::vector<UInt8> trailing = good;
    trailing.push_back(0);
    bad.push_back(trailing);
    std::vector<UInt8> longer = good;
    longer[7] += 1;  // the outer length claims one byte more than there is
    bad.push_back(longer);
    std::vector<UInt8> hugeCount = good;
    hugeCount[8] = 0x7F;  // attribute count far beyond what the bytes could hold
    bad.push_back(hugeCount);
    bad.push_back({'n', 'u', 'l', 'l', 0, 0, 0, 1, 0});  // null with data
    // a list nested deeper than any event needs
    std::vector<UInt8> deep;
    // Built inside out: each layer is 'list', a 4-byte big-endian length, a 4-byte count (0
    // innermost, 1 otherwise), then the previous layer. With i=0 the length is 4 and the layer is
    // 12 bytes. With i=1 the length is 16 and the layer is 24 bytes.
    for (int i = 0; i < 40; ++i) {
        std::vector<UInt8> outer = {'l', 'i', 's', 't'};
        UInt32 length = UInt32(deep.size() + (i ? 4 : 4));
        outer.insert(outer.end(), {UInt8(length >> 24), UInt8(length >> 16), UInt8(length >> 8), UInt8(length)});
        outer.insert(outer.end(), {0, 0, 0, UInt8(i ? 1 : 0)});
        outer.insert(outer.end(), deep.begin(), deep.end());
        deep = outer;
    }
    bad.push_back(deep);

    for (size_t i = 0; i < bad.size(); ++i) {
        AEDesc result{typeNull, nullptr};
        // The case index is printed on failure, to tell which corruption was accepted.
        EXPECT_EQ(TbxUnflattenDesc(bad[i].data(), bad[i].size(), &result), errAECorruptData) << "case " << i;
        EXPECT_EQ(result.dataHandle, nullptr);
    }
}

// Indexed by the handler's refcon, so each installed handler counts its own calls.
int g_calls[4];
// refcon 3 is the failing handler; every other refcon returns noErr.
OSErr countingHandler(const AppleEvent*, AppleEvent*, SRefCon refcon) {
    ++g_calls[reinterpret_cast<intptr_t>(refcon)];
    return reinterpret_cast<intptr_t>(refcon) == 3 ? OSErr(-1234) : OSErr(noErr);
}

// Registered: an application wildcard (refcon 1), a system exact handler for 'exac' (refcon 0) and
// an application 'fail' (refcon 3). 'exac' and 'othr' both go to the application wildcard, so
// calls[1] reaches 2 and the system handler is untouched.
TEST(AppleEventHandlers, ExactBeforeWildcardApplicationBeforeSystemAndErrorsInTheReply) {
    std::memset(g_calls, 0, sizeof g_calls);
    ASSERT_EQ(AEInstallEventHandler('tst1', typeWildCard, countingHandler, reinterpret_cast<SRefCon>(1), false), noErr);
    ASSERT_EQ(AEInstallEventHandler('tst1', 'exac', countingHandler, reinterpret_cast<SRefCon>(0), true), noErr);
    ASSERT_EQ(AEInstallEventHandler('tst1', 'fail', countingHandler, reinterpret_cast<SRefCon>(3), false), noErr);

    Event exact('tst1', 'exac'), other('tst1', 'othr'), failing('tst1', 'fail'), unknown('tst2', 'none');
    EXPECT_EQ(TbxDispatchAppleEvent(&exact.event, nullptr), noErr);  // the application's wildcard wins
    EXPECT_EQ(TbxDispatchAppleEvent(&other.event, nullptr), noErr);
    EXPECT_EQ(g_calls[1], 2);
    EXPECT_EQ(g_calls[0], 0);

    AEAddressDesc none{typeNull, nullptr};
    AppleEvent reply;
    AECreateAppleEvent(kCoreEventClass, kAEAnswer, &none, kAutoGenerateReturnID, kAnyTransactionID, &reply);
    // The handler's error is both returned and written into the reply as keyErrorNumber.
    EXPECT_EQ(TbxDispatchAppleEvent(&failing.event, &reply), -1234);
    SInt32 number = 0;
    EXPECT_EQ(AEGetParamPtr(&reply, keyErrorNumber, typeSInt32, nullptr, &number, 4, nullptr), noErr);
    EXPECT_EQ(number, -1234);
    // No handler matches 'tst2', and the same reply now carries errAEEventNotHandled in place of
    // -1234.
    EXPECT_EQ(TbxDispatchAppleEvent(&unknown.event, &reply), errAEEventNotHandled);
    EXPECT_EQ(AEGetParamPtr(&reply, keyErrorNumber, typeSInt32, nullptr, &number, 4, nullptr), noErr);
    EXPECT_EQ(number, errAEEventNotHandled);
    AEDisposeDesc(&reply);

    AEEventHandlerUPP found = nullptr;
    SRefCon refcon = nullptr;
    // The last argument selects the system table. The application table has no 'exac' entry, so
    // the false lookup fails.
    EXPECT_EQ(AEGetEventHandler('tst1', 'exac', &found, &refcon, true), noErr);
    EXPECT_EQ(found, countingHandler);
    EXPECT_EQ(AEGetEventHandler('tst1', 'exac', &found, &refcon, false), errAEHandlerNotFound);
    EXPECT_EQ(AERemoveEventHandler('tst1', typeWildCard, countingHandler, false), noErr);
    // With the application wildcard gone, the system's exact handler runs, so calls[0] becomes 1.
    EXPECT_EQ(TbxDispatchAppleEvent(&exact.event, nullptr), noErr);  // now the system's exact handler
    EXPECT_EQ(g_calls[0], 1);
    // Removing the same handler twice reports it not found.
    EXPECT_EQ(AERemoveEventHandler('tst1', typeWildCard, countingHandler, false), errAEHandlerNotFound);
    AERemoveEventHandler('tst1', 'exac', countingHandler, true);
    AERemoveEventHandler('tst1', 'fail', countingHandler, false);
}

// A mouse-down is rejected. So is a high-level event when nothing has been received to process.
TEST(AppleEventHandlers, ProcessingNeedsAHighLevelEventAndAQueuedEvent) {
    EventRecord record{};
    record.what = 1;  // mouse-down
    EXPECT_EQ(AEProcessAppleEvent(&record), errAENotAppleEvent);
    record.what = kHighLevelEvent;
    record.message = kCoreEventClass;
    EXPECT_EQ(AEProcessAppleEvent(&record), errAENotAppleEvent);  // not registered: nothing was received
}

}  // namespace

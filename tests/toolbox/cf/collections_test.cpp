// CF numbers, booleans, data, arrays and dictionaries: values, ownership and equality.
#include "cf_test_support.h"

#include <array>
#include <climits>

using namespace cftest;

// The string starts with one reference from Str. Appending it to the array and setting it in the
// dictionary add one each, giving 3, and each removal or release takes one back.
TEST(CFCollections, ContainersRetainWhatTheyHoldAndReleaseItAtTheEnd) {
    CFStringRef value = Str("value");
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFArrayAppendValue(array, value);
    CFDictionarySetValue(dict, CFSTR("k"), value);
    EXPECT_EQ(CFGetRetainCount(value), 3);
    CFArrayRemoveValueAtIndex(array, 0);
    EXPECT_EQ(CFGetRetainCount(value), 2);
    CFDictionarySetValue(dict, CFSTR("k"), CFSTR("other"));  // replacing releases the old value
    EXPECT_EQ(CFGetRetainCount(value), 1);
    // Setting the string under k2 raises the count to 2; releasing the dictionary drops that
    // reference, leaving 1.
    CFDictionarySetValue(dict, CFSTR("k2"), value);
    CFRelease(dict);
    EXPECT_EQ(CFGetRetainCount(value), 1);
    CFRelease(array);
    CFRelease(value);
}

// A newly created key string and a CFSTR literal with the same text are different objects, yet
// both reach the same entry.
TEST(CFCollections, DictionaryFindsKeysByValueNotIdentity) {
    Ref<CFMutableDictionaryRef> dict(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    Ref<CFStringRef> key(Str("Path"));
    CFDictionarySetValue(dict, key, kCFBooleanTrue);
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("Path")), kCFBooleanTrue);
    CFDictionaryAddValue(dict, CFSTR("Path"), kCFBooleanFalse);      // present: unchanged
    CFDictionaryReplaceValue(dict, CFSTR("Other"), kCFBooleanFalse);  // absent: unchanged
    EXPECT_EQ(CFDictionaryGetCount(dict), 1);
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("Path")), kCFBooleanTrue);
    for (int i = 0; i < 50; i++) {
        Ref<CFStringRef> k(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("k%d"), i));
        CFDictionarySetValue(dict, k, kCFBooleanFalse);
    }
    CFDictionaryRemoveValue(dict, CFSTR("k10"));
    // One entry for Path plus 50 for k0 to k49 makes 51; removing k10 leaves 50.
    EXPECT_EQ(CFDictionaryGetCount(dict), 50);
    EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("k10")));
    EXPECT_TRUE(CFDictionaryContainsKey(dict, CFSTR("k49")));
    Ref<CFDictionaryRef> copy(CFDictionaryCreateCopy(nullptr, dict));
    EXPECT_TRUE(CFEqual(copy, dict));
    CFDictionarySetValue(dict, CFSTR("k49"), kCFBooleanTrue);
    EXPECT_FALSE(CFEqual(copy, dict));
    // The copy is immutable; const is cast away here only to show that the edit leaves it without
    // key x.
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(copy.get()), CFSTR("x"), kCFBooleanTrue);  // immutable
    EXPECT_FALSE(CFDictionaryContainsKey(copy, CFSTR("x")));
}

TEST(CFCollections, NumbersReportLossyConversions) {
    SInt64 big = 5000000000LL;
    Ref<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt64Type, &big));
    SInt32 small = 0;
    // 5000000000 exceeds the SInt32 range, so the conversion reports failure.
    EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &small));
    SInt64 back = 0;
    EXPECT_TRUE(CFNumberGetValue(n, kCFNumberSInt64Type, &back));
    EXPECT_EQ(back, big);
    double half = 2.5;
    Ref<CFNumberRef> f(CFNumberCreate(nullptr, kCFNumberDoubleType, &half));
    EXPECT_TRUE(CFNumberIsFloatType(f));
    int truncated = 0;
    // Converting 2.5 to int loses the fraction: the call returns false but still stores the
    // truncated 2.
    EXPECT_FALSE(CFNumberGetValue(f, kCFNumberIntType, &truncated));
    EXPECT_EQ(truncated, 2);
    int two = 2;
    double twoDouble = 2.0;
    Ref<CFNumberRef> a(CFNumberCreate(nullptr, kCFNumberIntType, &two));
    Ref<CFNumberRef> b(CFNumberCreate(nullptr, kCFNumberDoubleType, &twoDouble));
    // Numbers compare by value across types, and equal numbers must hash alike for a dictionary to
    // treat them as one key.
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_EQ(CFHash(a), CFHash(b));
    // The int 2 is compared with the double 2.5.
    EXPECT_EQ(CFNumberCompare(a, f, nullptr), kCFCompareLessThan);
}

TEST(CFCollections, DataAndArraysEdit) {
    const UInt8 bytes[] = {1, 2, 3, 4};
    Ref<CFMutableDataRef> data(CFDataCreateMutable(nullptr, 0));
    CFDataAppendBytes(data, bytes, 4);
    // Replacing bytes 1 and 2 (values 2 and 3) with the single byte 1 turns 1 2 3 4 into 1 1 4,
    // three bytes long.
    CFDataReplaceBytes(data, CFRangeMake(1, 2), bytes, 1);
    ASSERT_EQ(CFDataGetLength(data), 3);
    EXPECT_EQ(CFDataGetBytePtr(data)[1], 1);
    Ref<CFArrayRef> fixed(CFArrayCreate(nullptr, reinterpret_cast<const void**>(const_cast<CFStringRef*>(
                                                     std::array<CFStringRef, 2>{CFSTR("a"), CFSTR("b")}.data())),
                                        2, &kCFTypeArrayCallBacks));
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(fixed, CFRangeMake(0, 2), CFSTR("b")), 1);
    // Index 2 is past the two elements, and the lookup is expected to give nullptr.
    EXPECT_EQ(CFArrayGetValueAtIndex(fixed, 2), nullptr);
    Ref<CFMutableArrayRef> copy(CFArrayCreateMutableCopy(nullptr, 0, fixed));
    // Inserting z at the front makes the copy differ; removing it restores equality, so arrays
    // compare by contents and order.
    CFArrayInsertValueAtIndex(copy, 0, CFSTR("z"));
    EXPECT_EQ(CFArrayGetCount(copy), 3);
    EXPECT_FALSE(CFEqual(copy, fixed));
    CFArrayRemoveValueAtIndex(copy, 0);
    EXPECT_TRUE(CFEqual(copy, fixed));
}

// The glyph check through fontconfig: the label fonts (DejaVu Sans and Sans Mono) and the Japanese font.
#include "glyph_check.h"

#include <fontconfig/fontconfig.h>

#include <stdexcept>

namespace kbdgen {

// Gathers the character sets of every installed face of the three families first, then tests each
// code point against all of them, so a point counts as covered when any face of any family has it;
// the result keeps the order of the input.
std::vector<char32_t> UncoveredCodePoints(const std::vector<char32_t>& points) {
    if (!FcInit()) throw std::runtime_error("fontconfig cannot be initialised");
    static const char* const kFamilies[] = {"DejaVu Sans", "DejaVu Sans Mono", "IPAGothic"};
    std::vector<FcCharSet*> sets;
    for (const char* family : kFamilies) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, FC_STYLE, nullptr);
        FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        // A family with no installed face adds no sets, and its characters then count as
        // uncovered.
        if (!fonts) continue;
        for (int i = 0; i < fonts->nfont; ++i) {
            FcCharSet* set = nullptr;
            // The copy keeps each set alive after its font set is destroyed below; all copies are
            // released once the check is done.
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &set) == FcResultMatch && set)
                sets.push_back(FcCharSetCopy(set));
        }
        FcFontSetDestroy(fonts);
    }
    std::vector<char32_t> missing;
    for (char32_t cp : points) {
        bool covered = false;
        for (FcCharSet* set : sets) covered = covered || FcCharSetHasChar(set, FcChar32(cp));
        if (!covered) missing.push_back(cp);
    }
    for (FcCharSet* set : sets) FcCharSetDestroy(set);
    return missing;
}

}  // namespace kbdgen

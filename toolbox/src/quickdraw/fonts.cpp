// Font lookup (fontconfig) and glyph rendering (FreeType), with caches for faces, fallbacks and glyphs.
#include "fonts.h"

#include "font_index.h"

#include <toolbox/host_libraries.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace {

enum : int { kBold = 1, kItalic = 2 };

#define VELKORA_FONTCONFIG_FUNCTIONS(F) \
    F(FcCharSetAddChar) F(FcCharSetCreate) F(FcCharSetDestroy) F(FcCharSetHasChar) F(FcConfigGetConfigDirs) F(FcConfigGetConfigFiles) F(FcConfigGetFontDirs) F(FcConfigSubstitute) F(FcDefaultSubstitute) F(FcFini) F(FcFontMatch) F(FcInit) F(FcPatternAddCharSet) F(FcPatternAddInteger) F(FcPatternAddString) F(FcPatternCreate) F(FcPatternDestroy) F(FcPatternGetCharSet) F(FcPatternGetInteger) F(FcPatternGetString) F(FcStrListDone) F(FcStrListNext)

struct FontconfigFunctions {
    VELKORA_FONTCONFIG_FUNCTIONS(TBX_HOST_FUNCTION)
    void Resolve(TbxHostLibrary& library) { VELKORA_FONTCONFIG_FUNCTIONS(TBX_RESOLVE_HOST_FUNCTION) }
};

// fontconfig, loaded with its first use (FontLibrary::startFontconfig): most starts find every font in the root's
// font index and never map it.
const FontconfigFunctions* g_fontconfig = nullptr;
const FontconfigFunctions& fc() { return *g_fontconfig; }

const char* FamilyOf(short fontID) {
    switch (fontID) {
    case 4:   // Monaco
    case 22:  // Courier
        return "DejaVu Sans Mono";
    case 2:   // New York
    case 20:  // Times
        return "DejaVu Serif";
    default: return "DejaVu Sans";
    }
}

struct LoadedFace {
    FT_Face face = nullptr;
    bool syntheticBold = false;     // the file is not bold: embolden the outlines
    bool syntheticItalic = false;   // the file is upright: slant the outlines
    int pixelSize = -1;
};

class FontLibrary {
public:
    static FontLibrary& shared() {
        static FontLibrary* library = new FontLibrary;  // fonts stay loaded for the process's life
        return *library;
    }

    const GlyphImage* glyph(short fontID, int size, int face, uint32_t character);
    bool metrics(short fontID, int size, int face, FontMetrics& out);
    const std::string& error() const { return error_; }

private:
    FontLibrary() {
        if (FT_Init_FreeType(&ft_) != 0) {
            ft_ = nullptr;
            error_ = "FreeType could not be initialised";
        }
    }

    LoadedFace* primary(short fontID, int face);
    LoadedFace* japanese(int face);
    LoadedFace* fallbackFor(uint32_t character, int face);
    // The face for a request: the root's font index's choice when it still holds, else fontconfig's (kept in the
    // index for the next start). request names it in the index; makeRequest builds the fontconfig pattern.
    LoadedFace* open(const std::string& request, const std::function<FcPattern*()>& makeRequest, int face,
                     const char* what, uint32_t mustHave);
    LoadedFace* load(const FontChoice& choice, int face, uint32_t mustHave);
    bool chooseThroughFontconfig(FcPattern* request, int face, const char* what, uint32_t mustHave, FontChoice& choice);
    bool startFontconfig();
    void keepInIndex(const std::string& request, const FontChoice& choice);
    bool sizeFace(LoadedFace* face, int size);

    FT_Library ft_ = nullptr;
    std::string error_;
    int fontconfig_ = 0;  // 0 not yet started, 1 running, -1 failed
    std::string fontconfigFailure_;
    FontIndex index_;
    std::filesystem::path indexPath_;
    bool indexRead_ = false;
    std::map<std::tuple<std::string, int>, std::unique_ptr<LoadedFace>> primaries_;  // family, face bits
    std::map<int, std::unique_ptr<LoadedFace>> japanese_;
    std::map<std::tuple<uint32_t, int>, LoadedFace*> fallbacks_;  // character, face bits -> face (or null)
    std::vector<std::unique_ptr<LoadedFace>> fallbackFaces_;
    std::map<std::tuple<LoadedFace*, int, uint32_t>, GlyphImage> glyphs_;  // face, size, glyph index
};

// fontconfig reads its whole configuration when it starts, which is most of a program's first text; it is started
// only when the font index has no choice for a request.
bool FontLibrary::startFontconfig() {
    if (fontconfig_ == 0) {
        std::string why;
        g_fontconfig = TbxHostFunctions<FontconfigFunctions>("libfontconfig.so.1", &why);
        fontconfig_ = g_fontconfig && fc().FcInit() ? 1 : -1;
        if (fontconfig_ > 0)
            std::atexit([] { fc().FcFini(); });  // fontconfig's caches go with the process
        else
            fontconfigFailure_ = g_fontconfig ? "fontconfig could not be initialised" : why;
    }
    if (fontconfig_ < 0)
        error_ = fontconfigFailure_;
    return fontconfig_ > 0;
}

// The best match of a fontconfig request; false when there is none (or it lacks mustHave, if not 0).
bool FontLibrary::chooseThroughFontconfig(FcPattern* request, int face, const char* what, uint32_t mustHave,
                                          FontChoice& choice) {
    fc().FcPatternAddInteger(request, FC_WEIGHT, (face & kBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    fc().FcPatternAddInteger(request, FC_SLANT, (face & kItalic) ? FC_SLANT_OBLIQUE : FC_SLANT_ROMAN);
    fc().FcConfigSubstitute(nullptr, request, FcMatchPattern);
    fc().FcDefaultSubstitute(request);
    FcResult result = FcResultNoMatch;
    FcPattern* match = fc().FcFontMatch(nullptr, request, &result);
    fc().FcPatternDestroy(request);
    if (!match) {
        if (what)
            error_ = std::string("no font found through fontconfig for ") + what;
        return false;
    }
    FcChar8* file = nullptr;
    FcCharSet* charset = nullptr;
    choice.weight = FC_WEIGHT_REGULAR;
    choice.slant = FC_SLANT_ROMAN;
    fc().FcPatternGetString(match, FC_FILE, 0, &file);
    fc().FcPatternGetInteger(match, FC_INDEX, 0, &choice.index);
    fc().FcPatternGetInteger(match, FC_WEIGHT, 0, &choice.weight);
    fc().FcPatternGetInteger(match, FC_SLANT, 0, &choice.slant);
    bool hasCharacter = !mustHave || (fc().FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch &&
                                      fc().FcCharSetHasChar(charset, mustHave));
    if (file)
        choice.file = reinterpret_cast<const char*>(file);
    fc().FcPatternDestroy(match);
    if ((!file || !hasCharacter) && what)
        error_ = std::string("the font fontconfig offers for ") + what + " cannot be loaded" +
                 (file ? " (" + choice.file + ")" : std::string());
    return file && hasCharacter;
}

// The face of a choice, made bold or italic by hand where its file is not; null when FreeType cannot load it or it
// lacks mustHave.
LoadedFace* FontLibrary::load(const FontChoice& choice, int face, uint32_t mustHave) {
    auto loaded = std::make_unique<LoadedFace>();
    if (FT_New_Face(ft_, choice.file.c_str(), choice.index, &loaded->face) != 0)
        return nullptr;
    if (mustHave && FT_Get_Char_Index(loaded->face, mustHave) == 0) {
        FT_Done_Face(loaded->face);
        return nullptr;
    }
    loaded->syntheticBold = (face & kBold) && choice.weight < FC_WEIGHT_BOLD;
    loaded->syntheticItalic = (face & kItalic) && choice.slant == FC_SLANT_ROMAN;
    return loaded.release();
}

// Adds a choice to the root's index and writes it; an index that could not be used is started afresh with what
// fontconfig read.
void FontLibrary::keepInIndex(const std::string& request, const FontChoice& choice) {
    if (indexPath_.empty())
        return;
    if (!index_.Usable()) {
        std::vector<std::string> dependsOn;
        for (FcStrList* list : {fc().FcConfigGetConfigFiles(nullptr), fc().FcConfigGetConfigDirs(nullptr),
                                fc().FcConfigGetFontDirs(nullptr)}) {
            for (FcChar8* path; list && (path = fc().FcStrListNext(list));)
                dependsOn.emplace_back(reinterpret_cast<const char*>(path));
            if (list)
                fc().FcStrListDone(list);
        }
        index_.Reset(dependsOn);
    }
    index_.Add(request, choice);
    index_.Save(indexPath_);
}

LoadedFace* FontLibrary::open(const std::string& request, const std::function<FcPattern*()>& makeRequest, int face,
                              const char* what, uint32_t mustHave) {
    if (!ft_)
        return nullptr;
    std::string key = request + " face=" + std::to_string(face);
    std::filesystem::path indexPath = FontIndex::DefaultPath();  // the root may change in a program's life
    if (!indexRead_ || indexPath != indexPath_) {
        indexPath_ = indexPath;
        index_ = indexPath.empty() ? FontIndex() : FontIndex::Load(indexPath);
        indexRead_ = true;
    }
    FontChoice choice;
    if (index_.Find(key, choice)) {
        if (LoadedFace* loaded = load(choice, face, mustHave)) {
            if (what)
                error_.clear();
            return loaded;
        }
        index_ = FontIndex();  // a choice that does not load: the index is not trusted any more, and made afresh
    }
    // not in the index, or its choice no longer loads: ask fontconfig, and keep its answer
    choice = FontChoice();
    if (!startFontconfig() || !chooseThroughFontconfig(makeRequest(), face, what, mustHave, choice))
        return nullptr;
    LoadedFace* loaded = load(choice, face, 0);  // fontconfig has checked mustHave against the font's characters
    if (!loaded) {
        if (what)
            error_ = std::string("the font fontconfig offers for ") + what + " cannot be loaded (" + choice.file + ")";
        return nullptr;
    }
    keepInIndex(key, choice);
    if (what)
        error_.clear();
    return loaded;
}

LoadedFace* FontLibrary::primary(short fontID, int face) {
    std::string family = FamilyOf(fontID);
    auto key = std::make_tuple(family, face);
    auto it = primaries_.find(key);
    if (it != primaries_.end())
        return it->second.get();
    LoadedFace* loaded = open("family=" + family, [&family] {
        FcPattern* request = fc().FcPatternCreate();
        fc().FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        return request;
    }, face, family.c_str(), 0);
    primaries_[key].reset(loaded);
    return loaded;
}

LoadedFace* FontLibrary::japanese(int face) {
    auto it = japanese_.find(face);
    if (it != japanese_.end())
        return it->second.get();
    LoadedFace* loaded = open("family=IPAGothic lang=ja", [] {
        FcPattern* request = fc().FcPatternCreate();
        fc().FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>("IPAGothic"));
        fc().FcPatternAddString(request, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
        return request;
    }, face, nullptr, 0x3042);  // must have hiragana
    japanese_[face].reset(loaded);
    return loaded;
}

LoadedFace* FontLibrary::fallbackFor(uint32_t character, int face) {
    auto key = std::make_tuple(character, face);
    auto it = fallbacks_.find(key);
    if (it != fallbacks_.end())
        return it->second;
    LoadedFace* loaded = open("character=" + std::to_string(character), [character] {
        FcPattern* request = fc().FcPatternCreate();
        FcCharSet* set = fc().FcCharSetCreate();
        fc().FcCharSetAddChar(set, character);
        fc().FcPatternAddCharSet(request, FC_CHARSET, set);
        fc().FcCharSetDestroy(set);
        return request;
    }, face, nullptr, character);
    if (loaded)
        fallbackFaces_.emplace_back(loaded);
    fallbacks_[key] = loaded;
    return loaded;
}

bool FontLibrary::sizeFace(LoadedFace* face, int size) {
    if (face->pixelSize == size)
        return true;
    if (FT_Set_Pixel_Sizes(face->face, 0, FT_UInt(size)) != 0)
        return false;
    face->pixelSize = size;
    return true;
}

const GlyphImage* FontLibrary::glyph(short fontID, int size, int face, uint32_t character) {
    LoadedFace* main = primary(fontID, face);
    if (!main)
        return nullptr;
    LoadedFace* chosen = main;
    FT_UInt index = FT_Get_Char_Index(main->face, character);
    if (index == 0 && character >= 0x80) {
        LoadedFace* candidates[2] = {japanese(face), nullptr};
        if (!candidates[0] || FT_Get_Char_Index(candidates[0]->face, character) == 0)
            candidates[1] = fallbackFor(character, face);
        for (LoadedFace* candidate : candidates) {
            if (!candidate)
                continue;
            FT_UInt other = FT_Get_Char_Index(candidate->face, character);
            if (other != 0) {
                chosen = candidate;
                index = other;
                break;
            }
        }
    }
    auto key = std::make_tuple(chosen, size, uint32_t(index));
    auto it = glyphs_.find(key);
    if (it != glyphs_.end())
        return &it->second;
    GlyphImage& image = glyphs_[key];
    if (!sizeFace(chosen, size) || FT_Load_Glyph(chosen->face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0)
        return &image;  // an empty glyph
    FT_GlyphSlot slot = chosen->face->glyph;
    if (chosen->syntheticItalic && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_GlyphSlot_Oblique(slot);
    if (chosen->syntheticBold)
        FT_GlyphSlot_Embolden(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return &image;
    const FT_Bitmap& bitmap = slot->bitmap;
    image.left = slot->bitmap_left;
    image.top = slot->bitmap_top;
    image.width = int(bitmap.width);
    image.height = int(bitmap.rows);
    image.advance = int((slot->advance.x + 32) >> 6);
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.buffer) {
        image.coverage.resize(size_t(image.width) * size_t(image.height));
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                image.coverage[size_t(y * image.width + x)] = bitmap.buffer[long(y) * bitmap.pitch + x];
    } else {
        image.width = image.height = 0;
    }
    return &image;
}

bool FontLibrary::metrics(short fontID, int size, int face, FontMetrics& out) {
    LoadedFace* main = primary(fontID, face);
    if (!main || !sizeFace(main, size))
        return false;
    const FT_Size_Metrics& m = main->face->size->metrics;
    out.ascent = int((m.ascender + 63) >> 6);
    out.descent = int((-m.descender + 63) >> 6);
    out.leading = std::max(0, int((m.height + 63) >> 6) - out.ascent - out.descent);
    out.widMax = int((m.max_advance + 63) >> 6);
    return true;
}

}  // namespace

const GlyphImage* FontGlyph(short fontID, int size, int face, uint32_t character) {
    return FontLibrary::shared().glyph(fontID, size, face, character);
}

bool FontMetricsFor(short fontID, int size, int face, FontMetrics& metrics) {
    return FontLibrary::shared().metrics(fontID, size, face, metrics);
}

const std::string& FontErrorText() { return FontLibrary::shared().error(); }

// encode_texts: copies a resource source written in UTF-8 and turns every character of its texts that Mac
// Roman cannot hold into \xHH escapes of the given classic encoding (MacJapanese, the Shift-JIS family, for
// the Japanese localisation), so that rescomp stores the bytes a Japanese system reads.
//
//   encode_texts --encoding SHIFT_JIS in.r out.r
#include "resource_writer.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iconv.h>
#include <sstream>
#include <stdexcept>

namespace {

std::string Encode(iconv_t converter, const std::string& utf8, int line) {
    std::string out(utf8.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char* dst = out.data();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &inLeft, &dst, &outLeft) == size_t(-1))
        throw std::runtime_error("line " + std::to_string(line) + ": \"" + utf8 + "\" cannot be encoded");
    out.resize(out.size() - outLeft);
    std::string escaped;
    char hex[8];
    for (unsigned char c : out) {
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        escaped += hex;
    }
    return escaped;
}

// Rewrites the texts of a source: inside double quotes, runs of non-ASCII characters become escapes; escapes
// already written, comments and everything outside texts are copied as they are.
std::string Rewrite(const std::string& source, iconv_t converter) {
    std::string out;
    bool inText = false, inLineComment = false, inBlockComment = false;
    int line = 1;
    for (size_t i = 0; i < source.size(); ++i) {
        char c = source[i];
        if (c == '\n') ++line, inLineComment = false;
        if (inLineComment || inBlockComment) {
            if (inBlockComment && c == '*' && i + 1 < source.size() && source[i + 1] == '/') {
                out += "*/";
                ++i;
                inBlockComment = false;
                continue;
            }
            out += c;
            continue;
        }
        if (!inText) {
            if (c == '/' && i + 1 < source.size() && (source[i + 1] == '/' || source[i + 1] == '*')) {
                (source[i + 1] == '/' ? inLineComment : inBlockComment) = true;
                out += c;
                out += source[++i];
                continue;
            }
            if (c == '"') inText = true;
            out += c;
            continue;
        }
        if (c == '\\' && i + 1 < source.size()) {
            out += c;
            out += source[++i];
            continue;
        }
        if (c == '"') {
            inText = false;
            out += c;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
            continue;
        }
        size_t end = i;
        while (end < source.size() && static_cast<unsigned char>(source[end]) >= 0x80) ++end;
        out += Encode(converter, source.substr(i, end - i), line);
        i = end - 1;
    }
    if (inText) throw std::runtime_error("a text is not closed");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Escapes the non-Mac-Roman texts of a resource source in a classic encoding"};
    std::string encoding = "SHIFT_JIS", input, output;
    app.add_option("--encoding", encoding, "the iconv name of the encoding");
    app.add_option("input", input, "the source in UTF-8")->required();
    app.add_option("output", output, "the rewritten source")->required();
    CLI11_PARSE(app, argc, argv);
    iconv_t converter = iconv_open(encoding.c_str(), "UTF-8");
    if (converter == iconv_t(-1)) {
        std::fprintf(stderr, "encode_texts: no encoding %s\n", encoding.c_str());
        return 2;
    }
    try {
        std::ifstream in(input, std::ios::binary);
        if (!in) throw std::runtime_error("cannot be read");
        std::ostringstream text;
        text << in.rdbuf();
        kbdgen::WriteFileAtomically(output, Rewrite(text.str(), converter));
    } catch (const std::exception& e) {
        iconv_close(converter);
        std::fprintf(stderr, "encode_texts: %s: %s\n", input.c_str(), e.what());
        return 1;
    }
    iconv_close(converter);
    return 0;
}

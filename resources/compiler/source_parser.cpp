// Statements of the resource source language:
//
//   resource 'TYPE' (id [, "name"] [, attribute ...]) { body };
//
// attributes: sysheap, purgeable, locked, protected, preload. The body is `hex "..."` (any number of hex
// strings), `file "path"` (the bytes of a file, relative to the source's folder, then each -I folder) or the
// typed form of the type (typed_resources.cpp).
#include "source_parser.h"

#include <fstream>
#include <iterator>

namespace {

// Pairs an attribute keyword with its toolbox attribute bit.
struct AttributeName {
    const char* name;
    UInt8 bit;
};
// parseStatement searches this table linearly and ORs in the bit of the matching name.
const AttributeName kAttributes[] = {{"sysheap", resSysHeap}, {"purgeable", resPurgeable}, {"locked", resLocked},
                                     {"protected", resProtected}, {"preload", resPreload}};

// Renders a token for "expected ... but found ..." messages. Strings and character literals are
// named by kind, not content. The return after the switch covers values outside the enum.
std::string describe(const Token& t) {
    switch (t.kind) {
    case TokenKind::Identifier: return "'" + t.text + "'";
    case TokenKind::Number: return "number " + std::to_string(t.number);
    case TokenKind::String: return "text";
    case TokenKind::CharLiteral: return "character literal";
    case TokenKind::Punct: return "'" + t.text + "'";
    case TokenKind::End: return "end of file";
    }
    return "token";
}

}  // namespace

// ---- field blocks ----

long long FieldBlock::number(const std::string& name, long long fallback, long long min, long long max) {
    // Each accessor erases the field it reads, so finish() can report whatever no encoder took. An
    // absent field returns the fallback without a range check.
    auto it = fields.find(name);
    if (it == fields.end()) return fallback;
    FieldValue v = it->second;
    fields.erase(it);
    // A one-byte string is taken as its byte value, so key = "Q" yields 81. This returns before
    // the min/max check, so the result is 0–255.
    if (v.kind == FieldValue::Kind::String && v.string.size() == 1) return UInt8(v.string[0]);  // "N" as a byte
    if (v.kind != FieldValue::Kind::Number) throw CompileError(v.where, name + " must be a number");
    if (v.number < min || v.number > max)
        throw CompileError(v.where, name + " must lie between " + std::to_string(min) + " and " + std::to_string(max));
    return v.number;
}

// Only the single word true or false is accepted; a number such as 1 is rejected.
bool FieldBlock::flag(const std::string& name, bool fallback) {
    auto it = fields.find(name);
    if (it == fields.end()) return fallback;
    FieldValue v = it->second;
    fields.erase(it);
    if (v.kind == FieldValue::Kind::Words && v.words.size() == 1 && (v.words[0] == "true" || v.words[0] == "false"))
        return v.words[0] == "true";
    throw CompileError(v.where, name + " must be true or false");
}

// A null fallback makes the field required, and its absence is reported at the block's location.
// The default maxLength of 255 fits a Pascal string's length byte.
std::string FieldBlock::string(const std::string& name, const std::string* fallback, size_t maxLength) {
    auto it = fields.find(name);
    if (it == fields.end()) {
        if (!fallback) throw CompileError(where, "missing field " + name);
        return *fallback;
    }
    FieldValue v = it->second;
    fields.erase(it);
    if (v.kind != FieldValue::Kind::String) throw CompileError(v.where, name + " must be text");
    if (v.string.size() > maxLength)
        throw CompileError(v.where, name + " is longer than " + std::to_string(maxLength) + " bytes");
    return v.string;
}

// There is no fallback: a missing rect is always an error.
void FieldBlock::rect(const std::string& name, long long out[4]) {
    auto it = fields.find(name);
    if (it == fields.end()) throw CompileError(where, "missing field " + name);
    FieldValue v = it->second;
    fields.erase(it);
    if (v.kind != FieldValue::Kind::Rect) throw CompileError(v.where, name + " must be {top, left, bottom, right}");
    for (int i = 0; i < 4; ++i) out[i] = v.rect[i];
}

// An absent field yields an empty list, which styleBits turns into 0.
std::vector<std::string> FieldBlock::words(const std::string& name) {
    auto it = fields.find(name);
    if (it == fields.end()) return {};
    FieldValue v = it->second;
    fields.erase(it);
    if (v.kind != FieldValue::Kind::Words) throw CompileError(v.where, name + " must be a list of words");
    return v.words;
}

// The map is ordered by name, so the reported leftover is the alphabetically first unknown field.
void FieldBlock::finish() {
    if (!fields.empty()) throw CompileError(fields.begin()->second.where, "unknown field " + fields.begin()->first);
}

// ---- token cursor ----

const Token& SourceParser::peek(size_t ahead) const {
    // Clamps to the last token, which TokenizeSource always makes End, so looking past the end
    // keeps returning End instead of reading out of range.
    size_t at = std::min(pos_ + ahead, tokens_.size() - 1);
    return tokens_[at];
}

Token SourceParser::next() {
    Token t = peek();
    // Never moves past the last token, so calling next at the end keeps returning End. The token
    // is copied before advancing.
    if (pos_ < tokens_.size() - 1) ++pos_;
    return t;
}

bool SourceParser::atPunct(const std::string& p) const {
    return peek().kind == TokenKind::Punct && peek().text == p;
}

bool SourceParser::atWord(const std::string& w) const {
    return peek().kind == TokenKind::Identifier && peek().text == w;
}

void SourceParser::expectPunct(const std::string& p) {
    if (!atPunct(p)) throw CompileError(peek().where, "expected '" + p + "' but found " + describe(peek()));
    next();
}

void SourceParser::acceptPunct(const std::string& p) {
    if (atPunct(p)) next();
}

// The location is taken before the optional minus so range errors point at the sign. Lexer numbers
// are 0 to 0xFFFFFFFF, so negating cannot overflow, and the range check runs on the signed value:
// -5 passes a range of -32768 to 32767.
long long SourceParser::expectNumber(long long min, long long max, const std::string& what) {
    SourceLocation where = peek().where;
    bool negative = false;
    if (atPunct("-")) {
        next();
        negative = true;
    }
    if (peek().kind != TokenKind::Number) throw CompileError(peek().where, "expected " + what);
    long long value = next().number;
    if (negative) value = -value;
    if (value < min || value > max)
        throw CompileError(where, what + " must lie between " + std::to_string(min) + " and " + std::to_string(max));
    return value;
}

// Adjacent strings join into one, so "ab" "cd" yields "abcd".
std::string SourceParser::expectString(const std::string& what) {
    if (peek().kind != TokenKind::String) throw CompileError(peek().where, "expected " + what);
    std::string text = next().text;
    while (peek().kind == TokenKind::String) text += next().text;  // adjacent texts join
    return text;
}

std::string SourceParser::expectWord(const std::string& what) {
    if (peek().kind != TokenKind::Identifier) throw CompileError(peek().where, "expected " + what);
    return next().text;
}

// The first token picks the kind, and a leading '-' counts as a number. Numbers accept both signed
// and unsigned 32-bit ranges, while rectangle coordinates are 16-bit signed. A words value is a
// comma list such as style = bold, italic.
FieldValue SourceParser::parseValue() {
    FieldValue v;
    v.where = peek().where;
    if (peek().kind == TokenKind::String) {
        v.kind = FieldValue::Kind::String;
        v.string = expectString("text");
    } else if (peek().kind == TokenKind::Number || atPunct("-")) {
        v.kind = FieldValue::Kind::Number;
        v.number = expectNumber(-0x80000000LL, 0xFFFFFFFFLL, "a number");
    } else if (atPunct("{")) {
        next();
        v.kind = FieldValue::Kind::Rect;
        for (int i = 0; i < 4; ++i) {
            if (i) expectPunct(",");
            v.rect[i] = expectNumber(-32768, 32767, "a coordinate");
        }
        expectPunct("}");
    } else if (peek().kind == TokenKind::Identifier) {
        v.kind = FieldValue::Kind::Words;
        v.words.push_back(next().text);
        while (atPunct(",")) {
            next();
            v.words.push_back(expectWord("a word"));
        }
    } else {
        throw CompileError(peek().where, "expected a value but found " + describe(peek()));
    }
    return v;
}

void SourceParser::parseField(FieldBlock& block) {
    Token name = peek();
    std::string field = expectWord("a field name");
    expectPunct("=");
    // The duplicate check runs after '=' is read but reports at the field name's line.
    if (block.fields.count(field)) throw CompileError(name.where, "field " + field + " given twice");
    block.fields[field] = parseValue();
    expectPunct(";");
}

FieldBlock SourceParser::parseFieldBlock() {
    FieldBlock block;
    block.where = peek().where;
    expectPunct("{");
    while (!atPunct("}")) parseField(block);
    next();
    return block;
}

// Unlike parseFieldBlock, this reads no braces. The caller's closing brace is left for parseBody.
FieldBlock SourceParser::parseFieldsToBrace() {
    FieldBlock block;
    block.where = peek().where;
    while (!atPunct("}")) parseField(block);
    return block;
}

// An absolute name is tried as given. Otherwise the source's folder is tried first, then each
// include folder in order. The first file that opens wins, and its absolute path is recorded as a
// dependency.
std::vector<UInt8> SourceParser::readFile(const Token& nameToken) {
    std::filesystem::path name(nameToken.text);
    std::vector<std::filesystem::path> candidates;
    if (name.is_absolute()) candidates.push_back(name);
    else {
        candidates.push_back(sourcePath_.parent_path() / name);
        for (const auto& dir : options_.includeDirs) candidates.push_back(dir / name);
    }
    for (const auto& candidate : candidates) {
        std::ifstream in(candidate, std::ios::binary);
        if (!in) continue;
        std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        dependencies_.push_back(std::filesystem::absolute(candidate));
        return bytes;
    }
    throw CompileError(nameToken.where, "cannot read file \"" + nameToken.text + "\"");
}

// pending holds a high nibble across whitespace and string boundaries, so "A" "B" gives 0xAB. "0A
// 1" yields 0x0A and then fails with an odd count, reported at the first string's line.
std::vector<UInt8> SourceParser::parseHexStrings() {
    std::vector<UInt8> bytes;
    if (peek().kind != TokenKind::String) throw CompileError(peek().where, "expected hexadecimal text");
    int pending = -1;
    SourceLocation where = peek().where;
    while (peek().kind == TokenKind::String) {
        Token t = next();
        for (char c : t.text) {
            if (c == ' ' || c == '\t' || c == '\n') continue;
            int d = (c >= '0' && c <= '9') ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) throw CompileError(t.where, std::string("not a hexadecimal digit: '") + c + "'");
            if (pending < 0) pending = d;
            else {
                bytes.push_back(UInt8(pending * 16 + d));
                pending = -1;
            }
        }
    }
    if (pending >= 0) throw CompileError(where, "odd number of hexadecimal digits");
    return bytes;
}

// The hex and file keywords are checked before the typed forms, so a typed body cannot begin with
// either word. The typed encoders leave the closing brace, which is consumed here.
std::vector<UInt8> SourceParser::parseBody(ResType type, ResID id) {
    expectPunct("{");
    std::vector<UInt8> data;
    if (atWord("hex")) {
        next();
        data = parseHexStrings();
    } else if (atWord("file")) {
        next();
        if (peek().kind != TokenKind::String) throw CompileError(peek().where, "expected a file name");
        data = readFile(next());
    } else if (!EncodeTypedResource(*this, type, id, data)) {
        throw CompileError(peek().where, "this type has no typed form: give its data with hex or file");
    }
    expectPunct("}");
    return data;
}

// The four type bytes are packed big-endian, first character in the high byte; for example 'TEXT'
// becomes 0x54455854.
void SourceParser::parseStatement(std::vector<CompiledResource>& out) {
    CompiledResource compiled;
    compiled.where = peek().where;
    if (!atWord("resource")) throw CompileError(peek().where, "expected 'resource' but found " + describe(peek()));
    next();
    if (peek().kind != TokenKind::CharLiteral || peek().text.size() != 4)
        throw CompileError(peek().where, "expected a four-character type such as 'STR#'");
    const std::string typeBytes = next().text;
    TbxResource& res = compiled.resource;
    for (unsigned char c : typeBytes) res.type = (res.type << 8) | c;
    expectPunct("(");
    res.id = ResID(expectNumber(-32768, 32767, "a resource id"));
    // After the id, names and attributes may come in any order. A later name replaces an earlier
    // one, and a repeated attribute just ORs the same bit again.
    while (atPunct(",")) {
        next();
        if (peek().kind == TokenKind::String) {
            Token nameToken = peek();
            res.name = expectString("a name");
            if (res.name.size() > 255) throw CompileError(nameToken.where, "a resource name holds at most 255 bytes");
            res.hasName = true;
            continue;
        }
        Token word = peek();
        std::string attribute = expectWord("a name or an attribute");
        bool known = false;
        for (const auto& a : kAttributes)
            if (attribute == a.name) {
                res.attributes |= a.bit;
                known = true;
            }
        if (!known) throw CompileError(word.where, "unknown attribute " + attribute);
    }
    expectPunct(")");
    res.data = parseBody(res.type, res.id);
    expectPunct(";");
    out.push_back(std::move(compiled));
}

// Reads statements until the End token; the first error aborts the whole file.
void SourceParser::parseFile(std::vector<CompiledResource>& out) {
    while (peek().kind != TokenKind::End) parseStatement(out);
}

void CompileSourceFile(const std::filesystem::path& source, const CompileOptions& options,
                       std::vector<CompiledResource>& out, std::vector<std::filesystem::path>& dependencies) {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw CompileError(SourceLocation{source.string(), 0}, "cannot read the source");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dependencies.push_back(std::filesystem::absolute(source));
    SourceParser parser(TokenizeSource(text, source.string()), source, options, dependencies);
    parser.parseFile(out);
}

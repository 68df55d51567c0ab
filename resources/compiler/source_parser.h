// The resource source language: statements, values and field blocks, and the typed resource forms.
#pragma once

#include "source_lexer.h"

#include <toolbox/resources.h>

#include <filesystem>
#include <map>
#include <vector>

struct CompiledResource {
    TbxResource resource;
    SourceLocation where;
};

struct CompileOptions {
    std::vector<std::filesystem::path> includeDirs;
};

// A value of a field: a number, a string (Mac Roman bytes), a rectangle {top, left, bottom, right} or a list of
// words (true, false, bold, italic, ...).
struct FieldValue {
    enum class Kind { Number, String, Rect, Words } kind = Kind::Number;
    long long number = 0;
    std::string string;
    long long rect[4] = {0, 0, 0, 0};
    std::vector<std::string> words;
    SourceLocation where;
};

// The fields of one `{ name = value; ... }` block. Encoders take the fields they know; any left over is an error.
class FieldBlock {
public:
    SourceLocation where;
    std::map<std::string, FieldValue> fields;

    bool has(const std::string& name) const { return fields.count(name) != 0; }
    long long number(const std::string& name, long long fallback, long long min, long long max);
    bool flag(const std::string& name, bool fallback);
    std::string string(const std::string& name, const std::string* fallback, size_t maxLength = 255);
    void rect(const std::string& name, long long out[4]);  // required
    std::vector<std::string> words(const std::string& name);
    void finish();  // errors for fields nobody took
};

class SourceParser {
public:
    SourceParser(std::vector<Token> tokens, std::filesystem::path sourcePath, const CompileOptions& options,
                 std::vector<std::filesystem::path>& dependencies)
        : tokens_(std::move(tokens)), sourcePath_(std::move(sourcePath)), options_(options),
          dependencies_(dependencies) {}

    void parseFile(std::vector<CompiledResource>& out);

    // Token cursor.
    const Token& peek(size_t ahead = 0) const;
    Token next();
    bool atPunct(const std::string& p) const;
    bool atWord(const std::string& w) const;
    void expectPunct(const std::string& p);
    void acceptPunct(const std::string& p);  // optional punctuation
    long long expectNumber(long long min, long long max, const std::string& what);
    std::string expectString(const std::string& what);
    std::string expectWord(const std::string& what);

    FieldValue parseValue();
    void parseField(FieldBlock& block);  // name = value;
    FieldBlock parseFieldBlock();        // { name = value; ... }
    FieldBlock parseFieldsToBrace();     // name = value; ... up to a closing brace (not consumed)
    std::vector<UInt8> readFile(const Token& nameToken);
    std::vector<UInt8> parseHexStrings();  // one or more hex strings

private:
    void parseStatement(std::vector<CompiledResource>& out);
    std::vector<UInt8> parseBody(ResType type, ResID id);

    std::vector<Token> tokens_;
    size_t pos_ = 0;
    std::filesystem::path sourcePath_;
    const CompileOptions& options_;
    std::vector<std::filesystem::path>& dependencies_;
};

// The typed forms: the body of a resource of the given type and id, cursor after its opening brace, up to its
// closing brace (not consumed). False when the type has no typed form.
bool EncodeTypedResource(SourceParser& parser, ResType type, ResID id, std::vector<UInt8>& data);

// Compiles one source file; appends its resources and every file it read (itself included).
void CompileSourceFile(const std::filesystem::path& source, const CompileOptions& options,
                       std::vector<CompiledResource>& out, std::vector<std::filesystem::path>& dependencies);

// Tokens of the resource source language (see docs/notes/resources.md for the language).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

struct SourceLocation {
    std::string file;
    int line = 0;
    std::string text() const { return file + ":" + std::to_string(line); }
};

// A compile error; what() is "file:line: message".
struct CompileError : std::runtime_error {
    CompileError(const SourceLocation& where, const std::string& message)
        : std::runtime_error(where.text() + ": " + message) {}
};

enum class TokenKind { Identifier, Number, String, CharLiteral, Punct, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // identifier, punctuation, or the Mac Roman bytes of a string or character literal
    long long number = 0;
    SourceLocation where;
};

// Splits a source into tokens. Comments: "//" to the end of the line and "/* ... */". Strings take the
// escapes \n \r \t \0 \\ \" \' and \xHH (one Mac Roman byte); other text is UTF-8, converted to
// Mac Roman (an error names the character it cannot hold). Numbers are decimal or 0x hexadecimal.
std::vector<Token> TokenizeSource(const std::string& text, const std::string& fileName);

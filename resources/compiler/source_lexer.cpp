/*
 * Turns source text into a flat token vector in one left-to-right pass, tracking the current line
 * in a SourceLocation that each token copies when it starts. Whitespace and both comment styles
 * are skipped. Identifiers, unsigned numbers, quoted literals and single-character punctuation
 * become tokens, and any other character throws CompileError. Quoted literals are converted to Mac
 * Roman bytes as they are read, so later stages only see Mac Roman. The vector always ends with an
 * End token, and the parser's cursor relies on it to stop.
 */
#include "source_lexer.h"

#include <toolbox/mac_roman.h>

#include <cctype>
#include <cstdio>

namespace {

// Gives the digit value 0–15 of a hexadecimal character, or -1, which callers use as a stop or
// error signal; for example 'b' gives 11.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<Token> TokenizeSource(const std::string& text, const std::string& fileName) {
    std::vector<Token> tokens;
    SourceLocation where{fileName, 1};
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        char c = text[i];
        // Newlines are tested before the general whitespace check so the line counter sees every
        // one, including the newline that ends a // comment, which that loop leaves unconsumed.
        if (c == '\n') {
            ++where.line;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            // An unclosed comment is reported at its opening line rather than at end of file,
            // while newlines inside it still advance the counter.
            SourceLocation start = where;
            i += 2;
            while (i < n && !(text[i] == '*' && i + 1 < n && text[i + 1] == '/')) {
                if (text[i] == '\n') ++where.line;
                ++i;
            }
            if (i >= n) throw CompileError(start, "comment is not closed");
            i += 2;
            continue;
        }
        Token token;
        // Errors found inside a token report the line where the token starts.
        token.where = where;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = i;
            while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
            token.kind = TokenKind::Identifier;
            token.text = text.substr(start, i - start);
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // After each digit the value is at most 0xFFFFFFFF, so the next multiply by 16 or 10
            // cannot overflow long long. No sign is read here: '-' is its own punctuation token,
            // and the parser negates.
            long long value = 0;
            if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
                i += 2;
                size_t digits = 0;
                while (i < n && hexValue(text[i]) >= 0) {
                    value = value * 16 + hexValue(text[i++]);
                    if (value > 0xFFFFFFFFLL) throw CompileError(where, "number is too large");
                    ++digits;
                }
                if (digits == 0) throw CompileError(where, "hexadecimal number without digits");
            } else {
                while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
                    value = value * 10 + (text[i++] - '0');
                    if (value > 0xFFFFFFFFLL) throw CompileError(where, "number is too large");
                }
            }
            // A letter directly after the digits is refused. For example, 0x1g stops the hex loop
            // at g and then fails here, and 12ab fails the same way.
            if (i < n && (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                throw CompileError(where, "malformed number");
            token.kind = TokenKind::Number;
            token.number = value;
        } else if (c == '"' || c == '\'') {
            const char quote = c;
            ++i;
            std::string bytes, run;  // run: UTF-8 text not yet converted to Mac Roman
            // Converts the pending UTF-8 run and appends it to bytes. It runs before each escape
            // and at the closing quote, so bytes from \xHH are added without conversion and text
            // and escapes keep their order.
            auto flush = [&] {
                std::string converted;
                char32_t refused = 0;
                if (!TbxMacRomanFromUtf8(run, converted, &refused)) {
                    char code[16];
                    std::snprintf(code, sizeof code, "U+%04X", unsigned(refused));
                    throw CompileError(where, std::string("character ") + code + " cannot be stored in Mac Roman");
                }
                bytes += converted;
                run.clear();
            };
            for (;;) {
                // Only the opening quote character closes the literal, so the other quote
                // character is ordinary text; a newline or end of input before it is an error.
                if (i >= n || text[i] == '\n') throw CompileError(where, "text is not closed");
                char d = text[i++];
                if (d == quote) break;
                if (d != '\\') {
                    run.push_back(d);
                    continue;
                }
                flush();
                if (i >= n) throw CompileError(where, "text is not closed");
                char e = text[i++];
                switch (e) {
                case 'n': bytes.push_back('\n'); break;
                case 'r': bytes.push_back('\r'); break;
                case 't': bytes.push_back('\t'); break;
                case '0': bytes.push_back('\0'); break;
                case '\\':
                case '"':
                case '\'': bytes.push_back(e); break;
                case 'x': {
                    int hi = i < n ? hexValue(text[i]) : -1, lo = i + 1 < n ? hexValue(text[i + 1]) : -1;
                    if (hi < 0 || lo < 0) throw CompileError(where, "\\x needs two hexadecimal digits");
                    // For example, \x41 gives 4*16+1 = 65. A single digit followed by the quote
                    // fails because hexValue of the quote is -1.
                    bytes.push_back(char(hi * 16 + lo));
                    i += 2;
                    break;
                }
                default: throw CompileError(where, std::string("unknown escape \\") + e);
                }
            }
            flush();
            // Both quote styles yield the same bytes and differ only in kind; parseStatement
            // accepts a type only as a four-byte CharLiteral.
            token.kind = quote == '"' ? TokenKind::String : TokenKind::CharLiteral;
            token.text = bytes;
        } else if (std::string("{}(),;=:-").find(c) != std::string::npos) {
            token.kind = TokenKind::Punct;
            token.text = std::string(1, c);
            ++i;
        } else {
            throw CompileError(where, std::string("unexpected character '") + c + "'");
        }
        tokens.push_back(token);
    }
    // The End token carries the last line, so errors at end of file name that line.
    Token end;
    end.kind = TokenKind::End;
    end.where = where;
    tokens.push_back(end);
    return tokens;
}

// A tokenizer and recursive-descent parser for the login-item commands to System Events.
#include "applescript.h"

#include <cctype>
#include <optional>

namespace loginwindow {

namespace {

struct Token {
    enum class Kind { Word, String, Symbol, Newline, End };
    Kind kind = Kind::End;
    std::string text;  // words lower-cased; strings decoded; symbols as written
    size_t offset = 0;
};

struct SyntaxError {
    ScriptError error;
};

// Never returns: it throws, so tokenizing or parsing stops at the first error. The code defaults
// to -2741 (syntax error), and callers pass -1708 for input that is well formed but not
// understood.
[[noreturn]] void fail(size_t offset, const std::string& message, int code = -2741) {
    throw SyntaxError{ScriptError{offset, message, code}};
}

// Scans the bytes once, left to right. Spaces and tabs are dropped. Each newline or return byte
// becomes its own Newline token, so "\r\n" gives two of them, which skipNewlines absorbs. One End
// token at offset s.size() is always appended, so the parser never runs out of tokens.
std::vector<Token> tokenize(const std::string& s) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\n' || c == '\r') {
            tokens.push_back({Token::Kind::Newline, "", i});
            ++i;
        } else if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;  // a comment runs to the end of the line
        } else if (std::isalpha(c) || c == '_') {
            size_t start = i;
            std::string word;
            // Words are lower-cased here, which makes keywords case-insensitive: "Tell" becomes
            // "tell". String contents are not lower-cased, so "System Events" is later compared
            // exactly.
            while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_'))
                word += char(std::tolower(static_cast<unsigned char>(s[i++])));
            tokens.push_back({Token::Kind::Word, word, start});
        } else if (c == '"') {
            size_t start = i++;
            std::string text;
            for (;;) {
                // An unterminated string is reported at the offset of its opening quote, not at
                // the end of the script.
                if (i >= s.size()) fail(start, "Expected “\"” but found end of script.");
                char d = s[i++];
                if (d == '"') break;
                if (d != '\\') {
                    text += d;
                    continue;
                }
                if (i >= s.size()) fail(i - 1, "Expected “\"” but found end of script.");
                char e = s[i++];
                switch (e) {
                case '"': text += '"'; break;
                case '\\': text += '\\'; break;
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;
                // i is already past the escape letter, so i - 2 points at the backslash: in "a\q"
                // the quote is at 0, the backslash at 2 and q at 3, and after reading q, i is 4.
                default: fail(i - 2, std::string("Unknown escape “\\") + e + "” in a string.");
                }
            }
            tokens.push_back({Token::Kind::String, text, start});
        } else if (c == '{' || c == '}' || c == ':' || c == ',') {
            tokens.push_back({Token::Kind::Symbol, std::string(1, char(c)), i});
            ++i;
        } else {
            // Any other byte outside a string fails here, for example a digit at the start of a
            // token or a non-ASCII letter.
            fail(i, "Unknown token.");
        }
    }
    tokens.push_back({Token::Kind::End, "", s.size()});
    return tokens;
}

// Recursive descent over the token vector: position_ only moves forward and stops on the final End
// token.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // Each top-level statement must be followed by a line end or the end of the script. Blank and
    // comment-only lines are skipped, and a script with no command at all fails with -1708.
    std::vector<ScriptCommand> script() {
        std::vector<ScriptCommand> commands;
        skipNewlines();
        while (peek().kind != Token::Kind::End) {
            tellStatement(commands);
            if (peek().kind != Token::Kind::End && peek().kind != Token::Kind::Newline)
                fail(peek().offset, "Expected end of line but found “" + describe(peek()) + "”.");
            skipNewlines();
        }
        if (commands.empty()) fail(0, "No command to System Events was given.", -1708);
        return commands;
    }

private:
    // Clamps to the last token, so looking past the end yields End instead of leaving the vector.
    // This relies on tokenize always appending End, so tokens_ is never empty.
    const Token& peek(size_t ahead = 0) const {
        return tokens_[std::min(position_ + ahead, tokens_.size() - 1)];
    }
    // At End the position does not advance, so calling next again keeps returning End.
    const Token& next() {
        const Token& t = peek();
        if (position_ < tokens_.size() - 1) ++position_;
        return t;
    }
    static std::string describe(const Token& t) {
        switch (t.kind) {
        case Token::Kind::End: return "end of script";
        case Token::Kind::Newline: return "end of line";
        case Token::Kind::String: return "\"" + t.text + "\"";
        default: return t.text;
        }
    }
    bool isWord(const char* word, size_t ahead = 0) const {
        return peek(ahead).kind == Token::Kind::Word && peek(ahead).text == word;
    }
    // Consumes the word only when it matches, which lets optional words such as "new", "the" or
    // "get" be skipped freely.
    bool accept(const char* word) {
        if (!isWord(word)) return false;
        next();
        return true;
    }
    void expect(const char* word) {
        if (!accept(word)) fail(peek().offset, std::string("Expected “") + word + "” but found “" + describe(peek()) + "”.");
    }
    void expectSymbol(char symbol) {
        if (peek().kind != Token::Kind::Symbol || peek().text[0] != symbol)
            fail(peek().offset, std::string("Expected “") + symbol + "” but found “" + describe(peek()) + "”.");
        next();
    }
    std::string expectString() {
        if (peek().kind != Token::Kind::String)
            fail(peek().offset, "Expected a string but found “" + describe(peek()) + "”.");
        return next().text;
    }
    void skipNewlines() {
        while (peek().kind == Token::Kind::Newline) next();
    }

    // tell application "System Events" to COMMAND  |  tell application "System Events" NEWLINE COMMANDS end [tell]
    void tellStatement(std::vector<ScriptCommand>& commands) {
        // Two forms are accepted. After "to", exactly one command follows on the same line.
        // Otherwise a line end opens a block of commands, one per line, closed by "end" with an
        // optional "tell".
        if (!isWord("tell"))
            fail(peek().offset, "Only commands told to System Events are understood here.", -1708);
        next();
        if (!accept("application") && !accept("app"))
            fail(peek().offset, "Expected “application” but found “" + describe(peek()) + "”.");
        size_t at = peek().offset;
        std::string application = expectString();
        if (application != "System Events")
            fail(at, "Only System Events is understood here, not “" + application + "”.", -1708);
        // One-line form: script() then checks that the line ends after this command.
        if (accept("to")) {
            commands.push_back(command());
            return;
        }
        if (peek().kind != Token::Kind::Newline)
            fail(peek().offset, "Expected “to” or end of line but found “" + describe(peek()) + "”.");
        skipNewlines();
        // "end" only closes the block when it starts a line. Reaching End first fails, rather than
        // accepting an unclosed block.
        while (!isWord("end")) {
            if (peek().kind == Token::Kind::End) fail(peek().offset, "Expected “end tell” but found end of script.");
            commands.push_back(command());
            if (peek().kind != Token::Kind::Newline)
                fail(peek().offset, "Expected end of line but found “" + describe(peek()) + "”.");
            skipNewlines();
        }
        // Consumes "end"; the following "tell" is optional, so a bare "end" also closes the block.
        next();
        accept("tell");
    }

    void loginItemsPhrase() {  // "login items" | "every login item"
        if (accept("every")) {
            expect("login");
            expect("item");
            return;
        }
        expect("login");
        expect("items");
    }

    // at is taken before the verb is consumed, so the error for an unknown verb points at that
    // verb.
    ScriptCommand command() {
        ScriptCommand c;
        size_t at = peek().offset;
        if (accept("make")) {
            c.kind = ScriptCommand::Kind::Make;
            accept("new");
            expect("login");
            expect("item");
            expect("at");
            expect("end");
            // The optional "of" takes either spelling of the login items phrase, so "at end" alone
            // is also accepted.
            if (accept("of")) loginItemsPhrase();
            expect("with");
            expect("properties");
            properties(c);
        } else if (accept("delete")) {
            c.kind = ScriptCommand::Kind::Delete;
            expect("login");
            expect("item");
            c.name = expectString();
        } else if (accept("count")) {
            c.kind = ScriptCommand::Kind::Count;
            accept("of");
            loginItemsPhrase();
        } else if (isWord("get") || isWord("the") || isWord("name") || isWord("path")) {
            accept("get");
            accept("the");
            if (accept("name"))
                c.kind = ScriptCommand::Kind::GetNames;
            else if (accept("path"))
                c.kind = ScriptCommand::Kind::GetPaths;
            else
                fail(peek().offset, "Expected “name” or “path” but found “" + describe(peek()) + "”.");
            expect("of");
            expect("every");
            expect("login");
            expect("item");
        } else {
            fail(at, "System Events does not understand “" + describe(peek()) + "” here.", -1708);
        }
        return c;
    }

    // {path:"…", hidden:true|false}, each property once, path required.
    void properties(ScriptCommand& c) {
        // at is the offset of "{", which the missing-path error reports.
        size_t at = peek().offset;
        expectSymbol('{');
        bool havePath = false, haveHidden = false;
        // At least one property is required. "{}" fails at "}" as an unknown property, and so does
        // a trailing comma before "}".
        for (;;) {
            size_t propertyAt = peek().offset;
            if (accept("path")) {
                if (havePath) fail(propertyAt, "The property “path” is given twice.");
                expectSymbol(':');
                c.path = expectString();
                havePath = true;
            } else if (accept("hidden")) {
                if (haveHidden) fail(propertyAt, "The property “hidden” is given twice.");
                expectSymbol(':');
                if (accept("true"))
                    c.hidden = true;
                else if (accept("false"))
                    c.hidden = false;
                else
                    fail(peek().offset, "Expected “true” or “false” but found “" + describe(peek()) + "”.");
                haveHidden = true;
            } else {
                fail(propertyAt, "A login item has no property “" + describe(peek()) + "” that can be set here.",
                     -1708);
            }
            if (peek().kind == Token::Kind::Symbol && peek().text == ",") {
                next();
                continue;
            }
            expectSymbol('}');
            break;
        }
        // hidden may be left out; it then keeps the default false from ScriptCommand.
        if (!havePath) fail(at, "A new login item needs its path property.", -1708);
    }

    std::vector<Token> tokens_;
    size_t position_ = 0;
};

}  // namespace

// On success commands is replaced by the parsed list. On failure it is cleared and error is
// filled, so a caller never sees part of a script. Only SyntaxError is caught here.
bool ParseLoginItemScript(const std::string& script, std::vector<ScriptCommand>& commands, ScriptError& error) {
    try {
        Parser parser(tokenize(script));
        commands = parser.script();
        return true;
    } catch (const SyntaxError& e) {
        error = e.error;
        commands.clear();
        return false;
    }
}

// Escapes exactly the five characters the tokenizer decodes, so tokenize reads the literal back as
// the same text: a"b becomes "a\"b". Every other byte, including other control characters, is
// copied as it is.
std::string AppleScriptStringLiteral(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

}  // namespace loginwindow

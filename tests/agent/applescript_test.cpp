// The stand-in osascript's language: the login-item commands are understood, everything else is refused; string
// literals read back exactly; desktop entry values survive escaping.
#include "applescript.h"
#include "desktop_entry.h"

#include <gtest/gtest.h>

using loginwindow::ScriptCommand;

namespace {

// Parses a script that must be accepted; a rejection fails the calling test and reports the script
// with the parser's message. The command list is returned either way, so callers check its size
// before reading elements.
std::vector<ScriptCommand> parse(const std::string& script) {
    std::vector<ScriptCommand> commands;
    loginwindow::ScriptError error;
    EXPECT_TRUE(loginwindow::ParseLoginItemScript(script, commands, error)) << script << ": " << error.message;
    return commands;
}

}  // namespace

// Keywords are case-insensitive ("TELL APP" and "tell application" both parse), and the properties
// in the record may come in any order. A missing path property is refused in the next test, so the
// parser requires it.
TEST(AppleScript, UnderstandsTheLoginItemCommands) {
    auto make = parse("tell application \"System Events\" to make new login item at end with properties "
                      "{path:\"/Applications/Velkora Kestrane.app\", hidden:false}");
    ASSERT_EQ(make.size(), 1u);
    EXPECT_EQ(make[0].kind, ScriptCommand::Kind::Make);
    EXPECT_EQ(make[0].path, "/Applications/Velkora Kestrane.app");
    EXPECT_FALSE(make[0].hidden);

    // This form omits "new", adds "of login items" after "at end", and lists hidden before path;
    // it must give the same kind of command as the first form.
    auto hidden = parse("TELL APP \"System Events\" to make login item at end of login items with properties "
                        "{hidden:true, path:\"/x.app\"}");
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_TRUE(hidden[0].hidden);
    EXPECT_EQ(hidden[0].path, "/x.app");

    // The uninstaller's form.
    auto remove = parse("Tell app \"System Events\" to delete login item \"Tavlin Quor5 Kestrane\"");
    ASSERT_EQ(remove.size(), 1u);
    EXPECT_EQ(remove[0].kind, ScriptCommand::Kind::Delete);
    EXPECT_EQ(remove[0].name, "Tavlin Quor5 Kestrane");

    EXPECT_EQ(parse("tell application \"System Events\" to get the name of every login item")[0].kind,
              ScriptCommand::Kind::GetNames);
    EXPECT_EQ(parse("tell application \"System Events\" to path of every login item")[0].kind,
              ScriptCommand::Kind::GetPaths);
    EXPECT_EQ(parse("tell application \"System Events\" to count login items")[0].kind, ScriptCommand::Kind::Count);

    // A multi-line tell block ending in "end tell": the "-- first" comment is dropped, and each
    // line's delete becomes its own command, in order.
    auto block = parse("tell application \"System Events\"\n  delete login item \"a\" -- first\n"
                       "  delete login item \"b\"\nend tell\n");
    ASSERT_EQ(block.size(), 2u);
    EXPECT_EQ(block[1].name, "b");
}

// Covered: other applications, other verbs, string concatenation, a second statement after the
// tell, unterminated strings and unknown escapes. Also a make without path, duplicate or unknown
// properties, a block without "end tell", two commands on one line and trailing text after a
// command.
TEST(AppleScript, RefusesEverythingElse) {
    const char* refused[] = {
        "",
        "do shell script \"rm -rf /\"",
        "tell application \"Finder\" to delete login item \"x\"",
        "tell application \"System Events\" to do shell script \"id\"",
        "tell application \"System Events\" to delete login item \"a\" & \"b\"",
        "tell application \"System Events\" to delete login item \"a\"\ndo shell script \"id\"",
        "tell application \"System Events\" to delete login item \"unterminated",
        "tell application \"System Events\" to delete login item \"bad \\q escape\"",
        "tell application \"System Events\" to make new login item at end with properties {hidden:false}",
        "tell application \"System Events\" to make new login item at end with properties {path:\"/a\", path:\"/b\"}",
        "tell application \"System Events\" to make new login item at end with properties {path:\"/a\", kind:1}",
        "tell application \"System Events\"\ndelete login item \"a\"\n",
        "tell application \"System Events\" to delete login item \"a\" delete login item \"b\"",
        "tell application \"System Events\" to get the name of every login item; quit",
    };
    // Each script gets a fresh vector and error, so an empty vector shows that the parser leaves
    // no partial commands behind when it fails.
    for (const char* script : refused) {
        std::vector<ScriptCommand> commands;
        loginwindow::ScriptError error;
        EXPECT_FALSE(loginwindow::ParseLoginItemScript(script, commands, error)) << script;
        EXPECT_TRUE(commands.empty());
        EXPECT_FALSE(error.message.empty());
    }
}

// Round trip: the literal made by AppleScriptStringLiteral, parsed back as an item name, must
// equal the input byte for byte, including quotes, backslashes, CR, LF, tab and non-ASCII text.
TEST(AppleScript, StringLiteralsReadBackExactly) {
    for (std::string text : {std::string("plain"), std::string("quote \" inside"), std::string("back\\slash\\"),
                             std::string("new\nline\rreturn\ttab"), std::string("\"\\\"\\"), std::string("日本語 'x'")}) {
        auto commands = parse("tell application \"System Events\" to delete login item " +
                              loginwindow::AppleScriptStringLiteral(text));
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].name, text);
    }
}

// The escaped value must fit on one line. Read back under [Desktop Entry], it must restore the
// text, and the later [Other] group's Name must not replace it.
TEST(DesktopEntry, ValuesSurviveEscaping) {
    for (std::string text : {std::string(" leading space"), std::string("a\\b\nc\td\re"), std::string("=;[x]")}) {
        auto escaped = loginwindow::EscapeDesktopValue(text);
        ASSERT_TRUE(escaped.has_value());
        EXPECT_EQ(escaped->find('\n'), std::string::npos);
        auto keys = loginwindow::ParseDesktopEntry("[Desktop Entry]\nName=" + *escaped + "\n[Other]\nName=no\n");
        EXPECT_EQ(keys["Name"], text);
    }
    // A BEL character is refused (no value returned) rather than written in some escaped form.
    EXPECT_FALSE(loginwindow::EscapeDesktopValue(std::string("bell\x07")).has_value());
    // Quoting wraps the argument in double quotes and backslash-escapes '"' and '$'. The second
    // case stays unquoted, but its '%' is doubled.
    EXPECT_EQ(loginwindow::QuoteExecArgument("/Applications/A \"b\" $c.app"),
              "\"/Applications/A \\\"b\\\" \\$c.app\"");
    EXPECT_EQ(loginwindow::QuoteExecArgument("/plain/100%"), "/plain/100%%");
}

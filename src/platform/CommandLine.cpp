/*
 * Reads the arguments after the program name and decides whether the program starts. The first of
 * -h, --help or --version is answered on standard output with exit code 0. Qt's own options, and
 * the value that follows them, are passed over. Any other argument that starts with a dash stops
 * the program with exit code 2 and the usage text on standard error.
 */
#include "platform/CommandLine.h"

#include <algorithm>
#include <array>
#include <string_view>

#ifndef NORVIK_VERSION
// Used only when the build does not define the version.
#define NORVIK_VERSION "0"
#endif

namespace norvik {

namespace {

// Qt's own options that take a value, as the next argument or after "=".
constexpr std::array<std::string_view, 16> kQtOptionsWithValue = {"platform",
                                                                  "platformpluginpath",
                                                                  "platformtheme",
                                                                  "plugin",
                                                                  "qwindowgeometry",
                                                                  "geometry",
                                                                  "qwindowicon",
                                                                  "icon",
                                                                  "qwindowtitle",
                                                                  "title",
                                                                  "session",
                                                                  "style",
                                                                  "stylesheet",
                                                                  "display",
                                                                  "name",
                                                                  "visual"};
// Qt's own options that stand alone.
constexpr std::array<std::string_view, 8> kQtFlags = {"reverse", "testability", "widgetcount", "nograb",
                                                      "dograb",  "qdevel",      "qdebug",      "sync"};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

const char kUsage[] = "用法：norvik [选项]\n"
                      "Norvik 密码管理器。\n"
                      "\n"
                      "选项：\n"
                      "  -h, --help     显示本说明后退出\n"
                      "  --version      显示版本后退出\n"
                      "\n"
                      "Qt 的选项（如 -platform、-style、-session）照常交给 Qt。\n";

}  // namespace

const char* programVersion() {
    return NORVIK_VERSION;
}

CommandLineOutcome readCommandLine(const std::vector<std::string>& arguments) {
    CommandLineOutcome outcome;
    // Points into string literals, so the view stays valid after the loop.
    std::string_view answer;  // "help" or "version", the first one given
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A lone "-" and plain words are skipped.
        if (argument.size() < 2 || argument[0] != '-')
            continue;  // not an option: Qt ignores it, as it always did
        if (argument == "-h" || argument == "--help" || argument == "--version") {
            // The first request wins: "--version -h" prints the version.
            if (answer.empty())
                answer = argument == "--version" ? "version" : "help";
            continue;
        }
        // Qt takes its options with one dash or two.
        std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
        const std::size_t equals = name.find('=');
        const bool valueAttached = equals != std::string_view::npos;
        if (valueAttached)
            name = name.substr(0, equals);
        if (isOneOf(name, kQtOptionsWithValue) || name == "qmljsdebugger") {
            // "-platform xcb" skips "xcb" as well, even if it starts with a dash. qmljsdebugger
            // never takes the next argument.
            if (!valueAttached && name != "qmljsdebugger")
                ++i;  // its value, whatever it looks like
            continue;
        }
        // A flag written with "=", such as "-sync=1", is not accepted and falls through to the
        // error.
        if (!valueAttached && isOneOf(name, kQtFlags))
            continue;
        // This returns at once, so an unknown option wins even over a help request seen earlier:
        // "--help --bogus" exits with 2.
        outcome.start = false;
        outcome.exitCode = 2;
        outcome.standardError = "norvik：未知选项 " + std::string(argument) + "\n" + kUsage;
        return outcome;
    }
    if (answer.empty())
        return outcome;
    outcome.start = false;
    outcome.exitCode = 0;
    outcome.standardOutput = answer == "version" ? std::string("Norvik ") + programVersion() + "\n" : kUsage;
    return outcome;
}

}  // namespace norvik

#pragma once
// The command line, read before the application object exists: --version and --help answer
// without a window system, an unknown option is refused, and Qt's own options go on to Qt.
#include <string>
#include <vector>

namespace norvik {

struct CommandLineOutcome {
    // True when the program goes on to start; the arguments then go to Qt unchanged.
    bool start = true;
    // The exit code when it does not start: 0 after --version or --help, 2 for a bad option.
    int exitCode = 0;
    std::string standardOutput;  // UTF-8
    std::string standardError;   // UTF-8
};

// The program's version, as the build names it.
const char* programVersion();

// Reads the arguments after the program's name. Norvik's own options are --help (or -h) and
// --version; the first of them decides. Qt's options (-platform, -style, -session, ... with one
// dash or two, with their values) are passed over. Any other option refuses the whole line with
// the usage on standard error, whatever else is on it; arguments that are no options are left
// to Qt as before.
CommandLineOutcome readCommandLine(const std::vector<std::string>& arguments);

}  // namespace norvik

/*
 * Checks how the command line is read before anything else runs. readCommandLine either lets the
 * program start or answers with the version, help or a refusal, and gives an exit code and the
 * text for each stream. Qt's own options and plain arguments pass through, the first of Norvik's
 * options decides, and any unknown option refuses the whole line. The last test runs the built
 * program with no display, to show these answers come before a window system is needed.
 */
#include "platform/CommandLine.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <string>
#include <vector>

using namespace norvik;

// These let the data columns hold standard strings and argument lists.
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(std::string)

namespace {

// The expected kind travels through an int column, and answers compares that int against these
// values.
enum Answer { Starts, Version, Help, Refused };

// Splits on single spaces and drops empty parts, so an empty line gives no arguments at all.
std::vector<std::string> split(const char* line) {
    std::vector<std::string> words;
    for (const QString& word : QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts))
        words.push_back(word.toStdString());
    return words;
}

// Help is checked only by this first line and by the presence of --version, so the rest of the
// help text is not pinned by these tests.
const std::string kUsageStart = "用法：norvik [选项]\n";

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void answers_data() {
        QTest::addColumn<std::vector<std::string>>("arguments");
        QTest::addColumn<int>("answer");
        QTest::addColumn<std::string>("refused");  // the option a refusal names
        // An empty line still needs a row name, hence (none); refused stays empty for rows that
        // are not refusals.
        const auto row = [](const char* line, Answer answer, const char* refused = "") {
            QTest::newRow(*line ? line : "(none)") << split(line) << static_cast<int>(answer) << std::string(refused);
        };
        row("", Starts);
        row("--version", Version);
        row("--help", Help);
        row("-h", Help);
        // The first of Norvik's own options decides.
        row("--help --version", Help);
        row("--version -h", Version);
        // Qt's options pass, with one dash or two, their values attached or following, even a
        // value that looks like an option.
        row("-platform offscreen", Starts);
        row("--platform offscreen", Starts);
        row("-style=fusion -reverse", Starts);
        row("-session abc -stylesheet x.qss -qwindowgeometry 300x200", Starts);
        // -qwindowtitle takes the next word as its value even when it begins with dashes, so
        // --bogus is not refused here, and two rows down --version is not answered.
        row("-qwindowtitle --bogus", Starts);
        row("-style fusion --version", Version);
        row("-qwindowtitle --version", Starts);
        row("-qmljsdebugger=port:1234 --help", Help);
        // Arguments that are no options are left to Qt, as before.
        row("notes.txt", Starts);
        // A lone dash is a plain argument, so the --version after it still decides.
        row("- --version", Version);
        // Anything else refuses the whole line, wherever it stands.
        row("--bogus", Refused, "--bogus");
        row("-x", Refused, "-x");
        // -- gets no end-of-options meaning and is refused like any unknown option.
        row("--", Refused, "--");
        row("-version", Refused, "-version");
        row("--versions", Refused, "--versions");
        // Known options with a value attached by = are refused; only the bare words match.
        row("--help=1", Refused, "--help=1");
        row("-reverse=1", Refused, "-reverse=1");
        // A refusal beats any answer in either order, and the message names the unknown option.
        row("--version --bogus", Refused, "--bogus");
        row("--bogus --help", Refused, "--bogus");
        row("-platform offscreen -nonsense", Refused, "-nonsense");
    }
    void answers() {
        QFETCH(std::vector<std::string>, arguments);
        QFETCH(int, answer);
        QFETCH(std::string, refused);
        const CommandLineOutcome outcome = readCommandLine(arguments);
        QCOMPARE(outcome.start, answer == Starts);
        switch (answer) {
        case Starts: QVERIFY(outcome.standardOutput.empty() && outcome.standardError.empty()); break;
        case Version:
            QCOMPARE(outcome.exitCode, 0);
            QCOMPARE(outcome.standardOutput, std::string("Norvik ") + programVersion() + "\n");
            QVERIFY(outcome.standardError.empty());
            break;
        case Help:
            QCOMPARE(outcome.exitCode, 0);
            QVERIFY(outcome.standardOutput.starts_with(kUsageStart));
            QVERIFY(outcome.standardOutput.find("--version") != std::string::npos);
            QVERIFY(outcome.standardError.empty());
            break;
        case Refused:
            QCOMPARE(outcome.exitCode, 2);
            QVERIFY(outcome.standardOutput.empty());
            // The refusal is one line naming the option, followed by exactly the text -h prints,
            // all on standard error.
            QCOMPARE(outcome.standardError,
                     "norvik：未知选项 " + refused + "\n" + readCommandLine({"-h"}).standardOutput);
            break;
        }
    }

    void versionIsTheBuildsVersion() { QVERIFY(QByteArray(programVersion()).contains('.')); }

    // The program itself, with no display and no platform chosen: it would fail to start a
    // window system, so these answers prove they come before one is needed.
    void programAnswersWithoutDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("standardOutput");
        QTest::addColumn<QByteArray>("standardErrorStart");
        const QByteArray usage = QByteArray::fromStdString(kUsageStart);
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QByteArray("Norvik ") + programVersion() + '\n'
                                 << QByteArray();
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                              << QByteArray::fromStdString(readCommandLine({"--help"}).standardOutput) << QByteArray();
        QTest::newRow("bad option") << QStringList{QStringLiteral("--bogus")} << 2 << QByteArray()
                                    << QByteArray("norvik：未知选项 --bogus\n") + usage;
    }
    void programAnswersWithoutDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, standardOutput);
        QFETCH(QByteArray, standardErrorStart);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(NORVIK_PROGRAM_FILE), arguments);
        QVERIFY(program.waitForFinished(-1));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.readAllStandardOutput(), standardOutput);
        const QByteArray standardError = program.readAllStandardError();
        // For a refusal only the start of standard error is fixed; where no start is expected,
        // standard error must be empty.
        QCOMPARE(standardError.left(standardErrorStart.size()), standardErrorStart);
        if (standardErrorStart.isEmpty())
            QCOMPARE(standardError, QByteArray());
        QCOMPARE(program.exitCode(), exitCode);
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"

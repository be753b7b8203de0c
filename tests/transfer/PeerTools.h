#pragma once
// Running the peers' tools (keepassxc-cli, the scripts of tests/transfer/peers) from a test.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace norvik::test {

// The scripts that have the peers' tools make and read files.
inline const QString kScripts = QStringLiteral(NORVIK_PEER_SCRIPTS);
// Debian's own interpreter: the one the packages install into.
inline const QString kPython = QStringLiteral("/usr/bin/python3");

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program to its end with input on its standard input.
inline Run run(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray()) {
    QProcess process;
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(30000)) {
        result.err = "could not start " + program.toUtf8();
        return result;
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(300000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

}  // namespace norvik::test

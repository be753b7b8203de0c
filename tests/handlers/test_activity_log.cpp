/*
 * Checks appendLog against a QPlainTextEdit placed in mainControls().activityLog, with the clock
 * fixed by setClockForTest. init gives each test a fresh box and temporary program directory.
 * cleanup detaches the box from the shared controls before deleting it, so no later code reaches a
 * freed widget.
 */
#include "TempProgramDir.h"
#include "handlers/ActivityLog.h"
#include "handlers/Controls.h"
#include "platform/Clock.h"

#include <QPlainTextEdit>
#include <QTest>

using namespace norvik;

class ActivityLogTest : public QObject {
    Q_OBJECT
private:
    QPlainTextEdit* box_ = nullptr;
    std::unique_ptr<test::TempProgramDir> dir_;

    Text logText() const { return fromQString(box_->toPlainText()); }

private slots:
    void init() {
        dir_ = std::make_unique<test::TempProgramDir>();
        box_ = new QPlainTextEdit;
        mainControls().activityLog = box_;
        setClockForTest([] { return QDateTime(QDate(2024, 1, 5), QTime(9, 3, 7)); });
        setClockSettingForTest(1);
    }
    void cleanup() {
        mainControls().activityLog = nullptr;
        delete box_;
        dir_.reset();
    }

    void appendsStampMessageAndLineEnd() {
        appendLog("账号注销成功"_t);
        QCOMPARE(logText(), "[09时03分07秒]账号注销成功\n"_t);
        appendLog("登录成功 - alice"_t);
        QCOMPARE(logText(), "[09时03分07秒]账号注销成功\n[09时03分07秒]登录成功 - alice\n"_t);
    }

    void twelveHourClockHasNoMarker() {
        setClockForTest([] { return QDateTime(QDate(2024, 1, 5), QTime(14, 5, 9)); });
        setClockSettingForTest(0);
        // At 14:05:09 the twelve-hour form prints 02, with nothing marking the afternoon.
        appendLog("x");
        QCOMPARE(logText(), "[02时05分09秒]x\n"_t);
    }

    void emptyMessageStillWritesALine() {
        appendLog(Text());
        appendLog(Text());
        QCOMPARE(logText(), "[09时03分07秒]\n[09时03分07秒]\n"_t);
    }

    void appendsAtTheEndWhateverTheUserDid() {
        appendLog("one");
        // The user clicks into the box, types at the start and selects some text.
        QTextCursor c = box_->textCursor();
        c.movePosition(QTextCursor::Start);
        box_->setTextCursor(c);
        QTest::keyClicks(box_, QStringLiteral("typed"));
        c = box_->textCursor();
        c.movePosition(QTextCursor::Start);
        // Selects "typ" so the check can show that appendLog still writes at the very end and
        // drops the selection.
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 3);
        box_->setTextCursor(c);
        appendLog("two");
        QCOMPARE(logText(), "typed[09时03分07秒]one\n[09时03分07秒]two\n"_t);
        QVERIFY(!box_->textCursor().hasSelection());
        QCOMPARE(box_->textCursor().position(), box_->toPlainText().size());
    }

    void appendCannotBeUndone() {
        QTest::keyClicks(box_, QStringLiteral("abc"));
        appendLog("line");
        // After undo the appended line remains, so appending does not become an undoable step.
        box_->undo();
        QVERIFY(logText().endsWith("]line\n"));
    }
};

QTEST_MAIN(ActivityLogTest)
#include "test_activity_log.moc"

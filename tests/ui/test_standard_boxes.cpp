// The standard message and input boxes, dialog-unit conversion, and the outer-size arithmetic
// of the fixed windows.
#include "SetupChecks.h"
#include "ui/InputBox.h"
#include "ui/QtTexts.h"
#include "ui/StandardMessageService.h"
#include "ui/WindowFrame.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>

using namespace norvik;

namespace {

// Builds a QString from UTF-8 bytes, so the Chinese literals in this file compare as the text they
// spell.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Runs `inspect` on the modal box that `open` shows; `inspect` must close it. False when no box
// came up or one of the checks failed (the caller's test stops there).
[[nodiscard]] bool whileOpen(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect) {
    // Set only inside the timer, so it stays false when open() came back without ever running an
    // event loop, that is, when no modal box blocked in its own loop.
    bool inspected = false;
    // Queued before open() because open() blocks in the box's modal loop; a zero-delay timer fires
    // from inside that loop once the box is up. The by-reference captures stay valid because that
    // loop ends before whileOpen returns.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        inspected = true;
        if (!modal)
            return;
        // QVERIFY and QCOMPARE inside inspect return only from that lambda, so a failed check
        // leaves the box open and the failure is read back below through the test's failed state.
        inspect(modal);
        if (modal->isVisible())  // a failed check left it open
            modal->close();
    });
    open();
    SETUP_VERIFY(inspected);
    // True only if every check in inspect passed; the callers wrap this in QVERIFY so the test
    // stops at the first failure.
    return !QTest::currentTestFailed();
}

}  // namespace

// Qt Test runs each private slot as a test in declaration order, and each slot ending in _data
// supplies rows to the slot of the same name without that suffix; that order is what puts
// qtOwnTextsAreChinese last.
class TestStandardBoxes : public QObject {
    Q_OBJECT

private slots:
    void outerSizeLeavesRoomForTheFrame_data();
    void outerSizeLeavesRoomForTheFrame();
    void windowsAreCentredOnTheirScreen_data();
    void windowsAreCentredOnTheirScreen();
    void aWindowMovesOffTheRowItHides_data();
    void aWindowMovesOffTheRowItHides();
    void dialogUnitsConvertLikeWindows_data();
    void dialogUnitsConvertLikeWindows();
    void inputBoxLayout();
    void inputBoxAnswers_data();
    void inputBoxAnswers();
    void messageBox();
    void passwordBoxMasksWhatIsTyped_data();
    void passwordBoxMasksWhatIsTyped();
    void yesNoQuestion_data();
    void yesNoQuestion();
    void fileDialogs_data();
    void fileDialogs();
    void qtOwnTextsAreChinese();
};

// With no reported frame the rows take 6 off the width and 29 off the height (606 × 613 gives 600
// × 584, 287 × 230 gives 281 × 201); with a reported frame its margins are taken instead, 606 − 4
// − 4 = 598 and 613 − 30 − 4 = 579.
void TestStandardBoxes::outerSizeLeavesRoomForTheFrame_data() {
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QMargins>("reported");
    QTest::addColumn<QSize>("client");
    QTest::newRow("main window, frame unknown") << QSize(606, 613) << QMargins() << QSize(600, 584);
    QTest::newRow("account window, frame unknown") << QSize(287, 230) << QMargins() << QSize(281, 201);
    QTest::newRow("main window, reported frame") << QSize(606, 613) << QMargins(4, 30, 4, 4) << QSize(598, 579);
    // A frame with only a top margin leaves the width whole: 287 stays, 230 − 37 = 193.
    QTest::newRow("frame on top only") << QSize(287, 230) << QMargins(0, 37, 0, 0) << QSize(287, 193);
}

void TestStandardBoxes::outerSizeLeavesRoomForTheFrame() {
    QFETCH(QSize, outer);
    QFETCH(QMargins, reported);
    QFETCH(QSize, client);
    QCOMPARE(clientSizeFor(outer, reported), client);
}

void TestStandardBoxes::windowsAreCentredOnTheirScreen_data() {
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("origin");
    // (1366 − 606) / 2 = 380 and (768 − 613) / 2 = 77.5, given as 77.
    QTest::newRow("odd halves round down") << QSize(606, 613) << QRect(0, 0, 1366, 768) << QPoint(380, 77);
    // The screen's own origin is added: 1920 + (1280 − 287) / 2 = 1920 + 496, and (1024 − 230) / 2
    // = 397.
    QTest::newRow("second screen") << QSize(287, 230) << QRect(1920, 0, 1280, 1024) << QPoint(1920 + 496, 397);
    // The window is 13 pixels taller than the screen, so the origin goes above the screen top:
    // half of −13 is given as −6, while (800 − 606) / 2 = 97.
    QTest::newRow("window taller than screen") << QSize(606, 613) << QRect(0, 0, 800, 600) << QPoint(97, -6);
}

void TestStandardBoxes::windowsAreCentredOnTheirScreen() {
    QFETCH(QSize, outer);
    QFETCH(QRect, screen);
    QFETCH(QPoint, origin);
    QCOMPARE(centredOrigin(outer, screen), origin);
}

// The find window (440 × 340) and a 416 × 216 list with a row of 20 pixels.
void TestStandardBoxes::aWindowMovesOffTheRowItHides_data() {
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("list");
    QTest::addColumn<QRect>("row");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("origin");
    const QRect list(400, 300, 416, 216);  // x 400–815, y 300–515
    const QRect row(400, 360, 416, 20);    // y 360–379
    const QRect wide(0, 0, 1920, 1080);
    const QRect narrow(380, 0, 440, 700);  // just as wide as the window
    QTest::newRow("row not covered: stays") << QRect(400, 380, 440, 340) << list << row << wide << QPoint(400, 380);
    // The window spans x 520–959 over the list's 400–815; x 816 clears the list by the smallest
    // move, and y stays 200.
    QTest::newRow("off the list to the right, the shortest move")
        << QRect(520, 200, 440, 340) << list << row << wide << QPoint(816, 200);
    // The list now ends at x 915, so the right needs 916 + 440 = 1356 > 1000 and below the list
    // needs 516 + 340 = 856 > 600; the left gives 500 − 440 = 60.
    QTest::newRow("no room on the right or below: to the left")
        << QRect(520, 200, 440, 340) << QRect(500, 300, 416, 216) << QRect(500, 360, 416, 20) << QRect(0, 0, 1000, 600)
        << QPoint(60, 200);
    QTest::newRow("nothing beside: below the list")
        << QRect(380, 250, 440, 340) << list << row << QRect(380, 0, 440, 1080) << QPoint(380, 516);
    // Below the list (516 + 340 = 856) overflows the 700-high screen, so only the row is cleared:
    // 450 − 340 = 110 puts the window just above it.
    QTest::newRow("small screen: off the row, above it")
        << QRect(380, 200, 440, 340) << list << QRect(400, 450, 416, 20) << narrow << QPoint(380, 110);
    // Above this row would need 300 − 340 = −40, off the screen, so the window starts at 320, one
    // below the row's last line.
    QTest::newRow("small screen: off the row, below it")
        << QRect(380, 200, 440, 340) << list << QRect(400, 300, 416, 20) << narrow << QPoint(380, 320);
    // Neither above the row (−40) nor below it (320 + 340 = 660 > 600) fits, yet the window still
    // ends at 320, below the row, with its bottom past the screen.
    QTest::newRow("no place on the screen: below the row")
        << QRect(0, 100, 440, 340) << QRect(0, 250, 440, 300) << QRect(0, 300, 440, 20) << QRect(0, 0, 440, 600)
        << QPoint(0, 320);
}

void TestStandardBoxes::aWindowMovesOffTheRowItHides() {
    QFETCH(QRect, window);
    QFETCH(QRect, list);
    QFETCH(QRect, row);
    QFETCH(QRect, screen);
    QFETCH(QPoint, origin);
    QCOMPARE(placeOffRow(window, list, row, screen), origin);
}

// The rows match x × baseX / 4 and y × baseY / 8: 252 × 6 / 4 = 378 and 92 × 12 / 8 = 138.
void TestStandardBoxes::dialogUnitsConvertLikeWindows_data() {
    QTest::addColumn<int>("baseX");
    QTest::addColumn<int>("baseY");
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRect>("pixels");
    // 宋体 9 pt at 96 dpi has base units 6 × 12; halves round up like MulDiv.
    QTest::newRow("whole box") << 6 << 12 << QRect(0, 0, 252, 92) << QRect(0, 0, 378, 138);
    // 7 × 6 / 4 = 10.5 becomes 11 and 35 × 12 / 8 = 52.5 becomes 53, the rounding up of halves.
    QTest::newRow("prompt area") << 6 << 12 << QRect(7, 7, 238, 35) << QRect(11, 11, 357, 53);
    QTest::newRow("edit field") << 6 << 12 << QRect(7, 45, 238, 12) << QRect(11, 68, 357, 18);
    QTest::newRow("confirm button") << 6 << 12 << QRect(63, 66, 55, 19) << QRect(95, 99, 83, 29);
    // Fractions under a half round down: 66 × 17 / 8 = 140.25 gives 140 and 55 × 7 / 4 = 96.25
    // gives 96, while 134 × 7 / 4 = 234.5 gives 235.
    QTest::newRow("larger face") << 7 << 17 << QRect(134, 66, 55, 19) << QRect(235, 140, 96, 40);
}

void TestStandardBoxes::dialogUnitsConvertLikeWindows() {
    QFETCH(int, baseX);
    QFETCH(int, baseY);
    QFETCH(QRect, units);
    QFETCH(QRect, pixels);
    const DialogUnits dialogUnits{baseX, baseY};
    QCOMPARE(dialogUnits.toPixels(units.x(), units.y(), units.width(), units.height()), pixels);
}

void TestStandardBoxes::inputBoxLayout() {
    InputBox box(u("请输入分类名称"));
    QCOMPARE(box.windowTitle(), u("请输入："));
    // Modal for the whole program and without a parent, so it can come up with no main window at
    // all.
    QCOMPARE(box.windowModality(), Qt::ApplicationModal);
    QCOMPARE(box.parentWidget(), nullptr);
    QVERIFY(box.units().baseX > 0 && box.units().baseY > 0);
    // The same 252 × 92 dialog units as the "whole box" row, converted with the base units this
    // box measured from its own font.
    QCOMPARE(box.size(), box.units().toPixels(252, 92));
    // Equal minimum and maximum sizes keep the box at its fixed size.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("prompt"))->text(), u("请输入分类名称"));
    const QLineEdit* field = box.findChild<QLineEdit*>(QStringLiteral("field"));
    QVERIFY(field->text().isEmpty());
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
    const QPushButton* confirm = box.findChild<QPushButton*>(QStringLiteral("confirm"));
    const QPushButton* cancel = box.findChild<QPushButton*>(QStringLiteral("cancel"));
    QCOMPARE(confirm->text(), u("确认输入(&O)"));
    QCOMPARE(cancel->text(), u("取消(&C)"));
    QVERIFY(confirm->isDefault());
    QVERIFY(!cancel->isDefault());
    QCOMPARE(confirm->geometry(), box.units().toPixels(63, 66, 55, 19));
    QCOMPARE(cancel->geometry(), box.units().toPixels(134, 66, 55, 19));
    QCOMPARE(field->geometry(), box.units().toPixels(7, 45, 238, 12));
    QVERIFY(!(box.windowFlags() & Qt::WindowMaximizeButtonHint));
}

void TestStandardBoxes::inputBoxAnswers_data() {
    QTest::addColumn<QString>("typed");
    // 0 means no key: the row's `button` names the push button to click instead.
    QTest::addColumn<int>("key");  // 0: click the button named by `button`
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QByteArray>("text");  // the caller's text afterwards
    // Matches the starting text below, so the cancel rows prove the caller's text is left as it
    // was.
    const QByteArray before = QByteArray("unchanged");
    QTest::newRow("confirm button") << u("bank") << 0 << u("confirm") << true << QByteArray("bank");
    QTest::newRow("Enter") << u("mail") << int(Qt::Key_Return) << QString() << true << QByteArray("mail");
    // Confirming with nothing typed still counts as confirmed and empties the caller's text.
    QTest::newRow("confirm empty") << QString() << 0 << u("confirm") << true << QByteArray();
    QTest::newRow("cancel button") << u("bank") << 0 << u("cancel") << false << before;
    QTest::newRow("Esc") << u("bank") << int(Qt::Key_Escape) << QString() << false << before;
}

void TestStandardBoxes::inputBoxAnswers() {
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, button);
    QFETCH(bool, confirmed);
    QFETCH(QByteArray, text);
    StandardMessageService service;
    Text answer = "unchanged";
    // Starts at the opposite of the expected answer, so the comparison fails unless inputText
    // really returned that answer.
    bool result = !confirmed;
    QVERIFY(whileOpen([&] { result = service.inputText("请输入分类名称"_t, answer); },
                      [&](QWidget* modal) {
                          auto* field = modal->findChild<QLineEdit*>(QStringLiteral("field"));
                          QVERIFY(field);
                          // The field must hold focus when the box opens, or the typed keys would
                          // go elsewhere.
                          QCOMPARE(modal->focusWidget(), field);
                          QTest::keyClicks(field, typed);
                          if (key)
                              QTest::keyClick(field, Qt::Key(key));
                          else
                              QTest::mouseClick(modal->findChild<QPushButton*>(button), Qt::LeftButton);
                      }));
    QCOMPARE(result, confirmed);
    QCOMPARE(answer, Text(text));
}

void TestStandardBoxes::messageBox() {
    StandardMessageService service;
    QVERIFY(whileOpen([&] { service.showMessage("请先登录账号！"_t); },
                      [&](QWidget* modal) {
                          auto* box = qobject_cast<QMessageBox*>(modal);
                          QVERIFY(box);
                          QCOMPARE(box->windowTitle(), u("信息："));
                          QCOMPARE(box->text(), u("请先登录账号！"));
                          QCOMPARE(box->icon(), QMessageBox::NoIcon);
                          QCOMPARE(box->buttons().size(), 1);
                          QCOMPARE(box->windowModality(), Qt::ApplicationModal);
                          QCOMPARE(box->parentWidget(), nullptr);
                          QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
                      }));
}

void TestStandardBoxes::passwordBoxMasksWhatIsTyped_data() {
    QTest::addColumn<bool>("confirm");
    // The row names are the buttons' texts, but both rows answer by keyboard: Return confirms and
    // Escape cancels.
    QTest::newRow("确认输入(&O)") << true;
    QTest::newRow("取消(&C)") << false;
}

void TestStandardBoxes::passwordBoxMasksWhatIsTyped() {
    QFETCH(bool, confirm);
    StandardMessageService service;
    Text answer = "untouched";
    bool result = !confirm;
    QVERIFY(whileOpen([&] { result = service.inputPassword("请输入当前账号的登录密码"_t, answer); },
                      [&](QWidget* modal) {
                          QCOMPARE(modal->windowTitle(), u("请输入："));
                          QCOMPARE(modal->findChild<QLabel*>(QStringLiteral("prompt"))->text(),
                                   u("请输入当前账号的登录密码"));
                          auto* field = modal->findChild<QLineEdit*>(QStringLiteral("field"));
                          QVERIFY(field);
                          QCOMPARE(field->echoMode(), QLineEdit::Password);
                          // A space and punctuation are typed so that the confirmed answer shows
                          // the text is passed back exactly as typed.
                          QTest::keyClicks(field, u("pw 1!"));
                          QTest::keyClick(field, confirm ? Qt::Key_Return : Qt::Key_Escape);
                      }));
    QCOMPARE(result, confirm);
    // On cancel the caller's text must stay as it was, not take the typed password.
    QCOMPARE(answer, Text(confirm ? "pw 1!" : "untouched"));
}

void TestStandardBoxes::yesNoQuestion_data() {
    QTest::addColumn<int>("answer");  // a button, or 0 for Enter
    QTest::addColumn<bool>("yes");
    QTest::newRow("是(&Y)") << int(QMessageBox::Yes) << true;
    QTest::newRow("否(&N)") << int(QMessageBox::No) << false;
    // Return presses the box's default button; this row expects false, so that default is No.
    QTest::newRow("Enter says no") << 0 << false;
}

void TestStandardBoxes::yesNoQuestion() {
    QFETCH(int, answer);
    QFETCH(bool, yes);
    StandardMessageService service;
    bool result = !yes;
    QVERIFY(whileOpen([&] { result = service.askYesNo("确定要导出吗？"_t); },
                      [&](QWidget* modal) {
                          auto* box = qobject_cast<QMessageBox*>(modal);
                          QVERIFY(box);
                          QCOMPARE(box->windowTitle(), u("信息："));
                          QCOMPARE(box->text(), u("确定要导出吗？"));
                          QCOMPARE(box->button(QMessageBox::Yes)->text(), u("是(&Y)"));
                          QCOMPARE(box->button(QMessageBox::No)->text(), u("否(&N)"));
                          QCOMPARE(box->windowModality(), Qt::ApplicationModal);
                          if (answer)
                              QTest::mouseClick(box->button(QMessageBox::StandardButton(answer)), Qt::LeftButton);
                          else
                              QTest::keyClick(box, Qt::Key_Return);
                      }));
    QCOMPARE(result, yes);
}

void TestStandardBoxes::fileDialogs_data() {
    QTest::addColumn<bool>("saving");
    QTest::addColumn<bool>("accept");
    QTest::newRow("open") << false << true;
    QTest::newRow("open, cancelled") << false << false;
    QTest::newRow("save") << true << true;
    QTest::newRow("save, cancelled") << true << false;
}

// The dialogs are modal for the program; the save dialog adds ".csv" to a name without one.
void TestStandardBoxes::fileDialogs() {
    QFETCH(bool, saving);
    QFETCH(bool, accept);
    StandardMessageService service;
    QTemporaryDir dir;
    // Created empty so the open dialog has a real file to select.
    const QString existing = dir.filePath(QStringLiteral("in.csv"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Kept by both cancelled rows, which shows a rejected dialog leaves the caller's path alone.
    QString path = QStringLiteral("untouched");
    bool result = !accept;
    QVERIFY(whileOpen(
        [&] {
            // The save dialog starts at "out" with no suffix, so the expected "out.csv" below
            // shows the suffix being added.
            result = saving ? service.chooseSaveFile("导出"_t, dir.filePath(QStringLiteral("out")),
                                                     "CSV 文件 (*.csv)"_t, path)
                            : service.chooseOpenFile("导入"_t, "CSV 文件 (*.csv)"_t, path);
        },
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), saving ? u("导出") : u("导入"));
            QCOMPARE(dialog->acceptMode(), saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
            if (!accept) {
                // Rejecting stands for the dialog's cancel button; no file is selected first.
                dialog->reject();
                return;
            }
            // The save dialog keeps the "out" name it was given; only the open dialog needs a file
            // chosen.
            if (!saving)
                dialog->selectFile(existing);
            static_cast<QDialog*>(dialog)->accept();  // as the dialog's own button does
        }));
    QCOMPARE(result, accept);
    const QString expected = saving ? dir.filePath(QStringLiteral("out.csv")) : existing;
    // cleanPath is applied to both sides so separator spellings do not decide the comparison.
    QCOMPARE(QDir::cleanPath(path), accept ? QDir::cleanPath(expected) : QStringLiteral("untouched"));
}

// Qt's own texts (the buttons of the file dialog and the boxes, the text boxes' menus) come in
// Chinese once the program installs Qt's translation, as it does at start. Last, since it changes
// every text Qt draws from then on.
void TestStandardBoxes::qtOwnTextsAreChinese() {
    // Installs Qt's Chinese translation into the application, the step the program takes at start.
    QVERIFY(installQtChineseTexts(*qApp));
    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("取消"));
    QCOMPARE(buttons.button(QDialogButtonBox::Open)->text(), QString::fromUtf8("打开"));
    // Removes every translator that is a child of the application, undoing the install for
    // whatever still runs in this process; it relies on the installed translators having the
    // application as parent.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(translator);
}

// QTEST_MAIN creates the application object and runs the slots of TestStandardBoxes in declaration
// order.
QTEST_MAIN(TestStandardBoxes)
#include "test_standard_boxes.moc"

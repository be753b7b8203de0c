/*
 * Tests drive the account window's two handlers, registerUser and changePassword, against a
 * temporary program folder. Each case writes a UserConfig.ini registry, fills the boxes of a shown
 * AccountForm, calls one handler once, then checks four things: the messages
 * ScriptedMessageService captured, which box holds focus, which boxes were emptied, and whether
 * the dialog closed. It also checks the registry and folder bytes left on disk. initTestCase seals
 * alice's vault key once at two hashing costs, and the change cases build their registries from
 * those values. nameCheck covers isAcceptableUserName directly over a table of names.
 */
#include "RefusedFolder.h"
#include "ScriptedMessageService.h"
#include "TempProgramDir.h"
#include "crypto/CredentialCodec.h"
#include "crypto/CredentialSeal.h"
#include "store/CategoryLayout.h"
#include "store/UserRegistry.h"
#include "handlers/Registration.h"
#include "store/UserRegistry.h"
#include "platform/FileSystem.h"
#include "store/RecordStore.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <optional>

using namespace norvik;

namespace {

// Expected whole message when registration passes every input check but the folder or registry
// cannot be written.
const Text kRegisterFailure = "注册失败，请重试或联系作者 QQ：800800！"_t;
// Expected whole message when changePassword passes every check but the registry cannot be
// rewritten.
const Text kChangeFailure = "修改失败，请重试或联系作者 QQ：800800！"_t;

// The six boxes of the account window's two pages in a shown dialog, so focus can be observed.
// Box indexes: 0 account, 1 password, 2 confirm, 3 change account, 4 old password, 5 new password.
struct AccountForm {
    // Parent of every box and the button, so they are deleted with it.
    QDialog dialog;
    // Filled in order by the constructor, so an index here is the index focused() returns.
    QLineEdit* boxes[6] = {};
    QPushButton* neutral = nullptr;  // holds the focus before a handler runs
    // Handed to registerUser and changePassword; set at the end of the constructor from the same
    // boxes, in index order.
    AccountControls controls;

    // Shows the dialog and waits for it to become active before moving focus. focused() reads
    // QApplication::focusWidget, which follows the active window, so giving the neutral button
    // focus earlier would not be observed.
    AccountForm() {
        auto* layout = new QVBoxLayout(&dialog);
        for (QLineEdit*& box : boxes) {
            box = new QLineEdit(&dialog);
            layout->addWidget(box);
        }
        neutral = new QPushButton(QStringLiteral("x"), &dialog);
        layout->addWidget(neutral);
        controls = {&dialog, boxes[0], boxes[1], boxes[2], boxes[3], boxes[4], boxes[5]};
        dialog.show();
        if (QTest::qWaitForWindowActive(&dialog))
            neutral->setFocus();
    }
    // Writes texts into consecutive boxes from index first. The register cases pass 0 and the
    // change cases pass 3, so first plus texts.size() stays within six.
    void fill(const QList<Text>& texts, int first) {
        for (int i = 0; i < texts.size(); ++i)
            boxes[first + i]->setText(toQString(texts[i]));
    }
    // Reads a box back, so a test can tell an emptied box from one left as typed.
    Text text(int box) const { return fromQString(boxes[box]->text()); }
    // The index of the focused box; -1 for the neutral button, -2 for anything else.
    int focused() const {
        // Compared against the widgets this form owns, so focus moved anywhere else yields -2.
        QWidget* f = QApplication::focusWidget();
        if (f == neutral)
            return -1;
        for (int i = 0; i < 6; ++i)
            if (f == boxes[i])
                return i;
        return -2;
    }
    // accept() both hides the dialog and sets its result. A window still open, or one closed by
    // rejection, gives false.
    bool closedBySuccess() const { return !dialog.isVisible() && dialog.result() == QDialog::Accepted; }
};

}  // namespace

// Qt Test runs the private slots in declaration order, with initTestCase first and cleanupTestCase
// last. A slot ending in _data gives the rows for the slot of the same name.
class RegistrationTest : public QObject {
    Q_OBJECT
private slots:
    // Work shared by all cases: one random vault key and two sealed values. Sealing is costly, so
    // it happens once rather than per row.
    void initTestCase() {
        aliceKey_ = newVaultKey();
        QVERIFY(aliceKey_.isValid());
        // A cost below the tests' own, then the tests' own (cheap; the program's is dearer).
        setPwhashParamsForTest(PwhashParams{1, 8192});
        // Sealed while the lower cost is in force. The row "cost below the program's" then shows
        // that changePassword refuses a value sealed below the current cost, even with the right
        // password.
        weakValue_ = sealVaultKey("Old-1", "weak", aliceKey_);
        // Stays in force for every later slot until cleanupTestCase resets it.
        setPwhashParamsForTest(PwhashParams{1, std::size_t{8} * 1024 * 1024});
        aliceValue_ = sealVaultKey("Old-1", "alice", aliceKey_);
        // NV2$ marks a current-form credential; the success cases look for the same prefix in the
        // written registry.
        QVERIFY(aliceValue_.startsWith("NV2$"));
    }
    // Undoes the cost set in initTestCase once every slot has run.
    void cleanupTestCase() { resetPwhashParamsForTest(); }

    // Each row is one name and whether isAcceptableUserName must accept it.
    void nameCheck_data() {
        QTest::addColumn<Text>("name");
        QTest::addColumn<bool>("acceptable");
        // Leading blanks and dots are kept; only trailing ones are refused further down.
        QTest::newRow("plain") << Text("alice") << true;
        QTest::newRow("leading blank") << Text(" alice") << true;
        QTest::newRow("blank inside") << Text("a b") << true;
        QTest::newRow("chinese") << "张三"_t << true;
        QTest::newRow("dots inside") << Text("a.b..c") << true;
        QTest::newRow("leading dot") << Text(".alice") << true;
        QTest::newRow("equals and semicolon") << Text("a=b;c") << true;
        // 乗 in GB18030 is 81 5C: its trail byte is a backslash, the character is not.
        QTest::newRow("trail byte 0x5C") << "乗"_t << true;
        QTest::newRow("trail byte 0x5D") << "綸"_t << true;  // BE 5D
        // A damaged or planted registry: bytes that decode to no character, or to other ones.
        QTest::newRow("half a character only") << Text("\xD2\x30") << false;
        QTest::newRow("cut short at the end") << Text("alice\x81") << false;
        QTest::newRow("byte of no character") << Text("a\x80"
                                                      "b")
                                              << false;
        QTest::newRow("dot") << Text(".") << false;
        QTest::newRow("dot dot") << Text("..") << false;
        // Iterates the bytes of the literal only, not its closing zero. Each character makes a row
        // such as "char /" with the name "a/b", all refused.
        for (const char c : QByteArray("/\\[]<>:\"|?*"))
            QTest::addRow("char %c", c) << Text("a") + c + Text("b") << false;
        QTest::newRow("tab") << Text("a\tb") << false;
        QTest::newRow("line feed") << Text("a\nb") << false;
        QTest::newRow("DEL") << Text("a\x7f") << false;
        // The explicit length keeps the zero byte; a plain literal would end the text at it.
        QTest::newRow("zero byte") << Text("a\0b", 3) << false;
        QTest::newRow("chinese with slash") << "张/三"_t << false;
        // Windows drops trailing dots and blanks from folder names: "alice." is alice's folder.
        QTest::newRow("blanks only") << Text("   ") << false;
        QTest::newRow("trailing dot") << Text("alice.") << false;
        QTest::newRow("trailing dots") << Text("a.b..") << false;
        QTest::newRow("trailing blank") << Text("alice ") << false;
        QTest::newRow("trailing ideographic blank") << "张三　"_t << false;
        QTest::newRow("dot and blank") << Text(". ") << false;
        // Reserved device names, in any letter case, with or without an extension.
        for (const char* device : {"CON", "con", "Prn", "aux", "NUL", "COM1", "com9", "COM0", "LPT1", "lpt9", "con.txt",
                                   "COM1.x", "nul.tar.gz", "NUL .txt", "CONIN$", "conout$"})
            QTest::addRow("device %s", device) << Text(device) << false;
        // Superscript digits count as device numbers too, so these are refused like COM1.
        QTest::newRow("device COM superscript 1") << "COM¹"_t << false;
        QTest::newRow("device LPT superscript 3") << "lpt³.log"_t << false;
        // Names that only contain, extend or start with a device name stay acceptable. Only an
        // exact device name, alone or before an extension, is refused.
        for (const char* near :
             {"CONSOLE", "COM10", "LPT", "COMX", "xcon", "con_1", "auxiliary.txt", ".con", "com1x.txt"})
            QTest::addRow("not a device: %s", near) << Text(near) << true;
    }
    // Calls the name check alone, with no registry, folder or window involved.
    void nameCheck() {
        QFETCH(Text, name);
        QFETCH(bool, acceptable);
        QCOMPARE(isAcceptableUserName(name), acceptable);
    }

    // Every refusal of registerUser: only the first failing check speaks, nothing is written.
    void registrationRefusals_data() {
        // The three register boxes as typed, then the one expected message.
        QTest::addColumn<Text>("account");
        QTest::addColumn<Text>("password");
        QTest::addColumn<Text>("confirm");
        QTest::addColumn<Text>("message");
        // Box index as returned by AccountForm::focused.
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("emptied");  // -1: no box emptied
        // With every box empty, only the first missing box is reported: the account.
        QTest::newRow("all empty") << Text() << Text() << Text() << "请填写账号！"_t << 0 << -1;
        QTest::newRow("account empty") << Text() << Text("p") << Text("p") << "请填写账号！"_t << 0 << -1;
        QTest::newRow("password empty") << Text("carol") << Text() << Text("p") << "请填写密码！"_t << 1 << -1;
        QTest::newRow("confirm empty") << Text("carol") << Text("p") << Text() << "请填写确认密码！"_t << 2 << -1;
        // An empty confirm box is reported before the illegal name, so the empty checks run first.
        QTest::newRow("illegal name, confirm empty")
            << Text("a/b") << Text("p") << Text() << "请填写确认密码！"_t << 2 << -1;
        QTest::newRow("illegal name") << Text("a/b") << Text("p") << Text("p") << "账号含有非法字符！"_t << 0 << -1;
        // The name check runs before the password comparison, so the mismatch of p and q is never
        // reported.
        QTest::newRow("dot dot") << Text("..") << Text("p") << Text("q") << "账号含有非法字符！"_t << 0 << -1;
        QTest::newRow("brackets") << Text("[x]") << Text("p") << Text("p") << "账号含有非法字符！"_t << 0 << -1;
        // A duplicate name empties the account box and focuses it; the other two boxes keep their
        // text.
        QTest::newRow("duplicate") << Text("alice") << Text("p") << Text("p") << "用户名重复，请重新填写！"_t << 0 << 0;
        // The duplicate check precedes the mismatch check.
        QTest::newRow("duplicate before mismatch")
            << Text("bob") << Text("p") << Text("q") << "用户名重复，请重新填写！"_t << 0 << 0;
        QTest::newRow("chinese duplicate")
            << "张三"_t << Text("p") << Text("p") << "用户名重复，请重新填写！"_t << 0 << 0;
        // Two names that differ only in letter case name one folder on Windows and macOS.
        QTest::newRow("duplicate but for case")
            << Text("ALICE") << Text("p") << Text("p") << "用户名重复，请重新填写！"_t << 0 << 0;
        // The comparison ignores case letter by letter, so one changed letter still collides with
        // bob.
        QTest::newRow("duplicate but for one letter's case")
            << Text("Bob") << Text("p") << Text("q") << "用户名重复，请重新填写！"_t << 0 << 0;
        QTest::newRow("trailing dot") << Text("alice.") << Text("p") << Text("p") << "账号含有非法字符！"_t << 0 << -1;
        QTest::newRow("trailing blank") << Text("carol ") << Text("p") << Text("p") << "账号含有非法字符！"_t << 0
                                        << -1;
        QTest::newRow("blanks only") << Text("   ") << Text("p") << Text("p") << "账号含有非法字符！"_t << 0 << -1;
        QTest::newRow("device name") << Text("Com1.log") << Text("p") << Text("p") << "账号含有非法字符！"_t << 0 << -1;
        // The comparison is case-sensitive: p and P differ, and the confirm box is emptied and
        // focused.
        QTest::newRow("mismatch") << Text("carol") << Text("p") << Text("P") << "确认密码与密码不等！"_t << 2 << 2;
        // No trimming: a trailing blank alone makes the passwords differ.
        QTest::newRow("mismatch by a blank")
            << Text("carol") << Text("p") << Text("p ") << "确认密码与密码不等！"_t << 2 << 2;
    }
    // After a refusal, the registry must keep its exact bytes and no folder may appear.
    void registrationRefusals() {
        QFETCH(Text, account);
        QFETCH(Text, password);
        QFETCH(Text, confirm);
        QFETCH(Text, message);
        QFETCH(int, focus);
        QFETCH(int, emptied);
        // The handlers read and write UserConfig.ini and users' folders in this folder, as the
        // checks below bear out.
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        // Three users in CRLF lines; the duplicate rows match these names.
        const Text registry = "[alice]\r\npwd=x\r\n[bob]\r\npwd=y\r\n[张三]\r\npwd=z\r\n"_t;
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registry));
        AccountForm form;
        form.fill({account, password, confirm}, 0);

        registerUser(form.controls);

        // Exactly one message, so no later check also spoke.
        QCOMPARE(service.messages, QList<Text>{message});
        QCOMPARE(form.focused(), focus);
        const QList<Text> typed{account, password, confirm};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(form.text(i), i == emptied ? Text() : typed[i]);
        QVERIFY(form.dialog.isVisible());
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), registry);
        // No user folder was made, so the refusal came before any write.
        QCOMPARE(QDir(dir.nativeFile("")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    // Accepted names: each gets a new section at the end, a folder and a credential that opens.
    void registrationSucceeds_data() {
        // Each row is a name the checker accepts and a password typed into both password boxes.
        QTest::addColumn<Text>("account");
        QTest::addColumn<Text>("password");
        QTest::newRow("blanks inside") << Text(" carol  dee") << Text("Pass-X9");
        QTest::newRow("a user's name and more") << Text("alice2") << Text("Secret");
        QTest::newRow("near a device name") << Text("console.d") << Text("Secret");
        // A 6000-character tail checks that a long password still seals and opens.
        QTest::newRow("chinese, long password") << "李四"_t << ("密码"_t + Text(6000, 'k'));
        QTest::newRow("trail bytes like brackets and backslash") << "綸乗"_t << Text("Pass-Y4");
    }
    void registrationSucceeds() {
        QFETCH(Text, account);
        QFETCH(Text, password);
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const Text before = "[alice]\r\npwd=x\r\n"_t;
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), before));
        AccountForm form;
        form.fill({account, password, password}, 0);
        bool openAtMessage = false;
        // Runs when the success message is shown, recording whether the window was still open at
        // that moment.
        service.onMessage = [&](const Text&) { openAtMessage = form.dialog.isVisible(); };

        registerUser(form.controls);

        QCOMPARE(service.messages, QList<Text>{"注册成功！"_t});
        QVERIFY(openAtMessage);  // the window closes after the message
        QVERIFY(form.closedBySuccess());
        // Names come back in file order, so the new user follows alice.
        QCOMPARE(listUserNames(), (QList<Text>{"alice", account}));
        const Text file = test::readFileBytes(dir.nativeFile("UserConfig.ini"));
        // Existing bytes are kept as they were, and the new section is appended after them with a
        // current-form value.
        QVERIFY(file.startsWith(before + '[' + account + "]\r\npwd=NV2$"));
        QVERIFY(directoryExists(dir.file(account)));
        // The existing user's value is left untouched by the append.
        QCOMPARE(readStoredCredential("alice"), Text("x"));
        // The stored value opens only with the typed password together with the account name it
        // was sealed for.
        QVERIFY(openVaultKey(readStoredCredential(account), password, account).isValid());
        // The password itself never reaches the registry.
        QVERIFY(!file.contains(password));
    }

    // A folder that already exists for the new name is reused: registration succeeds and the files
    // inside it survive.
    void existingFolderKeptWithItsFiles() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        QVERIFY(makeDirectory(dir.file("carol")));
        QVERIFY(test::writeFileBytes(dir.nativeFile("carol/bank.edb"), "table bytes"));
        AccountForm form;
        form.fill({"carol", "pw", "pw"}, 0);

        registerUser(form.controls);

        QCOMPARE(service.messages, QList<Text>{"注册成功！"_t});
        QCOMPARE(test::readFileBytes(dir.nativeFile("carol/bank.edb")), Text("table bytes"));
        // With no registry beforehand, one is created holding only the new user.
        QCOMPARE(listUserNames(), QList<Text>{"carol"});
    }

    // With the usual umask, the user's folder and the registry are owner-only after a
    // registration, also when an existing folder or registry is kept.
    void registrationMakesOwnerOnlyFiles_data() {
        // Whether carol's folder, or the registry, exists before the call.
        QTest::addColumn<bool>("folderBefore");
        QTest::addColumn<bool>("registryBefore");
        QTest::newRow("new folder, new registry") << false << false;
        QTest::newRow("existing folder kept") << true << false;
        QTest::newRow("existing registry replaced") << false << true;
    }
    void registrationMakesOwnerOnlyFiles() {
        QFETCH(bool, folderBefore);
        QFETCH(bool, registryBefore);
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        // With umask 022, the new files and folders here get 0644 and 0755, as the checks just
        // below confirm. The 0700 and 0600 after the call therefore come from the handler, not
        // from the umask.
        const test::UmaskScope umask(022);
        if (folderBefore) {
            QVERIFY(QDir().mkdir(dir.nativeFile("carol")));
            QVERIFY(test::writeFileBytes(dir.nativeFile("carol/bank.edb"), "table bytes"));
            QCOMPARE(test::permissionsOf(dir.nativeFile("carol")), 0755);
        }
        if (registryBefore) {
            QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd=x\r\n"));
            QCOMPARE(test::permissionsOf(dir.nativeFile("UserConfig.ini")), 0644);
        }
        AccountForm form;
        form.fill({"carol", "pw", "pw"}, 0);

        registerUser(form.controls);

        QCOMPARE(service.messages, QList<Text>{"注册成功！"_t});
        QCOMPARE(test::permissionsOf(dir.nativeFile("carol")), 0700);
        QCOMPARE(test::permissionsOf(dir.nativeFile("UserConfig.ini")), 0600);
        // A kept folder keeps its contents while its mode is tightened.
        if (folderBefore)
            QCOMPARE(test::readFileBytes(dir.nativeFile("carol/bank.edb")), Text("table bytes"));
    }

    // A plain file named carol blocks the user's folder. The registry is never created, so the
    // folder is made before the registry is written.
    void folderThatCannotBeMadeWritesNothing() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        QVERIFY(test::writeFileBytes(dir.nativeFile("carol"), "a file where the folder would go"));
        AccountForm form;
        form.fill({"carol", "pw", "pw"}, 0);

        registerUser(form.controls);

        QCOMPARE(service.messages, QList<Text>{kRegisterFailure});
        QVERIFY(!QFileInfo::exists(dir.nativeFile("UserConfig.ini")));
        // On failure the window stays open with every box as typed, so the user can retry.
        QVERIFY(form.dialog.isVisible());
        QCOMPARE(form.text(0), Text("carol"));
        QCOMPARE(form.text(1), Text("pw"));
        QCOMPARE(form.text(2), Text("pw"));
    }

    // A folder in the registry's place can be neither read nor replaced as a file, so the append
    // fails after the user's folder step.
    void unwritableRegistryFailsRegistration() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        QVERIFY(makeDirectory(dir.file("UserConfig.ini")));  // neither readable nor replaceable
        AccountForm form;
        form.fill({"carol", "pw", "pw"}, 0);

        registerUser(form.controls);

        QCOMPARE(service.messages, QList<Text>{kRegisterFailure});
        QVERIFY(form.dialog.isVisible());
        QCOMPARE(form.text(0), Text("carol"));
    }

    // Every refusal of changePassword; the registry is left exactly as it was.
    void changeRefusals_data() {
        // Same columns as the register table, but for boxes 3 to 5.
        QTest::addColumn<Text>("account");
        QTest::addColumn<Text>("oldPassword");
        QTest::addColumn<Text>("newPassword");
        QTest::addColumn<Text>("message");
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("emptied");
        // Focus indexes refer to the change page: 3 account, 4 old password, 5 new password.
        QTest::newRow("all empty") << Text() << Text() << Text() << "请填写账号！"_t << 3 << -1;
        QTest::newRow("old empty") << Text("alice") << Text() << Text("n") << "请填写原密码！"_t << 4 << -1;
        QTest::newRow("new empty") << Text("alice") << Text("o") << Text() << "请填写新密码！"_t << 5 << -1;
        // Equal passwords empty and focus the new-password box.
        QTest::newRow("same passwords") << Text("alice") << Text("o") << Text("o") << "旧密码与新密码相同！"_t << 5
                                        << 5;
        // The equal-password check comes before the account lookup, so an unknown name is not
        // reported here.
        QTest::newRow("same passwords before unknown name")
            << Text("nobody") << Text("o") << Text("o") << "旧密码与新密码相同！"_t << 5 << 5;
        // An unknown name focuses no box and empties none: focus stays on the neutral button.
        QTest::newRow("unknown name") << Text("nobody") << Text("o") << Text("n") << "账号不存在！"_t << -1 << -1;
        // Unlike the duplicate check in registration, the lookup here is case-sensitive, so ALICE
        // is not found.
        QTest::newRow("other letter case")
            << Text("ALICE") << Text("Old-1") << Text("n") << "账号不存在！"_t << -1 << -1;
        // Only the old password's case is wrong. The old-password box is focused but not emptied.
        QTest::newRow("wrong old password")
            << Text("alice") << Text("old-1") << Text("n") << "原密码错误！"_t << 4 << -1;
        // A section with no pwd key is answered as a wrong old password, not as an unknown
        // account.
        QTest::newRow("section without pwd") << Text("lonely") << Text("o") << Text("n") << "原密码错误！"_t << 4 << -1;
        QTest::newRow("unreadable credential")
            << Text("garbled") << Text("o") << Text("n") << "原密码错误！"_t << 4 << -1;
        // bob stores alice's value. It does not open under bob's name even with alice's password,
        // because the value is bound to the account it was sealed for.
        QTest::newRow("another user's credential")
            << Text("bob") << Text("Old-1") << Text("n") << "原密码错误！"_t << 4 << -1;
        // Legacy credentials compare exactly, so a trailing blank on the old password is refused.
        QTest::newRow("legacy, wrong old password")
            << Text("elder") << Text("Old-2 ") << Text("n") << "原密码错误！"_t << 4 << -1;
        // The right password for a value sealed below the current cost is still refused as a wrong
        // old password.
        QTest::newRow("cost below the program's")
            << Text("weak") << Text("Old-1") << Text("n") << "原密码错误！"_t << 4 << -1;
    }
    // The registry must be byte for byte as written, whichever check refused.
    void changeRefusals() {
        QFETCH(Text, account);
        QFETCH(Text, oldPassword);
        QFETCH(Text, newPassword);
        QFETCH(Text, message);
        QFETCH(int, focus);
        QFETCH(int, emptied);
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        // One section per refusal row, including the legacy, weak, keyless and unreadable cases;
        // bob's value is alice's value.
        const Text registry = "[alice]\r\npwd="_t + aliceValue_ +
                              "\r\n[lonely]\r\nother=1\r\n[garbled]\r\npwd=NV2$zz\r\n"
                              "[bob]\r\npwd=" +
                              aliceValue_ + "\r\n[elder]\r\npwd=" + legacy("Old-2", "elder") +
                              "\r\n"
                              "[weak]\r\npwd=" +
                              weakValue_ + "\r\n";
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registry));
        AccountForm form;
        // Fills boxes 3 to 5, leaving the register page empty.
        form.fill({account, oldPassword, newPassword}, 3);

        changePassword(form.controls);

        QCOMPARE(service.messages, QList<Text>{message});
        QCOMPARE(form.focused(), focus);
        const QList<Text> typed{account, oldPassword, newPassword};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(form.text(3 + i), 3 + i == emptied ? Text() : typed[i]);
        QVERIFY(form.dialog.isVisible());
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), registry);
    }

    // A new vault key under the new password, in place; the old password opens nothing.
    void changeSealsANewKeyInPlace() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        // alice sits between two other sections, so an in-place rewrite can be told from an
        // append.
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"),
                                     "[zed]\r\npwd=1\r\n[alice]\r\npwd="_t + aliceValue_ + "\r\n[bob]\r\npwd=2\r\n"));
        AccountForm form;
        form.fill({"alice", "Old-1", "新密码-2"_t}, 3);
        bool openAtMessage = false;
        service.onMessage = [&](const Text&) { openAtMessage = form.dialog.isVisible(); };

        changePassword(form.controls);

        QCOMPARE(service.messages, QList<Text>{"修改成功！"_t});
        QVERIFY(openAtMessage);
        QVERIFY(form.closedBySuccess());
        // Section order is kept, so alice's value was replaced where it stood.
        QCOMPARE(listUserNames(), (QList<Text>{"zed", "alice", "bob"}));
        const Text value = readStoredCredential("alice");
        QVERIFY(value.startsWith("NV2$"));
        QVERIFY(value != aliceValue_);
        const VaultKey key = openVaultKey(value, "新密码-2"_t, "alice");
        QVERIFY(key.isValid());
        // The key bytes differ from the old key, so the change sealed a new key rather than
        // resealing the old one.
        QVERIFY(!std::equal(key.data(), key.data() + VaultKey::kSize, aliceKey_.data()));
        QVERIFY(!openVaultKey(value, "Old-1", "alice").isValid());
        // Neighbouring sections keep their values.
        QCOMPARE(readStoredCredential("bob"), Text("2"));
    }

    // A legacy value opened with the right old password is replaced by a current-form value under
    // the new password.
    void legacyCredentialChangedToCurrentForm() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        // Built by legacy(), the same double seal the refusal rows use.
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"),
                                     "[elder]\r\npwd="_t + legacy("Old-2", "elder") + "\r\n"));
        AccountForm form;
        form.fill({"elder", "Old-2", "New-2"}, 3);

        changePassword(form.controls);

        QCOMPARE(service.messages, QList<Text>{"修改成功！"_t});
        const Text value = readStoredCredential("elder");
        QVERIFY(!isLegacyCredential(value));
        QVERIFY(openVaultKey(value, "New-2", "elder").isValid());
        // The new password is not written in plain form either.
        QVERIFY(!test::readFileBytes(dir.nativeFile("UserConfig.ini")).contains("New-2"));
    }

    // A legacy value beside one of Norvik's own tables was planted: it is answered as a wrong
    // old password, and the registry and the table stay as they were.
    void legacyChangeRefusedBesideOwnTables() {
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        const Text registry = "[elder]\r\npwd="_t + legacy("Old-2", "elder") + "\r\n";
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), registry));
        QVERIFY(makeDirectory(dir.file("elder")));
        {
            // Creates a table under elder's folder sealed with alice's key. The block ends the
            // store's scope before the table bytes are read below.
            RecordStore store;
            // A clone is handed over, so aliceKey_ stays usable for later cases.
            store.setVaultKey(aliceKey_.clone());
            QVERIFY(store.createTable(dir.file("elder/bank.edb"), categoryFields()));
        }
        const Text table = test::readFileBytes(dir.nativeFile("elder/bank.edb"));
        AccountForm form;
        form.fill({"elder", "Old-2", "New-2"}, 3);

        changePassword(form.controls);

        QCOMPARE(service.messages, QList<Text>{"原密码错误！"_t});
        // Answered as a wrong old password: focus on box 4 and no box emptied.
        QCOMPARE(form.focused(), 4);
        QVERIFY(form.dialog.isVisible());
        QCOMPARE(test::readFileBytes(dir.nativeFile("UserConfig.ini")), registry);
        // The table's bytes are unchanged, so nothing was re-keyed.
        QCOMPARE(test::readFileBytes(dir.nativeFile("elder/bank.edb")), table);
    }

    // The program folder cannot be written: by its permissions (which root ignores), or by the
    // file layer's fault hook (which binds root too).
    void unwritableRegistryFailsChange_data() {
        // True: the folder's permissions are removed; false: a RefusedFolder hook refuses new
        // files there.
        QTest::addColumn<bool>("byPermissions");
        QTest::newRow("folder without write permission") << true;
        QTest::newRow("folder refusing new files") << false;
    }
    void unwritableRegistryFailsChange() {
        QFETCH(bool, byPermissions);
        test::TempProgramDir dir;
        test::ScriptedMessageService service;
        QVERIFY(test::writeFileBytes(dir.nativeFile("UserConfig.ini"), "[alice]\r\npwd="_t + aliceValue_ + "\r\n"));
        AccountForm form;
        form.fill({"alice", "Old-1", "New-1"}, 3);
        {
            // Engaged only in the hook case. Its lifetime ends with the block, so the hook is gone
            // before the permissions are restored.
            std::optional<test::RefusedFolder> refused;
            if (byPermissions)
                QFile::setPermissions(dir.nativeFile(""), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            else
                refused.emplace(dir.nativeFile(""));
            // Runs while the folder cannot be written, whichever way was chosen.
            changePassword(form.controls);
        }
        // Gives the folder its write permission back for the reads that follow and the temporary
        // folder's own cleanup.
        QFile::setPermissions(dir.nativeFile(""),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // With rights that ignore folder permissions, the change succeeds and there is nothing to
        // check, so the row is skipped.
        if (byPermissions && service.messages == QList<Text>{"修改成功！"_t})
            QSKIP("running with rights that ignore folder permissions (root)");
        QCOMPARE(service.messages, QList<Text>{kChangeFailure});
        QVERIFY(form.dialog.isVisible());
        // alice keeps her old value, so a failed rewrite leaves the registry as it was.
        QCOMPARE(readStoredCredential("alice"), aliceValue_);
        // Hidden files are listed too: no temporary file is left beside the registry.
        QCOMPARE(QDir(dir.nativeFile("")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("UserConfig.ini")});
    }

private:
    // Seals the password under MasterKey, then seals that result under the user's name. This is
    // the double seal the legacy rows store.
    static Text legacy(const Text& password, const Text& user) { return sealText(sealText(password, MasterKey), user); }

    // The key both sealed values hold. The change test compares against its bytes to prove that a
    // new key was sealed.
    VaultKey aliceKey_;
    Text aliceValue_;  // alice's credential for "Old-1", sealed once for every case
    Text weakValue_;   // user weak's credential for "Old-1", below the program's cost
};

// Builds the test application and runs every private slot of RegistrationTest.
QTEST_MAIN(RegistrationTest)
#include "test_registration.moc"

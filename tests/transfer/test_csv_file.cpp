// The CSV engine: reading the exports of other managers and of Norvik, the limits of a file to
// import, category names made from groups, and Norvik's own layout written back.
#include "TempProgramDir.h"
#include "store/CategoryLayout.h"
#include "transfer/CsvFile.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

using namespace norvik;

// Registers CsvLimits as a meta-type so it can serve as a QTest data column in
// refusesFilesOverALimit_data.
Q_DECLARE_METATYPE(norvik::CsvLimits)

namespace {

using Rows = QList<QList<Text>>;

QString fixture(const char* name) {
    // QFINDTESTDATA yields an empty path when the file is not found, and readAll then returns
    // empty bytes, which readsEachFormat's QVERIFY catches.
    return QFINDTESTDATA(QStringLiteral("fixtures/") + QLatin1String(name));
}

// Flattens the entries into rows of category, account, password and note, the order every expected
// Rows in this file uses.
Rows rowsOf(const CsvEntries& entries) {
    Rows rows;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const CsvEntry e = entries.at(i);
        rows.append({e.category, e.account, e.password, e.note});
    }
    return rows;
}

// text in UTF-16 with its byte-order mark.
QByteArray utf16(const QString& text, bool littleEndian) {
    // The byte-order mark comes first: FF FE for little-endian, FE FF for big-endian.
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        // Each UTF-16 code unit is split into its two bytes; for example, 王 (U+738B) is written as
        // 8B 73 in little-endian and as 73 8B in big-endian.
        const char high = static_cast<char>(c.unicode() >> 8), low = static_cast<char>(c.unicode() & 0xFF);
        bytes += littleEndian ? QByteArray{&low, 1} + high : QByteArray{&high, 1} + low;
    }
    return bytes;
}

Text readAll(const QString& path) {
    return test::readFileBytes(path);
}

}  // namespace

class CsvFileTest : public QObject {
    Q_OBJECT

private slots:
    // Each row names a fixture, the format the reader must detect, the expected entries and the
    // two counts reported alongside; the notes show that the title and URL are folded into the
    // note as 标题： and 网址： lines joined by CR LF.
    void readsEachFormat_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("format");
        QTest::addColumn<Rows>("entries");
        QTest::addColumn<int>("withoutAccountOrPassword");
        QTest::addColumn<int>("notLogins");
        QTest::newRow("KeePassXC")
            << fixture("keepassxc.csv") << int(CsvFormat::KeePassXC)
            << Rows{{"Root", "alice@example.org", "pw-1",
                     "标题：Mail\r\n网址：https://mail.example.org\r\nfirst line\r\nsecond line"_t},
                    {"Bank", "张三"_t, "密,码\"引号\""_t, "标题：网银\r\n网址：https://bank.example.cn"_t}}
            << 1 << 0;
        QTest::newRow("Bitwarden")
            << fixture("bitwarden.csv") << int(CsvFormat::Bitwarden)
            << Rows{{"Social", "me@example.org", "tw-pass", "标题：Twitter\r\n网址：https://twitter.com"_t},
                    {"Dev", "dev", "gl pass ", "标题：GitLab\r\n网址：https://gitlab.com\r\ndeploy key, rotated"_t}}
            << 0 << 2;
        QTest::newRow("Chrome") << fixture("chrome.csv") << int(CsvFormat::Browser)
                                << Rows{{"", "bob", "p,w", "标题：example.com\r\n网址：https://example.com/login"_t},
                                        {"", "小明"_t, "微博密码"_t,
                                         "标题：weibo.com\r\n网址：https://weibo.com/\r\n常用"_t}}
                                << 0 << 0;
        // A Firefox export carries no title, so its note holds only the URL line.
        QTest::newRow("Firefox") << fixture("firefox.csv") << int(CsvFormat::Firefox)
                                 << Rows{{"", "carol", "fx-pass", "网址：https://accounts.example.org"_t}} << 1 << 0;
        QTest::newRow("GB18030 without byte-order mark")
            << fixture("keepassxc-gb18030.csv") << int(CsvFormat::KeePassXC)
            << Rows{{"银行"_t, "李四"_t, "口令𠀀甲"_t,
                     "标题：招商银行\r\n网址：https://cmbchina.com\r\n备注：€ 与 ¥"_t}}
            << 0 << 0;
        // The Norvik layout keeps values as written: the password a"b,c and the note's CR LF come
        // through unchanged, and its second row has an empty note.
        QTest::newRow("Norvik, UTF-8 with byte-order mark")
            << fixture("norvik-utf8-bom.csv") << int(CsvFormat::Norvik)
            << Rows{{"工作"_t, "王五"_t, "a\"b,c", "第一行\r\n第二行"_t}, {"Bank", "acc", "pw", ""}} << 0 << 0;
    }
    // The fixture must be readable and non-empty before parsing, so a missing file fails here
    // rather than showing up as a wrong problem code.
    void readsEachFormat() {
        QFETCH(QString, file);
        QFETCH(int, format);
        QFETCH(Rows, entries);
        QFETCH(int, withoutAccountOrPassword);
        QFETCH(int, notLogins);
        const Text bytes = readAll(file);
        QVERIFY(!bytes.isEmpty());
        const CsvReadResult read = readPasswordCsv(bytes);
        QCOMPARE(int(read.problem), int(CsvReadResult::Problem::None));
        QCOMPARE(int(read.format), format);
        QCOMPARE(rowsOf(read.entries), entries);
        QCOMPARE(read.withoutAccountOrPassword, withoutAccountOrPassword);
        QCOMPARE(read.notLogins, notLogins);
    }

    // Header names match without regard to letter case, order or blanks around them; further
    // columns are ignored, and a row shorter than the header reads its missing fields as empty.
    void readsColumnsByName_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Rows>("entries");
        // The group g/h yields the category h, and the Extra column is dropped.
        QTest::newRow("KeePassXC, other order and case")
            << QByteArray("NOTES, password ,Title,url,USERNAME,group,Extra\nn,p,t,u,a,g/h,x\n")
            << Rows{{"h", "a", "p", "标题：t\r\n网址：u\r\nn"_t}};
        QTest::newRow("Chrome without note") << QByteArray("name,url,username,password\nsite,https://s,a,p\n")
                                             << Rows{{"", "a", "p", "标题：site\r\n网址：https://s"_t}};
        // The row lacks its password field, so the password reads as empty instead of the row
        // being refused.
        QTest::newRow("short row") << QByteArray("url,username,password\nhttps://s,a\n")
                                   << Rows{{"", "a", "", "网址：https://s"_t}};
        // Blank lines produce no entry, and the last row is read even though no line break ends
        // it.
        QTest::newRow("blank lines between rows, no final line break")
            << QByteArray("url,username,password\r\n\r\n,a,p\r\n\r\n,b,q")
            << Rows{{"", "a", "p", ""}, {"", "b", "q", ""}};
        // A lone LF, a lone CR and a CR LF inside the quoted note all come back as CR LF.
        QTest::newRow("note line breaks become CR LF")
            << QByteArray("name,url,username,password,note\n,,a,p,\"1\n2\r3\r\n4\"\n")
            << Rows{{"", "a", "p", "1\r\n2\r\n3\r\n4"}};
        QTest::newRow("UTF-16 little-endian with byte-order mark")
            << utf16(QString::fromUtf8("url,username,password\r\n,王,口令\r\n"), true)
            << Rows{{"", "王"_t, "口令"_t, ""}};
        QTest::newRow("UTF-16 big-endian with byte-order mark")
            << utf16(QStringLiteral("url,username,password\n,a,p"), false) << Rows{{"", "a", "p", ""}};
        // Unlike the other formats, the Norvik header keeps values exactly: " a " is not trimmed
        // and the "p\r\n" and "n\n" line breaks are not rewritten.
        QTest::newRow("Norvik values kept exactly")
            << QByteArray("分类,账号,密码,备注\n\"x\",\" a \",\"p\r\n\",\"n\n\"\n")
            << Rows{{"x", " a ", "p\r\n", "n\n"}};
    }
    void readsColumnsByName() {
        QFETCH(QByteArray, file);
        QFETCH(Rows, entries);
        const CsvReadResult read = readPasswordCsv(file);
        QCOMPARE(int(read.problem), int(CsvReadResult::Problem::None));
        QCOMPARE(rowsOf(read.entries), entries);
    }

    void refusesFaultyFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("problem");
        QTest::addColumn<int>("line");
        using P = CsvReadResult::Problem;
        // The expected line is 0 wherever the problem is not BadQuoting, since only BadQuoting has
        // its line compared.
        QTest::newRow("empty") << QByteArray() << int(P::Empty) << 0;
        QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << int(P::Empty) << 0;
        QTest::newRow("blank lines only") << QByteArray("\r\n \r\n\n") << int(P::Empty) << 0;
        QTest::newRow("unknown header") << QByteArray("site,login,secret\na,b,c\n") << int(P::UnknownHeader) << 0;
        QTest::newRow("header lacks a column") << QByteArray("username,password\na,b\n") << int(P::UnknownHeader) << 0;
        QTest::newRow("text after a closing quote")
            << QByteArray("url,username,password\n,a,p\n,\"b\"x,q\n") << int(P::BadQuoting) << 3;
        QTest::newRow("quote inside an unquoted field")
            << QByteArray("url,username,password\n,a,p\n\n,b,q\"r\n") << int(P::BadQuoting) << 4;
        QTest::newRow("quote never closed")
            << QByteArray("url,username,password\n,a,p\n\n,\"b,q\nmore\n") << int(P::BadQuoting) << 4;
        QTest::newRow("not GB18030 either")
            << QByteArray("url,username,password\n,\x80\xFF,p\n") << int(P::Undecodable) << 0;
        // The explicit lengths here and below keep the zero bytes in the arrays; here, seven bytes
        // leave half a code unit after the mark.
        QTest::newRow("UTF-16 cut in a character") << QByteArray("\xFF\xFEu\0r\0l", 7) << int(P::Undecodable) << 0;
        // Without a mark, UTF-16 text is expected to be refused as Undecodable rather than read.
        QTest::newRow("UTF-16 without byte-order mark")
            << QByteArray("u\0r\0l\0,\0u\0s\0e\0r\0n\0a\0m\0e\0,\0p\0a\0s\0s\0w\0o\0r\0d\0", 42) << int(P::Undecodable)
            << 0;
    }
    void refusesFaultyFiles() {
        QFETCH(QByteArray, file);
        QFETCH(int, problem);
        QFETCH(int, line);
        const CsvReadResult read = readPasswordCsv(file);
        QCOMPARE(int(read.problem), problem);
        if (problem == int(CsvReadResult::Problem::BadQuoting))
            QCOMPARE(read.line, line);
        QVERIFY(read.entries.isEmpty());  // nothing of a faulty file, not even the rows before the fault
    }

    // Each limit holds at its value and refuses one over it, whole: no entry of the file is kept.
    // Small limits show the rules; the stated ones are checked below.
    void refusesFilesOverALimit_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<CsvLimits>("limits");
        QTest::addColumn<int>("problem");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("entries");
        using P = CsvReadResult::Problem;
        const QByteArray header = "url,username,password\n";
        // rows(count, fieldBytes) fixes the file-size limit at 1 << 20 = 1,048,576 bytes, so only
        // the row or field limit can trip; CsvLimits takes file bytes, rows and field bytes in
        // that order.
        const auto rows = [](qsizetype count, qsizetype fieldBytes) { return CsvLimits{1 << 20, count, fieldBytes}; };
        QTest::newRow("rows: at the limit") << header + ",a,p\n,b,p\n,c,p\n" << rows(3, 64) << int(P::None) << 0 << 3;
        QTest::newRow("rows: one over") << header + ",a,p\n,b,p\n,c,p\n,d,p\n"
                                        << rows(3, 64) << int(P::TooManyRows) << 0 << 0;
        // Rows with neither account nor password still count toward the limit: four data rows
        // against a limit of 3 are refused.
        QTest::newRow("rows: skipped rows count") << header + ",a,p\n,,\n,,\n,d,p\n"
                                                  << rows(3, 64) << int(P::TooManyRows) << 0 << 0;
        // Blank lines, whether LF or CR LF, are not rows, so three rows fit a limit of 3.
        QTest::newRow("rows: blank lines are none") << header + ",a,p\n\n,b,p\r\n\r\n,c,p\n\n"
                                                    << rows(3, 64) << int(P::None) << 0 << 3;
        // A quoted note that spans four lines is one row, so two rows fit a limit of 2.
        QTest::newRow("rows: a note over many lines is one")
            << QByteArray("name,url,username,password,note\n,,a,p,\"1\n2\n3\n4\"\n,,b,p,\n") << rows(2, 64)
            << int(P::None) << 0 << 2;
        QTest::newRow("field: at the limit") << header + ",12345678,p\n" << rows(9, 8) << int(P::None) << 0 << 1;
        QTest::newRow("field: one byte over") << header + ",a,p\n,123456789,p\n"
                                              << rows(9, 8) << int(P::FieldTooLong) << 3 << 0;
        // Unquoted, "ab""cd""ef" is ab"cd"ef, 8 bytes, so neither the doubled quotes nor the outer
        // pair count toward the limit.
        QTest::newRow("field: the value counts, not its quotes") << header + ",\"ab\"\"cd\"\"ef\",p\n"
                                                                 << rows(9, 8) << int(P::None) << 0 << 1;
        // 口令口 is three characters but 9 UTF-8 bytes (3 each), one over the limit of 8.
        QTest::newRow("field: UTF-8 bytes count") << header + ",口令口,p\n"
                                                  << rows(9, 8) << int(P::FieldTooLong) << 2 << 0;
        QTest::newRow("field: over many lines, the line its row begins on")
            << header + ",a,p\n\n,\"1\n2\n3\n4\n5\",p\n"
            << rows(9, 8) << int(P::FieldTooLong) << 4 << 0;
        // The limit covers every column, even one that no entry field is taken from.
        QTest::newRow("field: in a column nobody reads") << QByteArray("url,username,password,extra\n,a,p,123456789\n")
                                                         << rows(9, 8) << int(P::FieldTooLong) << 2 << 0;
        QTest::newRow("field: in the header") << QByteArray("url,username,password,a long column\n,a,p,x\n")
                                              << rows(9, 8) << int(P::FieldTooLong) << 1 << 0;
        QTest::newRow("field: the last, without a line break")
            << header + ",a,p\n,b,123456789" << rows(9, 8) << int(P::FieldTooLong) << 3 << 0;
        // Far longer than one piece of input and than the parser's first block: a field that
        // grows past the limit is refused however long the rest of it is.
        const QByteArray big(300 * 1024, 'x');
        // big is 300 × 1024 = 307,200 bytes; with the limit set to exactly that size, both the
        // unquoted and the quoted forms are read.
        QTest::newRow("field: long, at the limit") << header + ",a," + big + "\n"
                                                   << rows(9, big.size()) << int(P::None) << 0 << 1;
        QTest::newRow("field: long, quoted, at the limit") << header + ",a,\"" + big + "\"\n"
                                                           << rows(9, big.size()) << int(P::None) << 0 << 1;
        QTest::newRow("field: long, one over") << header + ",a," + big + "x\n"
                                               << rows(9, big.size()) << int(P::FieldTooLong) << 2 << 0;
        QTest::newRow("field: far over") << header + ",a," + big + big + big + "\n"
                                         << rows(9, 100 * 1024) << int(P::FieldTooLong) << 2 << 0;
        // Even when the input ends inside an open quote, the field limit is what gets reported,
        // not BadQuoting.
        QTest::newRow("field: far over, a quote never closed")
            << header + ",a,\"" + big + big + big << rows(9, 100 * 1024) << int(P::FieldTooLong) << 2 << 0;
        // The header is 22 bytes and ,a,p\n is 5, so 27 bytes exactly meet the file-size limit of
        // 27; the one-over case adds a single blank line, 28 bytes, and is refused as TooLarge
        // although that line holds no row.
        QTest::newRow("bytes: at the limit") << header + ",a,p\n" << CsvLimits{27, 9, 64} << int(P::None) << 0 << 1;
        QTest::newRow("bytes: one over") << header + ",a,p\n\n" << CsvLimits{27, 9, 64} << int(P::TooLarge) << 0 << 0;
    }
    // The line and the entry count are compared for every row, and a refused file must also report
    // zero for both counters.
    void refusesFilesOverALimit() {
        QFETCH(QByteArray, file);
        QFETCH(CsvLimits, limits);
        QFETCH(int, problem);
        QFETCH(int, line);
        QFETCH(int, entries);
        const CsvReadResult read = readPasswordCsv(file, limits);
        QCOMPARE(int(read.problem), problem);
        QCOMPARE(read.line, line);
        QCOMPARE(read.entries.size(), qsizetype{entries});
        if (problem != int(CsvReadResult::Problem::None)) {
            QCOMPARE(read.withoutAccountOrPassword, 0);
            QCOMPARE(read.notLogins, 0);
        }
    }

    // The stated limits themselves: a field of 1 MB and 1,000,000 rows are read, one more is not.
    void theStatedLimitsHold() {
        // The constants are pinned first, so the checks below exercise exactly 1,048,576 field
        // bytes, 1,000,000 rows and 268,435,456 file bytes.
        QCOMPARE(kMaxCsvFieldBytes, qsizetype{1024 * 1024});
        QCOMPARE(kMaxCsvRows, qsizetype{1000000});
        QCOMPARE(kMaxCsvFileBytes, qint64{256} * 1024 * 1024);
        const QByteArray header = "url,username,password\n";
        const QByteArray longest(kMaxCsvFieldBytes, 'p');
        CsvReadResult read = readPasswordCsv(header + ",a," + longest + "\n");
        QCOMPARE(int(read.problem), int(CsvReadResult::Problem::None));
        // The password of entry 0 is compared through its view against the whole 1 MiB value, byte
        // for byte.
        QCOMPARE(read.entries.view(0, CsvEntries::Password), QByteArrayView(longest));
        read = readPasswordCsv(header + ",a," + longest + "p\n");
        QCOMPARE(int(read.problem), int(CsvReadResult::Problem::FieldTooLong));

        // A million rows of ",a,\n" (4 bytes each) come to about 4 MB, far under the file-size
        // limit, so only the row limit can trip.
        QByteArray rows = header;
        for (qsizetype i = 0; i < kMaxCsvRows; ++i)
            rows += ",a,\n";
        read = readPasswordCsv(rows);
        QCOMPARE(int(read.problem), int(CsvReadResult::Problem::None));
        QCOMPARE(read.entries.size(), kMaxCsvRows);
        // One more row, even one with only a password, goes over the row limit.
        read = readPasswordCsv(rows + ",,p\n");
        QCOMPARE(int(read.problem), int(CsvReadResult::Problem::TooManyRows));
    }

    // Entries read whole and in order, whatever the sizes: each field comes back as it was.
    void entriesKeepEveryField() {
        // The 2000 rows vary every field: the category is empty on every third row, the note is
        // empty on every seventh row and otherwise up to 299 bytes, and the password has 0 to 49
        // p's before the number.
        QByteArray file = "分类,账号,密码,备注\n";
        Rows expected;
        for (int i = 0; i < 2000; ++i) {
            const Text n = Text::number(i);
            const Text note = i % 7 == 0 ? Text() : Text(i % 300, 'n');
            expected.append({i % 3 == 0 ? Text() : "分类"_t + n, "a" + n, Text(i % 50, 'p') + n, note});
            // Written unquoted, which works because no generated value holds a comma, a quote or a
            // line break.
            file +=
                (i % 3 == 0 ? QByteArray() : "分类" + n) + ",a" + n + "," + Text(i % 50, 'p') + n + "," + note + "\n";
        }
        const CsvReadResult read = readPasswordCsv(file);
        QCOMPARE(int(read.problem), int(CsvReadResult::Problem::None));
        QCOMPARE(rowsOf(read.entries), expected);
    }

    void categoryNamesFollowTheRules_data() {
        QTest::addColumn<Text>("group");
        QTest::addColumn<Text>("name");
        // An empty or blank-only group name becomes 导入.
        QTest::newRow("none") << Text() << "导入"_t;
        QTest::newRow("blanks only") << Text("  ") << "导入"_t;
        QTest::newRow("valid") << Text("Bank") << Text("Bank");
        QTest::newRow("Chinese") << "网上银行"_t
                                 << "网上银行"_t;
        // A leading digit, ASCII or full-width alike, gets an underscore prefix.
        QTest::newRow("leading digit") << Text("1Password") << Text("_1Password");
        QTest::newRow("full-width leading digit") << "１号"_t
                                                  << "_１号"_t;
        // Blanks, dots and path characters each become one underscore.
        QTest::newRow("blank and dot") << Text("my bank.old") << Text("my_bank_old");
        QTest::newRow("path characters") << Text("a/b\\c:d") << Text("a_b_c_d");
        // The emoji, a single character outside the BMP, becomes one underscore, not one for each
        // UTF-16 unit.
        QTest::newRow("emoji") << "钱💰包"_t
                               << "钱_包"_t;
        // A 100-character name is cut to 64.
        QTest::newRow("long") << Text(100, 'x') << Text(64, 'x');
    }
    void categoryNamesFollowTheRules() {
        QFETCH(Text, group);
        QFETCH(Text, name);
        QCOMPARE(categoryNameFor(group), name);
        // Every produced name must also pass isValidCategoryName, so a rule change that breaks the
        // pair fails here.
        QVERIFY(isValidCategoryName(categoryNameFor(group)));
    }

    void writerQuotesEveryFieldInUtf8WithByteOrderMark() {
        QBuffer device;
        QVERIFY(device.open(QIODevice::WriteOnly));
        {
            // The writer is scoped so that it is destroyed before device.data() is read; flush is
            // also called explicitly so its result can be checked.
            CsvWriter writer(&device);
            writer.addRow("工作"_t, "a,b", "q\"q", "l1\r\nl2");
            writer.addRow("x", "", "", "");
            QVERIFY(writer.flush());
            // rows() counts the data rows only, not the header.
            QCOMPARE(writer.rows(), 2);
        }
        // The expected bytes hold the UTF-8 byte-order mark, the Chinese header, every field
        // quoted, inner quotes doubled and every row ended by CR LF; the CR LF inside l1/l2 stays
        // within its quotes.
        QCOMPARE(device.data(), QByteArray("\xEF\xBB\xBF\"分类\",\"账号\",\"密码\",\"备注\"\r\n"
                                           "\"工作\",\"a,b\",\"q\"\"q\",\"l1\r\nl2\"\r\n"
                                           "\"x\",\"\",\"\",\"\"\r\n"));
    }

    // Values that a spreadsheet would take for formulas are written as they are: a prefix would
    // corrupt a password that begins so, in every program the file is taken to.
    void writerKeepsFormulaLikeValues() {
        QBuffer device;
        QVERIFY(device.open(QIODevice::WriteOnly));
        {
            CsvWriter writer(&device);
            // There is no flush here: leaving the scope alone must write the row out, as the
            // comparison below requires.
            writer.addRow("=x", "+1", "-cmd|' /C calc'!A0", "@SUM(A1:A2)");
        }
        QCOMPARE(device.data(), QByteArray("\xEF\xBB\xBF\"分类\",\"账号\",\"密码\",\"备注\"\r\n"
                                           "\"=x\",\"+1\",\"-cmd|' /C calc'!A0\",\"@SUM(A1:A2)\"\r\n"));
        // Reading the output back gives the same values, so the round trip adds no prefix.
        const CsvReadResult read = readPasswordCsv(device.data());
        QCOMPARE(rowsOf(read.entries), (Rows{{"=x", "+1", "-cmd|' /C calc'!A0", "@SUM(A1:A2)"}}));
    }

    // A field larger than the writer's buffer goes out whole, between rows that stay in order.
    void writerTakesFieldsLargerThanItsBuffer() {
        QBuffer device;
        QVERIFY(device.open(QIODevice::WriteOnly));
        // 300 KiB of quote characters, each doubled when written, so the field grows to 614,400
        // bytes plus its outer quotes.
        const Text huge = Text(300 * 1024, '"');
        {
            CsvWriter writer(&device);
            // The second row must come out after the huge field, intact and in order, once the
            // writer is destroyed.
            writer.addRow("a", "b", huge, "c");
            writer.addRow("d", "e", "f", "g");
        }
        const CsvReadResult read = readPasswordCsv(device.data());
        QCOMPARE(rowsOf(read.entries), (Rows{{"a", "b", huge, "c"}, {"d", "e", "f", "g"}}));
    }
};

// Runs under a core application without a GUI, which is enough because nothing in these tests
// shows a window.
QTEST_GUILESS_MAIN(CsvFileTest)
#include "test_csv_file.moc"

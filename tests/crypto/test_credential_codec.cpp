/*
 * Pins the credential codec's behaviour with table-driven Qt tests: MD5 in upper-case hex, the
 * nine-character key tag cut from that digest, hex encoding, and the older format's lenient hex
 * decoding. The known values show the sealed form: each byte of the text has bit 0x10 flipped and
 * is written as upper-case hex, and the key's tag follows, so only the tag depends on the key.
 * Round trips check that unsealing under the same key gives the text back and under any other key
 * gives an empty Text. The last table shows how unusual bodies and tags are read.
 */
#include "crypto/CredentialCodec.h"

#include <QTest>

using namespace norvik;

namespace {

// GB18030 "密码" and "张三".
const QByteArray kChinesePassword = QByteArray::fromHex("c3dcc2eb");
const QByteArray kChineseUser = QByteArray::fromHex("d5c5c8fd");

// True only for the characters 0-9 and A-F, so an empty array passes and a lower-case digit fails.
bool isUpperHex(const QByteArray& text) {
    for (const char ch : text) {
        if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')))
            return false;
    }
    return true;
}

}  // namespace

class CredentialCodecTest : public QObject {
    Q_OBJECT
private slots:
    // RFC 1321, appendix A.5.
    void md5HexMatchesRfc1321_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty") << QByteArray() << QByteArray("D41D8CD98F00B204E9800998ECF8427E");
        QTest::newRow("a") << QByteArray("a") << QByteArray("0CC175B9C0F1B6A831C399E269772661");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983CD24FB0D6963F7D28E17F72");
        QTest::newRow("message digest") << QByteArray("message digest")
                                        << QByteArray("F96B697D7CB7938D525A2F31AAF161D0");
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                  << QByteArray("C3FCD3D76192E4007DFB496CCA67E13B");
        QTest::newRow("alphanumeric") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                      << QByteArray("D174AB98D277D9F5A5611C2C9F419D9F");
        QTest::newRow("eighty digits") << QByteArray("1234567890").repeated(8)
                                       << QByteArray("57EDF4A22BE3C955AC49DA2E2107B67A");
    }
    void md5HexMatchesRfc1321() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, digest);
        QCOMPARE(md5Hex(input), digest);
    }

    // The tag is the nine characters at positions 3 to 11 of md5Hex(key). For "abc", the digest
    // 900150983CD... gives 0150983CD, and for the empty key, D41D8CD98F... gives 1D8CD98F0.
    void keyTagIsDigitsThreeToEleven_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("tag");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("0150983CD");
        QTest::newRow("empty key") << QByteArray() << QByteArray("1D8CD98F0");
        QTest::newRow("master key") << QByteArray(MasterKey) << QByteArray("8BE143B32");
        QTest::newRow("chinese user") << kChineseUser << QByteArray("4152FFF4F");
    }
    void keyTagIsDigitsThreeToEleven() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, tag);
        QCOMPARE(keyTag(key), tag);
    }

    // Each byte becomes exactly two upper-case digits, so 0x00 keeps its leading zero and the
    // output is twice as long as the input.
    void hexEncoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("616263");
        QTest::newRow("leading zero and high bytes") << QByteArray::fromHex("000f10b5ff") << QByteArray("000F10B5FF");
    }
    void hexEncoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, hex);
        QCOMPARE(bytesToHex(bytes), hex);
    }

    // The lenient reading of the older format: nothing is refused, any byte takes the value the
    // arithmetic gives, and each byte keeps the low 8 bits.
    void lenientHexDecoding_data() {
        // Traced on the rows: "1G" is 1*16 + 16 = 0x20. "ZZ" is 35*16 + 35 = 595, kept as 0x53.
        // "!!" is -15*16 - 15 = -255, kept as 0x01. "0 " is 0*16 - 16, kept as 0xF0.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("upper case") << QByteArray("00AB10FF") << QByteArray::fromHex("00ab10ff");
        QTest::newRow("lower and mixed case") << QByteArray("abAb") << QByteArray::fromHex("abab");
        QTest::newRow("odd length keeps last digit alone") << QByteArray("123") << QByteArray::fromHex("1203");
        QTest::newRow("single digit") << QByteArray("4") << QByteArray::fromHex("04");
        QTest::newRow("G is sixteen") << QByteArray("1G") << QByteArray::fromHex("20");
        QTest::newRow("lone G") << QByteArray("G") << QByteArray::fromHex("10");
        QTest::newRow("Z wraps to low bits") << QByteArray("ZZ") << QByteArray::fromHex("53");
        QTest::newRow("below zero wraps") << QByteArray("!!") << QByteArray::fromHex("01");
        QTest::newRow("space after digit") << QByteArray("0 ") << QByteArray::fromHex("f0");
        // 0xB5 is compared as an unsigned byte (181 - 87 = 94), not as a negative char.
        QTest::newRow("high bytes are unsigned") << QByteArray::fromHex("b5b5") << QByteArray::fromHex("3e");
    }
    void lenientHexDecoding() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(hexToBytes(text), bytes);
    }

    // Values worked out by hand from the format (and MD5 of the key), not by this code.
    void sealTextKnownValues_data() {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("sealed");
        QTest::newRow("empty text is tag only") << QByteArray() << QByteArray("Alice") << QByteArray("489C85DC2");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("abc")
                             << QByteArray("717273"
                                           "0150983CD");
        // Flipping bit 0x10 turns 0x10 into 00 and 0xB5 into A5, so a high byte is treated like
        // any other.
        QTest::newRow("0x10 and lead byte 0xB5") << QByteArray::fromHex("10b5") << QByteArray("Alice")
                                                 << QByteArray("00A5"
                                                               "489C85DC2");
        QTest::newRow("chinese text and key") << kChinesePassword << kChineseUser
                                              << QByteArray("D3CCD2FB"
                                                            "4152FFF4F");
        // The stored credential of the older registry: sealed with MasterKey, then with the name.
        QTest::newRow("double seal") << sealText("secret", Text(MasterKey)) << QByteArray("Alice")
                                     << QByteArray("262327252723262227252624285255212423522322"
                                                   "489C85DC2");
    }
    void sealTextKnownValues() {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, sealed);
        QCOMPARE(sealText(plain, key), sealed);
    }

    void sealRoundTrip_data() {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("key");
        QByteArray everyByte;
        // Byte 0 is left out because it seals to the pair 10, which unsealing reads as the end of
        // the text (see "pair 10 ends the text").
        for (int b = 1; b < 256; ++b)
            everyByte.append(static_cast<char>(b));
        QTest::newRow("ascii") << QByteArray("hunter2") << QByteArray("Alice");
        QTest::newRow("byte 0x10") << QByteArray("a\x10z") << QByteArray("Alice");
        QTest::newRow("lead byte 0xB5") << QByteArray::fromHex("b5a1") << QByteArray("Alice");
        QTest::newRow("chinese") << kChinesePassword << kChineseUser;
        QTest::newRow("every non-zero byte") << everyByte << QByteArray(MasterKey);
        QTest::newRow("empty key") << QByteArray("x") << QByteArray();
        QTest::newRow("empty text") << QByteArray() << QByteArray("Alice");
    }
    void sealRoundTrip() {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, key);
        const Text sealed = sealText(plain, key);
        // Two characters per byte plus the nine-character tag: "hunter2" seals to 14 + 9 = 23
        // characters.
        QCOMPARE(sealed.size(), 2 * plain.size() + 9);
        QVERIFY(isUpperHex(sealed));
        QVERIFY(sealed.endsWith(keyTag(key)));
        QCOMPARE(unsealText(sealed, key), plain);
        // Appending "x" changes the key's digest and, as the next check requires, its tag.
        // Unsealing under a key whose tag does not match gives an empty Text, not wrong bytes.
        const Text otherKey = key + "x";
        QVERIFY(keyTag(otherKey) != keyTag(key));
        QCOMPARE(unsealText(sealed, otherKey), Text());
    }

    void sameBodyUnderTwoKeys() {
        const Text a = sealText("hunter2", "Alice");
        const Text b = sealText("hunter2", "Bob");
        // "hunter2" fills the first 14 characters under either key because the body does not
        // depend on the key; only the trailing 9-character tag differs.
        QCOMPARE(a.left(14), b.left(14));
        QVERIFY(a.right(9) != b.right(9));
    }

    // Bodies no sealing would write, and tags that do not match.
    void unsealUnusualInput_data() {
        QTest::addColumn<QByteArray>("sealed");
        QTest::addColumn<QByteArray>("plain");
        const QByteArray tag = keyTag("Alice");
        QTest::newRow("tag alone") << tag << QByteArray();
        // The body is decoded leniently and each byte is flipped by 0x10. "4" reads as 0x04 and
        // gives 0x14, and "1G" reads as 0x20 and gives "0" (0x30).
        QTest::newRow("odd body 4") << QByteArray("4" + tag) << QByteArray("\x14");
        QTest::newRow("letter G") << QByteArray("1G" + tag) << QByteArray("0");
        // The pair 10 decodes to a zero byte, which ends the text: "a" survives and the 72 after
        // it is dropped. With 10 first, nothing remains.
        QTest::newRow("pair 10 ends the text") << QByteArray("71"
                                                             "10"
                                                             "72" +
                                                             tag)
                                               << QByteArray("a");
        QTest::newRow("pair 10 first") << QByteArray("10"
                                                     "71" +
                                                     tag)
                                       << QByteArray();
        // Lower-case digits are accepted in the body (6a gives "z", 6B gives "{"). The tag must
        // match exactly, so a lower-cased tag opens nothing.
        QTest::newRow("lower-case body") << QByteArray("6a6B" + tag) << QByteArray("z{");
        QTest::newRow("lower-case tag") << QByteArray("717273" + tag.toLower()) << QByteArray();
        QTest::newRow("tag cut short") << QByteArray("717273" + tag.chopped(1)) << QByteArray();
        // Eight characters cannot hold a nine-character tag, so the result is empty.
        QTest::newRow("shorter than a tag") << tag.right(8) << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("other key's tag") << QByteArray("717273" + keyTag("Bob")) << QByteArray();
    }
    void unsealUnusualInput() {
        QFETCH(QByteArray, sealed);
        QFETCH(QByteArray, plain);
        QCOMPARE(unsealText(sealed, "Alice"), plain);
    }
};

// Builds main() without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(CredentialCodecTest)
#include "test_credential_codec.moc"

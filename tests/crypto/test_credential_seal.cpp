/*
 * Tests two credential formats side by side. The older registry value is a name-keyed seal of a
 * MasterKey seal of the password and is only checked against a password. The NV2 value seals a
 * vault key under the password and user name at an Argon2id cost and is opened back into that key.
 * An NV2 value has six '$'-separated fields: version, opslimit, memlimit, salt, nonce and sealed
 * key. Most tests run at the cheap cost set in initTestCase. The cost tests switch to the
 * program's own cost and put the cheap one back, because sealed_ and every later test depend on
 * it.
 */
#include "crypto/CredentialCodec.h"
#include "crypto/CredentialSeal.h"

#include <QTest>
#include <cstring>

using namespace norvik;

namespace {

// Cheap enough to run Argon2id a few hundred times; the program always uses the defaults.
// The tests lower the program's cost to it, except where they say otherwise.
const PwhashParams kCheap{1, std::size_t{8} * 1024 * 1024};
constexpr std::size_t kMiB = std::size_t{1024} * 1024;

// The program's own cost for one scope, then the cheap one again.
struct ProgramCost {
    // The constructor restores the program's default cost and the destructor sets kCheap again. A
    // test that returns early from a failed check still leaves the cheap cost for the tests after
    // it.
    ProgramCost() { resetPwhashParamsForTest(); }
    ~ProgramCost() { setPwhashParamsForTest(kCheap); }
};

// The older registry's stored credential for a password.
Text legacyValue(const Text& password, const Text& userName) {
    return sealText(sealText(password, Text(MasterKey)), userName);
}

VaultKey fixedKey() {
    // The bytes are 0xA0, 0xA1 and so on, one per position, so every call gives the same key to
    // compare against.
    unsigned char bytes[VaultKey::kSize];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>(0xA0 + i);
    return VaultKey::fromBytes(bytes, sizeof bytes);
}

// An invalid key never counts as equal, even to another invalid one, so a failed open cannot pass
// as a match.
bool sameKey(const VaultKey& a, const VaultKey& b) {
    return a.isValid() && b.isValid() && std::memcmp(a.data(), b.data(), VaultKey::kSize) == 0;
}

// Replaces field index (0 = version) of a value.
Text withField(const Text& value, int index, const QByteArray& field) {
    // Only the chosen field changes; the other fields and their separators stay as they were.
    QList<QByteArray> fields = value.split('$');
    fields[index] = field;
    return fields.join('$');
}

}  // namespace

class CredentialSealTest : public QObject {
    Q_OBJECT
private:
    Text sealed_;  // fixedKey() under "hunter2" for "Alice", cheap parameters
private slots:
    void initTestCase() {
        // Set before sealed_ is made, so sealed_ carries the cheap cost and its header reads
        // NV2$1$8388608$, where 8388608 is 8 * 1024 * 1024.
        setPwhashParamsForTest(kCheap);
        QCOMPARE(programPwhashParams(), kCheap);
        sealed_ = sealVaultKey("hunter2", "Alice", fixedKey());
        QVERIFY(!sealed_.isEmpty());
    }

    void legacyVerification_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("userName");
        QTest::addColumn<bool>("verifies");
        const QByteArray cnUser = QByteArray::fromHex("d5c5c8fd");      // 张三
        const QByteArray cnPassword = QByteArray::fromHex("c3dcc2eb");  // 密码
        // Written out by hand, so a change to MasterKey or to the tag is caught here.
        const QByteArray known("262327252723262227252624285255212423522322489C85DC2");
        // The same value the codec test expects for its double seal of "secret" for "Alice".
        QTest::newRow("known value, right password") << known << QByteArray("secret") << QByteArray("Alice") << true;
        QTest::newRow("known value, wrong password") << known << QByteArray("Secret") << QByteArray("Alice") << false;
        // The prefix and longer-password rows check that the whole unsealed text is compared, not
        // just a leading part.
        QTest::newRow("password prefix") << known << QByteArray("secre") << QByteArray("Alice") << false;
        QTest::newRow("password longer") << known << QByteArray("secrets") << QByteArray("Alice") << false;
        QTest::newRow("another user's name") << known << QByteArray("secret") << QByteArray("alice") << false;
        QTest::newRow("chinese") << legacyValue(cnPassword, cnUser) << cnPassword << cnUser << true;
        QTest::newRow("chinese, other user")
            << legacyValue(cnPassword, cnUser) << cnPassword << QByteArray("Alice") << false;
        // A single seal with the name lacks the MasterKey layer and must not verify.
        QTest::newRow("sealed once only")
            << sealText("secret", "Alice") << QByteArray("secret") << QByteArray("Alice") << false;
        QTest::newRow("empty stored, empty password") << QByteArray() << QByteArray() << QByteArray("Alice") << false;
        // Unsealing fails and yields "", which must not count as the empty password.
        QTest::newRow("other user's value, empty password")
            << legacyValue("secret", "Bob") << QByteArray() << QByteArray("Alice") << false;
        QTest::newRow("inner tag wrong, empty password")
            << sealText(sealText("", "NotTheMasterKey"), "Alice") << QByteArray() << QByteArray("Alice") << false;
        // Unlike the two rows above, the empty password does verify when it really was sealed
        // twice.
        QTest::newRow("empty password sealed properly")
            << legacyValue("", "Alice") << QByteArray() << QByteArray("Alice") << true;
        // An NV2 value is not in the older format, so the legacy check turns it down even with its
        // own password.
        QTest::newRow("nv2 value") << sealed_ << QByteArray("hunter2") << QByteArray("Alice") << false;
    }
    void legacyVerification() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, userName);
        QFETCH(bool, verifies);
        QCOMPARE(verifyLegacyCredential(stored, password, userName), verifies);
    }

    void legacyDetection_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("legacy");
        QTest::newRow("double seal") << legacyValue("secret", "Alice") << true;
        QTest::newRow("nv2") << sealed_ << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Eight characters is one short of the nine-character key tag that ends each older value.
        QTest::newRow("shorter than a tag") << QByteArray("ABCDEF12") << false;
        QTest::newRow("not hex") << QByteArray("XYZ0150983CD") << false;
    }
    void legacyDetection() {
        QFETCH(QByteArray, value);
        QFETCH(bool, legacy);
        QCOMPARE(isLegacyCredential(value), legacy);
    }

    void sealedValueFormat() {
        // Field sizes are in hex characters: a 16-byte salt, a 24-byte nonce and a 48-byte sealed
        // key. No character is a space, a control character or outside ASCII.
        QVERIFY(sealed_.startsWith("NV2$1$8388608$"));
        const QList<QByteArray> fields = sealed_.split('$');
        QCOMPARE(fields.size(), 6);
        QCOMPARE(fields[3].size(), 32);
        QCOMPARE(fields[4].size(), 48);
        QCOMPARE(fields[5].size(), 96);
        for (const char ch : sealed_)
            QVERIFY(ch > 0x20 && ch < 0x7F);
    }

    // The user name is part of the seal: the right password with "alice" or "Bob" opens nothing,
    // and so does an empty password.
    void opensWithRightPasswordOnly() {
        QVERIFY(sameKey(openVaultKey(sealed_, "hunter2", "Alice"), fixedKey()));
        QVERIFY(!openVaultKey(sealed_, "hunter3", "Alice").isValid());
        QVERIFY(!openVaultKey(sealed_, "", "Alice").isValid());
        QVERIFY(!openVaultKey(sealed_, "hunter2", "alice").isValid());
        QVERIFY(!openVaultKey(sealed_, "hunter2", "Bob").isValid());
    }

    void freshSaltAndNonceEachTime() {
        // Sealing the same key twice with the same password must give different salt and nonce
        // fields, yet both values open to the same key.
        const Text again = sealVaultKey("hunter2", "Alice", fixedKey(), kCheap);
        const QList<QByteArray> a = sealed_.split('$');
        const QList<QByteArray> b = again.split('$');
        QVERIFY(a[3] != b[3]);
        QVERIFY(a[4] != b[4]);
        QVERIFY(sameKey(openVaultKey(again, "hunter2", "Alice"), fixedKey()));
    }

    void chineseNameAndPassword() {
        const QByteArray user = QByteArray::fromHex("d5c5c8fd");
        const QByteArray password = QByteArray::fromHex("c3dcc2eb");
        const VaultKey key = VaultKey::generate();
        const Text value = sealVaultKey(password, user, key, kCheap);
        QVERIFY(sameKey(openVaultKey(value, password, user), key));
        // The GB18030 name cut to its first two bytes is a different name, which must not open the
        // value.
        QVERIFY(!openVaultKey(value, password, user.left(2)).isValid());
    }

    // The parameters the program uses must be within what opening accepts.
    void defaultParametersRoundTrip() {
        const ProgramCost programCost;
        // PwhashParams{} is the program's cost: 3 passes and 128 MiB, written in the header as
        // 134217728 bytes.
        QCOMPARE(programPwhashParams(), PwhashParams{});
        QCOMPARE(programPwhashParams(), (PwhashParams{3, 128 * kMiB}));
        const Text value = sealVaultKey("hunter2", "Alice", fixedKey());
        QVERIFY(value.startsWith("NV2$3$134217728$"));
        QVERIFY(sameKey(openVaultKey(value, "hunter2", "Alice"), fixedKey()));
        // pwhashParamsOf reads the cost back from the header without opening the value.
        QCOMPARE(pwhashParamsOf(value), std::optional<PwhashParams>(PwhashParams{}));
    }

    // A value cheaper than the program's cost in either measure is refused, even with the right
    // password, though it is sealed properly: a planted one would open after a few guesses.
    // Sealing refuses that cost too, so the program never writes such a value itself.
    void cheaperThanTheProgramIsRefused_data() {
        QTest::addColumn<qulonglong>("opslimit");
        QTest::addColumn<qulonglong>("memlimit");
        // Each row is below the default in at least one measure. {2, 128 MiB} has fewer passes,
        // {3, 64 MiB} less memory, and in {10, 8 MiB} the extra passes do not make up for less
        // memory.
        QTest::newRow("libsodium's least") << 1ULL << 8192ULL;
        QTest::newRow("opslimit 2") << 2ULL << qulonglong(128 * kMiB);
        QTest::newRow("memlimit 64 MiB") << 3ULL << qulonglong(64 * kMiB);
        QTest::newRow("memlimit 1 KiB short") << 3ULL << qulonglong(128 * kMiB - 1024);
        QTest::newRow("more passes, less memory") << 10ULL << qulonglong(8 * kMiB);
    }
    void cheaperThanTheProgramIsRefused() {
        QFETCH(qulonglong, opslimit);
        QFETCH(qulonglong, memlimit);
        const PwhashParams weak{opslimit, static_cast<std::size_t>(memlimit)};
        // The seam accepts these costs, so sealVaultKey without explicit parameters seals at the
        // weak cost, and opening at that same cost succeeds.
        setPwhashParamsForTest(weak);
        const Text planted = sealVaultKey("guess", "Alice", fixedKey());
        QVERIFY(sameKey(openVaultKey(planted, "guess", "Alice"), fixedKey()));  // a sound value

        // From here the program's cost is the default again, so the same intact value no longer
        // opens. The destructor brings back kCheap when the test ends.
        const ProgramCost programCost;
        QVERIFY(!openVaultKey(planted, "guess", "Alice").isValid());
        QCOMPARE(pwhashParamsOf(planted), std::optional<PwhashParams>(weak));
        // Asked explicitly for the weak cost, sealing returns an empty Text while the program's
        // cost is higher.
        QCOMPARE(sealVaultKey("guess", "Alice", fixedKey(), weak), Text());
    }

    // A value that costs more than today's still opens, and says so, so that sign-in can seal it
    // again at today's cost (the cost can then be raised or lowered by a later version).
    void costlierThanTheProgramOpensAndIsReported() {
        // Both measures exceed kCheap, the program's cost during this test: 2 passes against 1,
        // and 16 MiB against 8.
        const PwhashParams costlier{2, 16 * kMiB};
        const Text value = sealVaultKey("hunter2", "Alice", fixedKey(), costlier);
        QVERIFY(value.startsWith("NV2$2$16777216$"));
        QVERIFY(sameKey(openVaultKey(value, "hunter2", "Alice"), fixedKey()));
        QCOMPARE(pwhashParamsOf(value), std::optional<PwhashParams>(costlier));
        QVERIFY(pwhashParamsOf(value) != programPwhashParams());
        // sealed_ reports the cheap cost it was sealed with.
        QCOMPARE(pwhashParamsOf(sealed_), std::optional<PwhashParams>(kCheap));
    }

    void costOfOtherValuesIsUnknown_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("legacy") << legacyValue("hunter2", "Alice");
        QTest::newRow("header only") << QByteArray("NV2$1$8388608$");
        // Each of these rows gives no cost at all rather than a partly read one: an out-of-range
        // number, a leading zero, or an unknown version.
        QTest::newRow("opslimit 0") << withField(sealed_, 1, "0");
        QTest::newRow("memlimit 2 GiB") << withField(sealed_, 2, "2147483648");
        QTest::newRow("memlimit leading zero") << withField(sealed_, 2, "08388608");
        QTest::newRow("version NV3") << withField(sealed_, 0, "NV3");
    }
    void costOfOtherValuesIsUnknown() {
        QFETCH(QByteArray, value);
        QCOMPARE(pwhashParamsOf(value), std::optional<PwhashParams>());
    }

    // The seam takes only what libsodium can do, and gives the program's own cost back.
    void testCostSeam() {
        // The seam refuses opslimit 0 and memlimit 4096 and keeps the previous cost, kCheap.
        setPwhashParamsForTest(PwhashParams{0, 8192});
        QCOMPARE(programPwhashParams(), kCheap);
        setPwhashParamsForTest(PwhashParams{1, 4096});
        QCOMPARE(programPwhashParams(), kCheap);
        // Reset gives the defaults back; the last line restores kCheap for the tests that follow.
        resetPwhashParamsForTest();
        QCOMPARE(programPwhashParams(), PwhashParams{});
        setPwhashParamsForTest(kCheap);
    }

    void sealingRefuses_data() {
        QTest::addColumn<bool>("validKey");
        QTest::addColumn<qulonglong>("opslimit");
        QTest::addColumn<qulonglong>("memlimit");
        // Any one of these makes sealing return an empty Text: no key, opslimit 0 or 11 (10 is
        // accepted in the cost test above), memlimit 4096 or more than 1 GiB, or less than the
        // current program cost.
        QTest::newRow("no key") << false << 1ULL << 8388608ULL;
        QTest::newRow("opslimit 0") << true << 0ULL << 8388608ULL;
        QTest::newRow("opslimit 11") << true << 11ULL << 8388608ULL;
        QTest::newRow("memlimit below minimum") << true << 1ULL << 4096ULL;
        QTest::newRow("memlimit above 1 GiB") << true << 1ULL << (1ULL << 30) + 1024;
        // 4194304 is 4 MiB, half of the cheap program cost of 8 MiB.
        QTest::newRow("below the program's cost") << true << 1ULL << 4194304ULL;
    }
    void sealingRefuses() {
        QFETCH(bool, validKey);
        QFETCH(qulonglong, opslimit);
        QFETCH(qulonglong, memlimit);
        const VaultKey key = validKey ? fixedKey() : VaultKey();
        QCOMPARE(sealVaultKey("pw", "Alice", key, PwhashParams{opslimit, static_cast<std::size_t>(memlimit)}), Text());
    }

    // Damaged, truncated or hostile values open nothing, and cost no large allocation.
    void malformedValuesOpenNothing_data() {
        QTest::addColumn<QByteArray>("value");
        const Text v = sealed_;
        const QList<QByteArray> f = v.split('$');
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("legacy value") << legacyValue("hunter2", "Alice");
        // Each row is built from sealed_, so it differs from a value that opens in just the way
        // its name says.
        QTest::newRow("last character cut") << v.chopped(1);
        QTest::newRow("last field cut") << v.left(v.lastIndexOf('$'));
        QTest::newRow("last field empty") << v.left(v.lastIndexOf('$') + 1);
        QTest::newRow("extra field") << QByteArray(v + "$00");
        QTest::newRow("trailing separator") << QByteArray(v + "$");
        QTest::newRow("trailing newline") << QByteArray(v + "\n");
        QTest::newRow("leading space") << QByteArray(" " + v);
        QTest::newRow("version NV1") << withField(v, 0, "NV1");
        QTest::newRow("version NV3") << withField(v, 0, "NV3");
        QTest::newRow("version lower case") << withField(v, 0, "nv2");
        // The cost fields must be plain decimal within range: the rows refuse a sign, a leading
        // zero, a hex prefix, a trailing space and numbers too large.
        QTest::newRow("opslimit 0") << withField(v, 1, "0");
        QTest::newRow("opslimit 11") << withField(v, 1, "11");
        QTest::newRow("opslimit overflows") << withField(v, 1, "18446744073709551617");
        QTest::newRow("opslimit negative") << withField(v, 1, "-1");
        QTest::newRow("opslimit leading zero") << withField(v, 1, "01");
        QTest::newRow("opslimit plus sign") << withField(v, 1, "+1");
        QTest::newRow("opslimit empty") << withField(v, 1, "");
        QTest::newRow("memlimit 0") << withField(v, 2, "0");
        QTest::newRow("memlimit 2 GiB") << withField(v, 2, "2147483648");
        QTest::newRow("memlimit huge") << withField(v, 2, "99999999999999999999999999");
        QTest::newRow("memlimit hex") << withField(v, 2, "0x800000");
        QTest::newRow("memlimit with space") << withField(v, 2, "8388608 ");
        // The salt, nonce and sealed key must have exactly their lengths. As the upper-case row
        // shows, a salt in upper-case hex is refused.
        QTest::newRow("salt upper case") << withField(v, 3, f[3].toUpper());
        QTest::newRow("salt not hex") << withField(v, 3, "zz" + f[3].mid(2));
        QTest::newRow("salt one byte short") << withField(v, 3, f[3].left(30));
        QTest::newRow("salt one byte long") << withField(v, 3, f[3] + "00");
        QTest::newRow("nonce one byte short") << withField(v, 4, f[4].left(46));
        QTest::newRow("sealed key one byte short") << withField(v, 5, f[5].left(94));
        QTest::newRow("sealed key one byte long") << withField(v, 5, f[5] + "00");
        // Swapped, the salt and nonce each stand at the other's place with the wrong length: 48
        // characters where 32 belong, and 32 where 48 belong.
        QTest::newRow("fields swapped") << QByteArray(f[0] + "$" + f[1] + "$" + f[2] + "$" + f[4] + "$" + f[3] + "$" +
                                                      f[5]);
        QTest::newRow("very long") << QByteArray(v + QByteArray(1 << 20, 'a'));
    }
    void malformedValuesOpenNothing() {
        QFETCH(QByteArray, value);
        QVERIFY(!openVaultKey(value, "hunter2", "Alice").isValid());
    }

    // Every single-character change, anywhere in the value, opens nothing.
    void changedCharacterOpensNothing_data() {
        QTest::addColumn<int>("mask");
        QTest::newRow("lowest bit") << 0x01;
        QTest::newRow("case bit") << 0x20;
        QTest::newRow("high bit") << 0x80;
    }
    void changedCharacterOpensNothing() {
        QFETCH(int, mask);
        // sealed_ is 192 characters: a 14-character header, fields of 32, 48 and 96, and two
        // separators. Each mask therefore tries 192 damaged values.
        for (qsizetype i = 0; i < sealed_.size(); ++i) {
            Text damaged = sealed_;
            // Mask 0x20 changes a hex letter's case or turns '$' into a control character; mask
            // 0x80 moves a character outside ASCII.
            damaged[i] = static_cast<char>(damaged[i] ^ mask);
            if (openVaultKey(damaged, "hunter2", "Alice").isValid())
                QFAIL(qPrintable(QStringLiteral("opened with position %1 changed").arg(i)));
        }
    }
};

QTEST_GUILESS_MAIN(CredentialSealTest)
#include "test_credential_seal.moc"

/*
 * Tests turning 32 hexadecimal digits into a 16-byte TextCipher::Key, and
 * LoadInstallationCipherKeys reading the credential and rich-text keys from the local-machine hive
 * under kCipherKeysPath. Each test writes hive values into a fresh temporary store, loads them,
 * then reads CredentialKey and RichTextKey. The loaded keys are shared state, so cleanup puts the
 * built-in pair back with SetCipherKeys. One test also checks that rich-text blobs are enciphered
 * with whichever rich-text key was loaded.
 */
#include "testrunner.h"

#include "platform/hivestore.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/richtextblob.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using vn::platform::Hive;
using namespace Qt::StringLiterals;

namespace {

const QString kClinicCredentialHex = u"00112233445566778899AABBCCDDEEFF"_s;
const QString kClinicRichTextHex = u"0f1e2d3c4b5a69788796a5b4c3d2e1f0"_s;

// Falls back to a default-constructed Key when the text does not parse; the tests call it only
// with the two well-formed constants, so they never reach the fallback.
TextCipher::Key keyOf(const QString &hex)
{
    return ParseCipherKey(hex).value_or(TextCipher::Key{});
}

void setMachineValue(const QString &name, const QString &value)
{
    QVERIFY(vn::platform::WriteHiveValue(Hive::LocalMachine, kCipherKeysPath, name, value).written);
}

} // namespace

class TstCipherKeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Each test gets its own temporary directory through VN_REGISTRY_DIR, so hive values
        // written by one test are gone by the next.
        qputenv("VN_REGISTRY_DIR", QFile::encodeName(m_dir->path()));
    }
    void cleanup()
    {
        // Restores the built-in keys after each test, so a clinic key loaded here does not leak
        // into a test that expects the built-in pair.
        SetCipherKeys(BuiltInCredentialKey(), BuiltInRichTextKey());
        qunsetenv("VN_REGISTRY_DIR");
        m_dir.reset();
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper case") << kClinicCredentialHex << true;
        QTest::newRow("lower case") << kClinicRichTextHex << true;
        // Leading blanks and a trailing CR LF are trimmed before the 32 digits are read.
        QTest::newRow("blanks around") << u"  00112233445566778899AABBCCDDEEFF\r\n"_s << true;
        QTest::newRow("31 digits") << kClinicCredentialHex.chopped(1) << false;
        QTest::newRow("33 digits") << kClinicCredentialHex + u'0' << false;
        // This row is still 32 characters long, so the inner blank has to be rejected for itself
        // and not for the length.
        QTest::newRow("blank inside") << u"00112233 445566778899AABBCCDDEEF"_s << false;
        QTest::newRow("not hexadecimal") << u"00112233445566778899AABBCCDDEEFG"_s << false;
        // This row is also 32 characters; the "x" is what makes it invalid.
        QTest::newRow("0x prefix") << u"0x112233445566778899AABBCCDDEEFF"_s << false;
        // This row is 32 characters, but the last two are digits of a non-Latin script, which must
        // not count as hexadecimal.
        QTest::newRow("digits of another script")
            << u"00112233445566778899AABBCCDDEE\u0661\u0662"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<TextCipher::Key> key = ParseCipherKey(text);
        QCOMPARE(key.has_value(), valid);
        // Only the rows whose text starts with "0011" have a known byte value; the check shows
        // that each pair of digits becomes one byte, first pair first, e.g. "00" then "11" give
        // 0x00 then 0x11.
        if (valid && text.trimmed().startsWith(u"0011"_s))
            QCOMPARE(*key, (TextCipher::Key{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                            0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    }

    void unconfiguredInstallationKeepsBuiltInKeys()
    {
        QString error;
        // With nothing written under the path, loading succeeds and leaves both built-in keys in
        // place.
        QVERIFY(LoadInstallationCipherKeys(&error));
        QCOMPARE(CredentialKey(), BuiltInCredentialKey());
        QCOMPARE(RichTextKey(), BuiltInRichTextKey());
    }

    void configuredKeysAreUsed()
    {
        setMachineValue(kCredentialKeyValue, kClinicCredentialHex);
        setMachineValue(kRichTextKeyValue, kClinicRichTextHex);
        QString error;
        QVERIFY2(LoadInstallationCipherKeys(&error), qPrintable(error));
        QCOMPARE(CredentialKey(), keyOf(kClinicCredentialHex));
        QCOMPARE(RichTextKey(), keyOf(kClinicRichTextHex));

        // The stored document is enciphered with the clinic's key, as its journal system reads it.
        const QByteArray rtf = "{\\rtf1 Signerad}";
        // The test expects the blob to be the level-9 zlib stream of the RTF, enciphered with the
        // loaded clinic key. Deciphering with the built-in key must give something else, and
        // CopyRichEditFromBlob must still return the original text.
        const QByteArray blob = CopyRichEdittoBlob(rtf, true);
        const QByteArray stream = ZlibCompress(rtf, 9);
        QCOMPARE(TextCipher(keyOf(kClinicRichTextHex)).DecryptString(blob).value_or(""), stream);
        QVERIFY(TextCipher(BuiltInRichTextKey()).DecryptString(blob).value_or("") != stream);
        QCOMPARE(CopyRichEditFromBlob(blob).text, rtf);
    }

    void onlyTheMachineHiveCounts()
    {
        // A user cannot point the kiosk at a key of their own.
        QVERIFY(vn::platform::WriteHiveValue(Hive::CurrentUser, kCipherKeysPath,
                                             kCredentialKeyValue, kClinicCredentialHex)
                    .written);
        setMachineValue(kRichTextKeyValue, kClinicRichTextHex);
        // A null error pointer is accepted. Each key is chosen on its own: the rich-text key comes
        // from the machine hive, while the credential key stays built-in despite the user-hive
        // value.
        QVERIFY(LoadInstallationCipherKeys(nullptr));
        QCOMPARE(CredentialKey(), BuiltInCredentialKey());
        QCOMPARE(RichTextKey(), keyOf(kClinicRichTextHex));
    }

    void malformedKeyIsRefused_data()
    {
        QTest::addColumn<QString>("credential");
        QTest::addColumn<QString>("richText");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("credential key short")
            << kClinicCredentialHex.left(30) << kClinicRichTextHex
            << QStringList{kCredentialKeyValue};
        QTest::newRow("rich-text key empty")
            << kClinicCredentialHex << QString() << QStringList{kRichTextKeyValue};
        // Neither text is 32 hexadecimal digits, so both value names must appear in the error.
        QTest::newRow("both wrong") << u"nyckel"_s << u"-"_s
                                    << QStringList{kCredentialKeyValue, kRichTextKeyValue};
    }
    void malformedKeyIsRefused()
    {
        QFETCH(QString, credential);
        QFETCH(QString, richText);
        QFETCH(QStringList, named);
        setMachineValue(kCredentialKeyValue, credential);
        setMachineValue(kRichTextKeyValue, richText);
        QString error;
        // On failure the error names each bad value and the key path.
        QVERIFY(!LoadInstallationCipherKeys(&error));
        for (const QString &name : named)
            QVERIFY2(error.contains(name), qPrintable(error));
        QVERIFY(error.contains(kCipherKeysPath));
        // Not even the well-formed one of the two is taken up.
        QCOMPARE(CredentialKey(), BuiltInCredentialKey());
        QCOMPARE(RichTextKey(), BuiltInRichTextKey());
    }
};

VN_REGISTER_TEST(TstCipherKeys)
#include "tst_cipherkeys.moc"

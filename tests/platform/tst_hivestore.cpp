/*
 * Tests the file-backed hive store in three ways: several writer processes saving into one folder
 * at once, reads that notice a file changed outside this process, and the text format that
 * HiveFile writes and parses. The store finds its folder through VN_REGISTRY_DIR, which each test
 * sets before use and clears afterwards. The writer is the program VN_HIVE_WRITER names, given a
 * hive, a name prefix and a count.
 */
#include "testrunner.h"

#include "platform/hivefile.h"
#include "platform/hivestore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using vn::platform::Hive;

class TstHiveStore : public QObject
{
    Q_OBJECT

private slots:
    // Four processes each write 40 values under their own prefix, so w0_0 to w3_39 make 160 names;
    // all 160 reading back shows that no writer's save dropped another's values.
    void concurrentWritersLoseNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        constexpr int kWriters = 4;
        constexpr int kValuesEach = 40;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the child processes get the folder here; this process points its own store at it
        // once every writer has finished.
        env.insert(QStringLiteral("VN_REGISTRY_DIR"), dir.path());
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int w = 0; w < kWriters; ++w) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(env);
            // The writers are started without waiting for one another, so their saves overlap.
            process->start(QStringLiteral(VN_HIVE_WRITER),
                           {QStringLiteral("HKCU"), QStringLiteral("w%1_").arg(w),
                            QString::number(kValuesEach)});
            writers.push_back(std::move(process));
        }
        for (auto &process : writers) {
            // Each writer gets up to two minutes, and a crash or a non-zero exit fails the test
            // before any value is read.
            QVERIFY(process->waitForFinished(120000));
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(process->exitCode(), 0);
        }
        qputenv("VN_REGISTRY_DIR", QFile::encodeName(dir.path()));
        for (int w = 0; w < kWriters; ++w) {
            for (int i = 0; i < kValuesEach; ++i) {
                const QString name = QStringLiteral("w%1_%2").arg(w).arg(i);
                // Each value was written equal to its own name, so the name "w2_7" must read back
                // as "w2_7".
                QCOMPARE(vn::platform::ReadHiveValue(Hive::CurrentUser,
                                                     QStringLiteral("SOFTWARE\\Vennic\\Race"), name),
                         name);
            }
        }
        qunsetenv("VN_REGISTRY_DIR");
    }

    // Reads are served from the parsed file until it changes; a change by another program, as
    // a new file or edited in place with the same size, is read at once.
    void readsSeeChangesByOthers_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("replaced") << false;
        QTest::newRow("edited in place") << true;
    }

    void readsSeeChangesByOthers()
    {
        QFETCH(bool, inPlace);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        qputenv("VN_REGISTRY_DIR", QFile::encodeName(dir.path()));
        // The guard clears the variable even when a failed check leaves the test early.
        const auto restore = qScopeGuard([] { qunsetenv("VN_REGISTRY_DIR"); });
        const QString key = QStringLiteral("SOFTWARE\\Vennic\\Cache");
        QVERIFY(vn::platform::WriteHiveValue(Hive::CurrentUser, key, QStringLiteral("Pen"),
                                             QStringLiteral("1"))
                    .written);
        // This read parses the file and keeps it, so the later read returns "2" only if the store
        // notices the outside change.
        QCOMPARE(vn::platform::ReadHiveValue(Hive::CurrentUser, key, QStringLiteral("Pen")), u"1"_qs);

        const QString path = dir.filePath(QStringLiteral("HKCU.reg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // Swapping "1" for "2" keeps the file the same length, so its size cannot reveal the edit.
        text.replace("\"Pen\"=\"1\"", "\"Pen\"=\"2\"");
        if (inPlace) {
            // In place, the file stays the same file; a modification time two seconds later than
            // before is the only outward sign besides the content.
            const QDateTime before = QFileInfo(path).lastModified();
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(text), text.size());
            // An editor's save comes later than the kiosk's own write.
            QVERIFY(file.setFileTime(before.addSecs(2), QFileDevice::FileModificationTime));
            file.close();
        } else {
            // QSaveFile writes a new file and renames it over the old one, so the path ends up
            // naming a different file.
            QSaveFile replacement(path);
            QVERIFY(replacement.open(QIODevice::WriteOnly));
            replacement.write(text);
            QVERIFY(replacement.commit());
        }
        QCOMPARE(vn::platform::ReadHiveValue(Hive::CurrentUser, key, QStringLiteral("Pen")), u"2"_qs);
        // A write after the outside change must build on the file as it is now, not on the copy
        // parsed before.
        QVERIFY(vn::platform::WriteHiveValue(Hive::CurrentUser, key, QStringLiteral("Pen"),
                                             QStringLiteral("3"))
                    .written);
        QCOMPARE(vn::platform::ReadHiveValue(Hive::CurrentUser, key, QStringLiteral("Pen")), u"3"_qs);
    }

    void fileFormatRoundTrip()
    {
        // Keys and value names match without regard to letter case: the third call replaces
        // PenSize with "5", yet the output keeps the spelling from the first call, "ePad" and
        // "PenSize".
        vn::platform::HiveFile hive(QStringLiteral("HKEY_LOCAL_MACHINE"));
        hive.setValue(QStringLiteral("SOFTWARE\\Vennic\\K\\ePad"), QStringLiteral("PenSize"), QStringLiteral("2"));
        // An empty value name is the key's default value, which is written as @.
        hive.setValue(QStringLiteral("SOFTWARE\\Vennic\\K\\ePad"), QString(), QStringLiteral("default"));
        hive.setValue(QStringLiteral("software\\vennic\\k\\EPAD"), QStringLiteral("pensize"), QStringLiteral("5"));
        const QByteArray text = hive.serialize();
        QCOMPARE(text, QByteArray("Windows Registry Editor Version 5.00\n\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vennic\\K\\ePad]\n"
                                  "\"PenSize\"=\"5\"\n"
                                  "@=\"default\"\n"));
        vn::platform::HiveFile reread(QStringLiteral("HKEY_LOCAL_MACHINE"));
        QVERIFY(reread.parse(text));
        QCOMPARE(reread.value(QStringLiteral("SOFTWARE\\Vennic\\K\\ePad"), QString()), u"default"_qs);
        // A section of the other hive is not this hive's.
        vn::platform::HiveFile user(QStringLiteral("HKEY_CURRENT_USER"));
        // Parsing still succeeds; the HKEY_LOCAL_MACHINE section is simply not taken in by a hive
        // named HKEY_CURRENT_USER.
        QVERIFY(user.parse(text));
        QVERIFY(!user.hasKey(QStringLiteral("SOFTWARE\\Vennic\\K\\ePad")));
    }
};

VN_REGISTER_TEST(TstHiveStore)
#include "tst_hivestore.moc"

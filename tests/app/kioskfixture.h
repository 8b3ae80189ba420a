#pragma once

#include "dbtestutil.h"
#include "dialogrecorder.h"
#include "standinspeech.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>

class TBettFysPanel;
class TfrmHalsoDekMain;

// One kiosk workstation for a test: its own settings hives, data-link folder and per-user data
// folder, a scratch journal loaded with the demo data, a data-link file chosen in the settings,
// recorded dialogs and exits, and the search pause shortened.
class KioskFixture
{
public:
    explicit KioskFixture(dbtest::Backend backend = dbtest::Backend::Sqlite);
    ~KioskFixture();
    KioskFixture(const KioskFixture &) = delete;
    KioskFixture &operator=(const KioskFixture &) = delete;

    // Why the journal could not be made (no PostgreSQL server named); empty when ready.
    QString unavailable() const { return m_db.unavailable(); }
    dbtest::ScratchDatabase &db() { return m_db; }

    // A main window as the program creates it.
    std::unique_ptr<TfrmHalsoDekMain> makeWindow();
    // Points the chosen data-link file at another init string.
    void writeDataLink(const QString &initString);

    DialogRecorder dialogs;
    // Exit codes the program asked for.
    QList<int> exitCodes;

private:
    QTemporaryDir m_dir;
    dbtest::ScratchDatabase m_db;
    dbtest::ScopedEnvironmentVariable m_registryDir;
    dbtest::ScopedEnvironmentVariable m_commonFilesDir;
    // The main window's start-up creates the suite folder there.
    dbtest::ScopedEnvironmentVariable m_dataHome;
    // No voice: the read-aloud tests make their own stand-in.
    StandInSpeechScope m_speech{false};
};

// Skips the test when the journal cannot be made.
#define KIOSK_FIXTURE(name, backend)                                                               \
    KioskFixture name(backend);                                                                    \
    if (!name.unavailable().isEmpty())                                                             \
        QSKIP(qPrintable(name.unavailable()));

// The question row of the open questionnaire for this group and question; null when none.
TBettFysPanel *RowOf(const TfrmHalsoDekMain &window, int group, int question);
// A main window at the demo's size, shown and active; null when it never became active.
std::unique_ptr<TfrmHalsoDekMain> ShownWindow(KioskFixture &kiosk);

// Idle time and countdown shortened for one test, as the kiosk's settings cannot go below a
// second.
class ShortIdle
{
public:
    ShortIdle(std::chrono::milliseconds idle, std::chrono::milliseconds countdown);
    ~ShortIdle();
    ShortIdle(const ShortIdle &) = delete;
    ShortIdle &operator=(const ShortIdle &) = delete;
};

// Types the number into the identification page and searches, as the green arrow does.
void Identify(TfrmHalsoDekMain &window, QStringView personnr);

// The capture dialog's drawing area with one stroke in the pen's colour: what a capture function
// gives for a patient who signed.
std::optional<QImage> DrawnSignature();

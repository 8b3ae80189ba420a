/*
 * Builds a test kiosk and puts it back afterwards. The constructor points the settings,
 * common-files and per-user data folders into a temporary directory, loads the demo journal,
 * writes a data-link file and names it in the settings. The destructor resets the hooks and
 * durations that tests change. The free helpers work on a window from that kiosk: they show it,
 * find question rows, identify a patient and give a drawn signature.
 */
#include "kioskfixture.h"

#include "app/startuphooks.h"
#include "app/identification.h"
#include "app/idlereset.h"
#include "app/tfrmhalsodekmain.h"
#include "db/datalinkfile.h"
#include "platform/folders.h"
#include "questionnaire/bettfyspanel.h"
#include "questionnaire/flowpanel.h"
#include "questionnaire/questionnairepage.h"
#include "signature/pensettings.h"
#include "toolkit/settings.h"
#include "widgets/maskededit.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

const QString kDataLinkName = QStringLiteral("Journal.udl");

} // namespace

KioskFixture::KioskFixture(dbtest::Backend backend)
    : m_db(backend), m_registryDir("VN_REGISTRY_DIR", m_dir.filePath(QStringLiteral("registry"))),
      m_commonFilesDir("VN_COMMON_FILES_DIR", m_dir.filePath(QStringLiteral("common"))),
      m_dataHome("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")))
{
    SetExitFunction([this](int code) { exitCodes.append(code); });
    TIdentification::SetSearchPause(0ms);
    // Without a journal the fixture stops here, unconfigured, and KIOSK_FIXTURE then skips the
    // test.
    if (!m_db.unavailable().isEmpty())
        return;
    m_db.loadDemoJournal();
    // The login of the init string is used as it stands, not read from VENNICUSER.
    writeDataLink(m_db.backend() == dbtest::Backend::Sqlite
                      ? m_db.initString()
                      : m_db.initString() + QStringLiteral(";Password=trust"));
    SetInstallationKey(
        InstallationKeyFromFolder(vn::platform::CurrentFolder() + QDir::separator()));
    WriteSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider"),
                 kDataLinkName);
}

// Resets the search pause, idle durations, exit function and update check to their defaults for
// the next test.
KioskFixture::~KioskFixture()
{
    TIdentification::SetSearchPause(TIdentification::kSearchPause);
    TIdleReset::SetDurations({}, TIdleReset::kCountdown);
    SetExitFunction({});
    SetUpdateCheck({});
}

std::unique_ptr<TfrmHalsoDekMain> ShownWindow(KioskFixture &kiosk)
{
    auto window = kiosk.makeWindow();
    window->resize(1366, 768);
    window->show();
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    return window;
}

// The shortened durations hold until destruction, which resets them just as the kiosk's destructor
// does.
ShortIdle::ShortIdle(std::chrono::milliseconds idle, std::chrono::milliseconds countdown)
{
    TIdleReset::SetDurations(idle, countdown);
}

ShortIdle::~ShortIdle()
{
    TIdleReset::SetDurations({}, TIdleReset::kCountdown);
}

std::unique_ptr<TfrmHalsoDekMain> KioskFixture::makeWindow()
{
    return std::make_unique<TfrmHalsoDekMain>(QStringList{QStringLiteral("halsodeklaration")});
}

void KioskFixture::writeDataLink(const QString &initString)
{
    // Lies inside the same "common" folder that VN_COMMON_FILES_DIR names; mkpath creates every
    // missing level.
    const QString folder = m_dir.filePath(QStringLiteral("common/System/Ole DB/Data Links"));
    QDir().mkpath(folder);
    QString error;
    // A file that cannot be written aborts the whole test run, not only this test.
    if (!WriteDataLinkFile(QDir(folder).filePath(kDataLinkName), initString, &error))
        qFatal("cannot write the data-link file: %s", qPrintable(error));
}

TBettFysPanel *RowOf(const TfrmHalsoDekMain &window, int group, int question)
{
    // Searches only the direct children of each container and returns the first row that matches
    // both numbers.
    for (TFlowPanel *container : window.Questionnaire->GroupContainers()) {
        for (auto *row : container->findChildren<TBettFysPanel *>(Qt::FindDirectChildrenOnly)) {
            if (row->GruppLopnr == group && row->ValueLopnr == question)
                return row;
        }
    }
    return nullptr;
}

void Identify(TfrmHalsoDekMain &window, QStringView personnr)
{
    window.oedit5->setText(personnr.toString());
    window.SpeedButton3->click();
}

std::optional<QImage> DrawnSignature()
{
    // Never nullopt: a fixed 575 by 222 white area with one 2-pixel line.
    QImage area(575, 222, QImage::Format_RGB888);
    area.fill(Qt::white);
    QPainter painter(&area);
    painter.setPen(QPen(ReadPenColor(), 2));
    painter.drawLine(100, 150, 300, 60);
    return area;
}

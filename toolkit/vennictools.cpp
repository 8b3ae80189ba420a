/*
 * Manages the toolkit's hidden form and its process-wide state through function-local statics: the
 * form pointer, the start timer's interval, the registered message numbers and the user record.
 * StartToolkit creates the form once, registers the progress application's message names and hands
 * the form's native window to the power notifications. EndToolkit stops those notifications before
 * deleting the form. The form's destructor clears the stored pointer, so frmVennicTools returns
 * nullptr afterwards. SetStartProgressAppTime changes the interval both for forms made later and
 * for the live one.
 */
#include "toolkit/vennictools.h"

#include "platform/power.h"
#include "platform/windowmessages.h"
#include "platform/workstation.h"
#include "toolkit/dialogs.h"
#include "toolkit/powerhandling.h"
#include "widgets/checkedgroupbox.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QTimer>

namespace {

constexpr std::chrono::milliseconds kUpdateProgressAppTime{500};
constexpr int kImageSize = 32;

TfrmVennicTools *&toolkitForm()
{
    static TfrmVennicTools *form = nullptr;
    return form;
}

// Starts at the production two seconds; SetStartProgressAppTime overwrites it, and each new form
// reads it in its constructor.
std::chrono::milliseconds &startProgressAppTime()
{
    static std::chrono::milliseconds time = TfrmVennicTools::kStartProgressAppTime;
    return time;
}

TProgressAppMessages &progressAppMessages()
{
    static TProgressAppMessages messages;
    return messages;
}

// A QTimer does not run until start() is called, so the form's timers stay idle until something
// starts them; the parent owns the timer and deletes it with the form.
QTimer *disabledTimer(QObject *parent, const QString &name, std::chrono::milliseconds interval)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(name);
    timer->setInterval(interval);
    return timer;
}

// Asks the style for its standard icon at 32 x 32 with pixel ratio 1. A null pixmap becomes a
// transparent square, and a pixmap of any other size is stretched to exactly 32 x 32, ignoring
// aspect ratio, so every entry of ImageList1 has the same size.
QPixmap image(QStyle::StandardPixmap standard)
{
    const QIcon icon = QApplication::style()->standardIcon(standard);
    QPixmap pixmap = icon.pixmap(QSize(kImageSize, kImageSize), 1.0);
    if (pixmap.isNull()) {
        pixmap = QPixmap(kImageSize, kImageSize);
        pixmap.fill(Qt::transparent);
    } else if (pixmap.size() != QSize(kImageSize, kImageSize)) {
        pixmap =
            pixmap.scaled(kImageSize, kImageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return pixmap;
}

} // namespace

// Both timers are created in the initializer list with the form as parent; the start timer takes
// whatever interval startProgressAppTime holds at this moment.
TfrmVennicTools::TfrmVennicTools(QWidget *parent)
    : QWidget(parent, Qt::Dialog),
      StartProgressAppTimer(
          disabledTimer(this, QStringLiteral("StartProgressAppTimer"), startProgressAppTime())),
      UpdateProgressAppTimer(
          disabledTimer(this, QStringLiteral("UpdateProgressAppTimer"), kUpdateProgressAppTime)),
      ImageList1{image(QStyle::SP_MessageBoxInformation), image(QStyle::SP_MessageBoxWarning),
                 image(QStyle::SP_MessageBoxCritical)}
{
    setObjectName(QStringLiteral("frmVennicTools"));
    // Only the start timer is one-shot; the update timer repeats while running.
    StartProgressAppTimer->setSingleShot(true);
}

TfrmVennicTools::~TfrmVennicTools()
{
    // From here on the toolkit no longer hands the form out, nor frees it a second time.
    if (toolkitForm() == this)
        toolkitForm() = nullptr;
}

// Stores the interval first so forms created later pick it up, then applies it to the live form's
// timer when a form exists.
void TfrmVennicTools::SetStartProgressAppTime(std::chrono::milliseconds time)
{
    startProgressAppTime() = time;
    if (TfrmVennicTools *form = toolkitForm())
        form->StartProgressAppTimer->setInterval(time);
}

TfrmVennicTools *frmVennicTools()
{
    return toolkitForm();
}

unsigned RegisterMessageName(const QString &name)
{
    return vn::platform::RegisterWindowMessageName(name);
}

const TProgressAppMessages &ProgressAppMessages()
{
    return progressAppMessages();
}

// The check on the stored form makes a second call return before registering the names again or
// starting a second notification listener.
void StartToolkit()
{
    if (toolkitForm())
        return;
    RegisterCheckedGroupBoxStyleHook();
    // Owned by the toolkit for the whole run rather than by a window.
    toolkitForm() = new TfrmVennicTools;

    // The numbers are written into the shared static record; until this point ProgressAppMessages
    // reports 0 for each of them.
    TProgressAppMessages &messages = progressAppMessages();
    messages.VN_SET_ACTIVE_CAPTION = RegisterMessageName(QStringLiteral("VN_SET_ACTIVE_CAPTION"));
    messages.VN_SET_ACTIVE_TEMA = RegisterMessageName(QStringLiteral("VN_SET_ACTIVE_TEMA"));
    messages.VN_SET_ACTIVE_STATUS = RegisterMessageName(QStringLiteral("VN_SET_ACTIVE_STATUS"));
    messages.VN_SET_ACTIVE_HWND = RegisterMessageName(QStringLiteral("VN_SET_ACTIVE_HWND"));
    messages.VN_INACTIVATE_PROGRESSAPP =
        RegisterMessageName(QStringLiteral("VN_INACTIVATE_PROGRESSAPP"));
    messages.VN_HIDENOW_PROGRESSAPP = RegisterMessageName(QStringLiteral("VN_HIDENOW_PROGRESSAPP"));
    messages.VN_ACTIVATE_PROGRESSAPP =
        RegisterMessageName(QStringLiteral("VN_ACTIVATE_PROGRESSAPP"));

    // The broadcast goes to top-level windows, hidden ones included; winId() gives the form
    // its native window without showing it.
    vn::platform::StartPowerNotifications(static_cast<quintptr>(toolkitForm()->winId()),
                                          {HandleSuspend, HandleResume});
}

// Power notifications are stopped while the form whose window was handed to them still exists.
// Deleting the form runs its destructor, which resets the stored pointer, so a later StartToolkit
// creates a fresh form.
void EndToolkit()
{
    vn::platform::StopPowerNotifications();
    if (TfrmVennicTools *form = toolkitForm()) {
        form->StartProgressAppTimer->stop();
        form->UpdateProgressAppTimer->stop();
        delete form;
    }
    // Assigning a default-constructed record resets every field, but the static record itself
    // outlives EndToolkit.
    VennicUser() = TVennicUser();
}

// Created on first use and shared by every caller for the rest of the run.
TVennicUser &VennicUser()
{
    static TVennicUser user;
    return user;
}

QString GetWorkstationName()
{
    const vn::platform::WorkstationName workstation = vn::platform::QueryWorkstationName();
    // The shown message joins the fixed text, two carriage returns and the platform's failure
    // text; the name is still returned afterwards.
    if (!workstation.failure.isEmpty())
        ShowError(QStringLiteral("Det gick inte att hämta datornamnet i fjärrsessionen!") +
                  QStringLiteral("\r\r") + workstation.failure);
    return workstation.name;
}

/*
 * Builds the busy window in code: a fixed-size, always-on-top tool window holding a group box with
 * the status label, a second label and a progress bar, centred on the primary screen. The bar
 * stands still while its range is 0 to 1 and runs as a busy indicator while it is 0 to 0, which is
 * all that StartAnimation and StopAnimation switch between.
 */
#include "progress/tfrmprogress.h"

#include "widgets/prepareform.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr QSize kClientSize(296, 117);

} // namespace

TfrmProgress::TfrmProgress(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("Status"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    setFixedSize(kClientSize);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label1 =
        new QLabel(QStringLiteral("Systemet arbetar. Detta kan ta flera minuter..."), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setFixedHeight(28);
    Label2 = new QLabel(GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    // A busy bar stands for the system's copy animation.
    Animate1 = new QProgressBar(GroupBox1);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setTextVisible(false);
    // Starts idle; StartAnimation sets the busy range once the window is about to show.
    Animate1->setRange(0, 1);

    auto *inner = new QVBoxLayout(GroupBox1);
    inner->setContentsMargins(6, 6, 6, 6);
    inner->addWidget(Label1);
    inner->addWidget(Label2, 1);
    inner->addWidget(Animate1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(3, 3, 3, 3);
    outer->addWidget(GroupBox1);

    PrepareForm(this);
    // Centring uses the window's own rect, so the fixed size must already be set; without a
    // primary screen the window stays where the platform puts it.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmProgress::StartAnimation()
{
    Animate1->setRange(0, 0);
}

void TfrmProgress::StopAnimation()
{
    Animate1->setRange(0, 1);
}

void TfrmProgress::closeEvent(QCloseEvent *event)
{
    // Every close request is refused, so the window stays until CloseProgressWindow deletes it.
    event->ignore();
}

/*
 * Builds a full-screen, frameless, always-on-top window with the question, a large seconds count,
 * an explanation and a continue button. Start arms a deadline, a 200 ms tick that redraws the
 * seconds and a single-shot end timer. The button and the end timer both lead to finish, which
 * acts once per Start: it stops both timers, hides the window and emits Continued or Expired.
 * Close requests from the window system are ignored, so those two paths are the only ways the
 * notice ends.
 */
#include "app/idlenotice.h"

#include "toolkit/dialogs.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

QFont sizedFont(const QFont &base, int pixelSize, bool bold = false)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QLabel *centredLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

} // namespace

TIdleNotice::TIdleNotice(QWidget *window, std::chrono::milliseconds countdown)
    : QWidget(window, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_countdown(countdown), m_tick(new QTimer(this)), m_end(new QTimer(this))
{
    setObjectName(QStringLiteral("frmIdleNotice"));
    setWindowTitle(kQuestionText);
    // Above an open capture or message dialog, and the only window that takes input.
    setWindowModality(Qt::ApplicationModal);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0x22, 0x2b, 0x36));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);

    // Sizes are based on the owning window's font when there is one, so the notice matches the
    // kiosk's typeface.
    const QFont base = window ? window->font() : font();
    Label1 = centredLabel(Translate(kQuestionText), sizedFont(base, 56, true), this);
    CountLabel = centredLabel(QString(), sizedFont(base, 120, true), this);
    Label2 = centredLabel(
        Translate(QStringLiteral("Om ingen trycker på knappen stängs hälsodeklarationen när "
                                 "tiden har gått ut. Svar som inte har sparats tas då bort.")),
        sizedFont(base, 28), this);
    ContinueButton = new QPushButton(Translate(kContinueText), this);
    ContinueButton->setObjectName(QStringLiteral("ContinueButton"));
    ContinueButton->setFont(sizedFont(base, 40, true));
    ContinueButton->setMinimumSize(520, 150);
    ContinueButton->setDefault(true);
    connect(ContinueButton, &QPushButton::clicked, this, [this] { finish(true); });
    // A screen reader announces the notice with what happens when nobody answers.
    setAccessibleName(kQuestionText);
    setAccessibleDescription(Label2->text());
    ContinueButton->setAccessibleDescription(QStringLiteral("Tillbaka till hälsodeklarationen"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(24);
    layout->addStretch(1);
    layout->addWidget(Label1);
    layout->addWidget(CountLabel);
    layout->addWidget(Label2);
    layout->addWidget(ContinueButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // A tick five times a second keeps the shown count within 200 ms of the true seconds boundary.
    m_tick->setInterval(200ms);
    connect(m_tick, &QTimer::timeout, this, &TIdleNotice::showSecondsLeft);
    m_end->setSingleShot(true);
    // The end timer, not the tick, decides expiry, so a missed tick cannot delay the close.
    connect(m_end, &QTimer::timeout, this, [this] { finish(false); });

    QScreen *screen =
        window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(screen->geometry());
}

void TIdleNotice::Start()
{
    // The deadline is set before the first redraw, so a 30000 ms countdown first shows "30
    // sekunder".
    m_deadline = QDeadlineTimer(m_countdown);
    showSecondsLeft();
    show();
    raise();
    activateWindow();
    ContinueButton->setFocus();
    // Set before the timers start, so finish from either timer is accepted.
    m_counting = true;
    m_tick->start();
    m_end->start(m_countdown);
}

void TIdleNotice::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

int TIdleNotice::SecondsLeft() const
{
    const qint64 left = m_deadline.remainingTime();
    // Rounds up: 29001 ms left gives (29001 + 999) / 1000 = 30, and 1 ms gives 1, so 0 shows only
    // once the deadline has passed.
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

void TIdleNotice::showSecondsLeft()
{
    const int seconds = SecondsLeft();
    // Exactly one second takes the singular text; every other count, 0 included, takes the plural.
    CountLabel->setText(seconds == 1 ? Translate(QStringLiteral("1 sekund"))
                                     : Translate(QStringLiteral("%1 sekunder")).arg(seconds));
}

void TIdleNotice::finish(bool continued)
{
    // A click and the end timer's timeout arriving close together give only one signal, because
    // the first call clears m_counting.
    if (!m_counting)
        return;
    m_counting = false;
    m_tick->stop();
    m_end->stop();
    // The notice only hides here; whoever receives the signal decides whether it is deleted.
    hide();
    if (continued)
        Q_EMIT Continued();
    else
        Q_EMIT Expired();
}

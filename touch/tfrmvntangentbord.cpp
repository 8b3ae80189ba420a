/*
 * Implements the on-screen keyboard window and the requests that drive it. RequestShowKeyboard and
 * RequestHideKeyboard send a setting-change broadcast with the keyboard's flag and section, and
 * the handler registered by the newest keyboard passes it to ApplicationEvents1SettingChange.
 * showRequest picks a layout from the control's kind and lets the before-show hook veto or change
 * it. It then sizes and places the window at the top or bottom of the screen, or inside a host it
 * is docked in. Keys that reach the hidden edit are forwarded to the last control served.
 */
#include "touch/tfrmvntangentbord.h"

#include "platform/settingchange.h"
#include "toolkit/vennictools.h"
#include "touch/touchkeyboard.h"
#include "widgets/maskededit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

namespace {

constexpr int kImageSize = 32;
const QString kHiddenEditName = QStringLiteral("EditSomInteSkava");

// The keyboard whose hook receives the requests: the last one created.
QPointer<TfrmVNTangentbord> &requestReceiver()
{
    // A QPointer, so it empties itself when that keyboard is destroyed, and Shown and the
    // broadcast handler never reach a deleted window.
    static QPointer<TfrmVNTangentbord> receiver;
    return receiver;
}

QPixmap closePicture()
{
    // A 32-pixel transparent square with a grey cross from (8, 8) to (24, 24).
    QPixmap picture(kImageSize, kImageSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(64, 64, 64), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 8), QPointF(24, 24));
    painter.drawLine(QPointF(24, 8), QPointF(8, 24));
    return picture;
}

// The combo edit an edit belongs to: a QComboBox, or a control with a ButtonVisible property.
const QWidget *comboOf(const QWidget *control)
{
    // Looks at the control and at most its direct parent, e.g. the line edit inside a QComboBox
    // finds the combo; a control that is itself a window stops after itself.
    for (const QWidget *w = control; w; w = w->parentWidget()) {
        if (qobject_cast<const QComboBox *>(w) || w->property("ButtonVisible").isValid())
            return w;
        if (w != control || w->isWindow())
            break;
    }
    return nullptr;
}

const QAbstractSpinBox *spinOf(const QWidget *control)
{
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(control))
        return spin;
    // A spin box's inner edit is its child, so the parent is checked as well.
    return control ? qobject_cast<const QAbstractSpinBox *>(control->parentWidget()) : nullptr;
}

const QLineEdit *lineOf(const QWidget *control)
{
    if (auto *line = qobject_cast<const QLineEdit *>(control))
        return line;
    // Null for a combo without an editable line, and for any control not listed here.
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->lineEdit();
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(control))
        return spin->findChild<QLineEdit *>();
    return nullptr;
}

QString pictureMaskOf(const QWidget *control)
{
    const QLineEdit *line = lineOf(control);
    // The control is asked before its line edit, and at each one a PictureMask property wins over
    // a MaskedEditBehaviour child; with neither, the mask is empty.
    for (const QObject *holder :
         {static_cast<const QObject *>(control), static_cast<const QObject *>(line)}) {
        if (!holder)
            continue;
        const QVariant own = holder->property("PictureMask");
        if (own.isValid())
            return own.toString();
        if (auto *mask =
                holder->findChild<MaskedEditBehaviour *>(QString(), Qt::FindDirectChildrenOnly))
            return mask->PictureMask();
    }
    return QString();
}

void moveCaretToEnd(QWidget *control)
{
    // QPlainTextEdit is not a QTextEdit, so both are tested; other controls go through lineOf,
    // which also reaches a combo's or spin box's edit.
    if (auto *plain = qobject_cast<QPlainTextEdit *>(control))
        plain->moveCursor(QTextCursor::End);
    else if (auto *rich = qobject_cast<QTextEdit *>(control))
        rich->moveCursor(QTextCursor::End);
    else if (auto *line = const_cast<QLineEdit *>(lineOf(control)))
        line->end(false);
}

} // namespace

bool TfrmVNTangentbord::TakesKeyboardInput(const QWidget *control)
{
    if (!control)
        return false;
    // Combos never get the keyboard, nor does a control whose ButtonVisible is true; otherwise
    // only a text, spin or line control that is not read-only does.
    if (const QWidget *combo = comboOf(control)) {
        if (qobject_cast<const QComboBox *>(combo))
            return false; // its drop-down button is always there
        if (combo->property("ButtonVisible").toBool())
            return false;
    }
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(control))
        return !plain->isReadOnly();
    if (auto *rich = qobject_cast<const QTextEdit *>(control))
        return !rich->isReadOnly();
    if (const QAbstractSpinBox *spin = spinOf(control))
        return !spin->isReadOnly();
    if (auto *line = qobject_cast<const QLineEdit *>(control))
        return !line->isReadOnly();
    return false;
}

bool TfrmVNTangentbord::Shown()
{
    return requestReceiver() && requestReceiver()->isVisible();
}

QString TfrmVNTangentbord::LayoutFor(const QWidget *control)
{
    // Spin boxes, masks that contain # but no &, and integer validators get the number pad: a mask
    // of ###-#### gives kNumPad, one of &&## gives kStandard.
    if (spinOf(control))
        return TTouchKeyboard::kNumPad;
    const QString mask = pictureMaskOf(control);
    if (mask.contains(QLatin1Char('#')) && !mask.contains(QLatin1Char('&')))
        return TTouchKeyboard::kNumPad;
    if (const QLineEdit *line = lineOf(control);
        line && qobject_cast<const QIntValidator *>(line->validator()))
        return TTouchKeyboard::kNumPad;
    return TTouchKeyboard::kStandard;
}

int TfrmVNTangentbord::ClientHeightFor(const QSize &screen, int desktopHeight,
                                       const QString &layout)
{
    // Portrait screens (width not above height) give non-numpad layouts a quarter of the desktop
    // height, and every other case gets height / 2.5. A 1080-pixel landscape desktop gives 432; a
    // 1920-pixel portrait one gives 480 for the standard layout and 768 for the number pad.
    double divisor = 2.5;
    if (screen.width() <= screen.height() && layout != TTouchKeyboard::kNumPad)
        divisor = 4;
    return int(std::lround(desktopHeight / divisor));
}

TfrmVNTangentbord::TfrmVNTangentbord(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmVNTangentbord"));
    // WindowDoesNotAcceptFocus keeps the edit being typed into focused while keys are tapped; Tool
    // and stays-on-top keep the window above the program.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    QFont design(QStringLiteral("Tahoma"));
    design.setPointSize(8);
    setFont(design);
    resize(kDesignSize);

    // Behind the keys: catches what is typed while the window itself has the focus.
    EditSomInteSkava = new QLineEdit(this);
    EditSomInteSkava->setObjectName(kHiddenEditName);
    // A 1-pixel edit just under the panel and lowered below the keys, so it is never seen but can
    // still receive keystrokes.
    EditSomInteSkava->setGeometry(0, kPanelHeight, 1, 1);
    EditSomInteSkava->installEventFilter(this);
    EditSomInteSkava->setAccessibleName(QStringLiteral("Tangentbordets inmatning"));

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kPanelHeight);
    Panel1->installEventFilter(this);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(closePicture());
    // The cross is drawn small; the finger taps the whole square around it.
    Image1->setFixedSize(kPanelHeight, kPanelHeight);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setAttribute(Qt::WA_TranslucentBackground);
    Image1->installEventFilter(this);
    Image1->setAccessibleName(QStringLiteral("Stäng tangentbordet"));

    TouchKeyboard1 = new TTouchKeyboard(this);
    TouchKeyboard1->SetGradientStart(Qt::gray);
    TouchKeyboard1->SetGradientEnd(QColor(192, 192, 192));
    TouchKeyboard1->SetLayout(TTouchKeyboard::kStandard);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(TouchKeyboard1, 1);
    EditSomInteSkava->lower();

    // The newest keyboard takes over the requests. The handler looks the receiver up on every
    // call, so a broadcast after that keyboard is destroyed does nothing; without the tools window
    // the handler is registered with window 0.
    requestReceiver() = this;
    const quintptr window = frmVennicTools() ? static_cast<quintptr>(frmVennicTools()->winId()) : 0;
    vn::platform::SetSettingChangeHandler(
        window, [](QObject *sender, quintptr flag, const QString &section) {
            if (requestReceiver())
                requestReceiver()->ApplicationEvents1SettingChange(sender, flag, section);
        });
}

TfrmVNTangentbord::~TfrmVNTangentbord()
{
    // Only the current receiver unregisters the handler, so destroying an older keyboard leaves
    // the newest one's registration in place.
    if (requestReceiver() == this) {
        requestReceiver() = nullptr;
        vn::platform::SetSettingChangeHandler(0, {});
    }
}

void TfrmVNTangentbord::ApplicationEvents1SettingChange(QObject *Sender, quintptr Flag,
                                                        const QString &Section)
{
    // Broadcasts sent by its own hidden edit are ignored. Flag and section must both match, and a
    // show request needs a widget as its sender, since that widget is the control to serve.
    if (Sender && Sender->objectName() == kHiddenEditName)
        return;
    if (Flag == kShowKeyboardFlag && Section == kShowKeyboardSection) {
        if (Sender && Sender->isWidgetType())
            showRequest(static_cast<QWidget *>(Sender));
    } else if (Flag == kHideKeyboardFlag && Section == kHideKeyboardSection) {
        hideRequest();
    }
}

void TfrmVNTangentbord::showRequest(QWidget *control)
{
    if (!TakesKeyboardInput(control))
        return;
    QString layout = LayoutFor(control);
    // The hook may change the layout or veto the show; the guard catches the control being deleted
    // inside it.
    if (FBeforeShowKeyboardEvent) {
        bool allowShow = true;
        const QPointer<QWidget> guard(control);
        FBeforeShowKeyboardEvent(control, allowShow, this, layout);
        if (!allowShow || !guard)
            return;
    }
    TouchKeyboard1->SetLayout(layout);
    // Keys arriving at the hidden edit go to this control from now on, and it is also the
    // keyboard's fallback target.
    FLastActivatedControl = control;
    TouchKeyboard1->SetFallbackTarget(control);
    showWindow(control);
    if (FOnShowKeyboardEvent)
        FOnShowKeyboardEvent(control, this);
    // If the show hook emptied FLastActivatedControl, focus and caret are left as they are;
    // otherwise the control gets the focus back with the caret at the end.
    if (!FLastActivatedControl)
        return;
    control->setFocus(Qt::OtherFocusReason);
    moveCaretToEnd(control);
}

void TfrmVNTangentbord::showWindow(QWidget *control)
{
    // Shown first, then resized: only the height changes, computed from the primary screen's shape
    // and the virtual desktop's height.
    show();
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen) {
        const int height =
            ClientHeightFor(screen->geometry().size(), screen->virtualGeometry().height(),
                            TouchKeyboard1->Layout());
        resize(width(), height);
    }
    place();
    if (!HostDockSite()) {
        const QRect served(control->mapToGlobal(QPoint(0, 0)), control->size());
        const QRect own(mapToGlobal(QPoint(0, 0)), size());
        // If the floating keyboard would cover the control, it moves to the opposite edge once; it
        // is not checked again after that move.
        if (served.intersects(own)) {
            SetAlign(m_align == Qt::AlignBottom ? Qt::AlignTop : Qt::AlignBottom);
            place();
        }
        // A modal dialog blocks every window that is not its own: the keyboard serving it
        // must count as one of its windows.
        if (QWidget *owner = control->window(); owner != this && windowHandle())
            windowHandle()->setTransientParent(owner->windowHandle());
    }
    raise();
    TouchKeyboard1->update();
}

void TfrmVNTangentbord::hideRequest()
{
    // The close cross and Escape call hide() without running this hook.
    hide();
    if (FAfterShowKeyboardEvent)
        FAfterShowKeyboardEvent(this);
}

void TfrmVNTangentbord::SetAlign(Qt::Alignment align)
{
    // Anything but exactly AlignTop, including combined flags, becomes AlignBottom.
    m_align = align == Qt::AlignTop ? Qt::AlignTop : Qt::AlignBottom;
}

void TfrmVNTangentbord::place()
{
    if (QWidget *host = HostDockSite()) {
        // Docked: full width along the bottom of the host.
        setGeometry(0, host->height() - height(), host->width(), height());
        return;
    }
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // QRect::bottom() is the last row, hence the +1: an area from 0 to 1039 with a 416-pixel
    // keyboard gives top 624.
    const int top = m_align == Qt::AlignTop ? area.top() : area.bottom() + 1 - height();
    setGeometry(area.left(), top, area.width(), height());
}

void TfrmVNTangentbord::ManualDock(QWidget *host, const QRect &rect)
{
    if (!host)
        return;
    // setParent hides a visible widget, so the keyboard is shown again if it was visible; the
    // host's resizes now reach eventFilter, which re-places it.
    const bool wasVisible = isVisible();
    if (QWidget *old = HostDockSite())
        old->removeEventFilter(this);
    if (parentWidget() != host)
        setParent(host, Qt::Widget);
    host->installEventFilter(this);
    setGeometry(rect);
    if (wasVisible)
        show();
    raise();
}

void TfrmVNTangentbord::ManualFloat(const QRect &screenRect)
{
    const bool wasVisible = isVisible();
    // Only a docked keyboard is made a top-level window again, with the constructor's flags.
    if (QWidget *old = HostDockSite()) {
        old->removeEventFilter(this);
        setParent(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus);
    }
    setGeometry(screenRect);
    if (wasVisible)
        show();
}

QWidget *TfrmVNTangentbord::HostDockSite() const
{
    // A docked keyboard is a child widget, not a window, and its parent is the host.
    return isWindow() ? nullptr : parentWidget();
}

void TfrmVNTangentbord::centreImage()
{
    Image1->move(Panel1->width() / 2 - Image1->width() / 2, 0);
}

bool TfrmVNTangentbord::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel1 && event->type() == QEvent::Resize) {
        centreImage();
    } else if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        // The release is consumed wherever it lands; only one inside the cross's square closes the
        // keyboard.
        if (Image1->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
            hide();
        return true;
    } else if (watched == EditSomInteSkava && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            hide();
            return true;
        }
        // Without a served control, the key goes on to the hidden edit as usual. Otherwise a copy
        // of the press is sent to that control and the hidden edit is emptied. Focus then returns
        // to the control if it still exists after the send.
        if (QWidget *target = FLastActivatedControl) {
            QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
            QCoreApplication::sendEvent(target, &forwarded);
            // setText keeps no undo history of what passed through.
            EditSomInteSkava->setText(QString());
            if (FLastActivatedControl) {
                FLastActivatedControl->activateWindow();
                FLastActivatedControl->setFocus(Qt::OtherFocusReason);
            }
            return true;
        }
    } else if (watched == HostDockSite() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmVNTangentbord::keyPressEvent(QKeyEvent *event)
{
    // Escape on the keyboard window itself also hides it.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RequestShowKeyboard(QWidget *edit)
{
    // The edit travels as the broadcast's sender, which is how the keyboard learns which control
    // to serve.
    vn::platform::BroadcastSettingChange(edit, TfrmVNTangentbord::kShowKeyboardFlag,
                                         TfrmVNTangentbord::kShowKeyboardSection);
}

void RequestHideKeyboard(QObject *sender)
{
    vn::platform::BroadcastSettingChange(sender, TfrmVNTangentbord::kHideKeyboardFlag,
                                         TfrmVNTangentbord::kHideKeyboardSection);
}

#pragma once

#include "widgets/fingertarget.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class TTouchKeyboard;

// The on-screen keyboard window: borderless and on top, it shows on request for an edit with the
// full or the numeric layout, sizes itself to a share of the screen's height and keeps clear of
// the edit it serves. Its host decides through three events whether it shows and where it docks.
class TfrmVNTangentbord final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmVNTangentbord)

public:
    // The requests, carried by the setting-change notification as flag and section.
    static constexpr quintptr kShowKeyboardFlag = 1000000000;
    static constexpr quintptr kHideKeyboardFlag = 1000000001;
    static inline const QString kShowKeyboardSection = QStringLiteral("VN_SHOWKEYBOARD");
    static inline const QString kHideKeyboardSection = QStringLiteral("VN_HIDEKEYBOARD");
    static constexpr QSize kDesignSize{1091, 294};
    // The strip above the keys, as high as its close picture is tapped: a fingertip.
    static constexpr int kPanelHeight = kFingerTarget;

    using TOnShowKeyboardEvent =
        std::function<void(QObject *Sender, TfrmVNTangentbord *frmKeyboard)>;
    // May veto the showing (AllowShow) or change the layout name (tgbstyle).
    using TBeforeShowKeyboardEvent = std::function<void(
        QObject *Sender, bool &AllowShow, TfrmVNTangentbord *frmKeyboard, QString &tgbstyle)>;
    // Raised after the window was hidden on a hide request.
    using TAfterShowKeyboardEvent = std::function<void(QObject *Sender)>;

    // Whether `control` gets the keyboard at all: a text edit (line and text edits, editable
    // combo boxes, spin boxes) that is not read-only and is not a combo edit showing its
    // drop-down button. A combo edit is a QComboBox, or an edit whose parent has the property
    // "ButtonVisible" (the answer box).
    static bool TakesKeyboardInput(const QWidget *control);
    // Whether the keyboard that takes the show and hide requests is on screen.
    static bool Shown();
    // "NumPad" for a mask with "#" and without "&", an edit taking integers and a spin box;
    // "Standard" otherwise.
    static QString LayoutFor(const QWidget *control);
    // The window's client height on a screen of this size, for a desktop this high.
    static int ClientHeightFor(const QSize &screen, int desktopHeight, const QString &layout);

    explicit TfrmVNTangentbord(QWidget *parent = nullptr);
    ~TfrmVNTangentbord() override;

    QWidget *Panel1;
    QLabel *Image1;
    TTouchKeyboard *TouchKeyboard1;
    QLineEdit *EditSomInteSkava;

    QPointer<QWidget> FLastActivatedControl;
    TOnShowKeyboardEvent FOnShowKeyboardEvent;
    TBeforeShowKeyboardEvent FBeforeShowKeyboardEvent;
    TAfterShowKeyboardEvent FAfterShowKeyboardEvent;

    // The hook on the setting-change notification, through which the requests arrive.
    void ApplicationEvents1SettingChange(QObject *Sender, quintptr Flag, const QString &Section);

    // Qt::AlignBottom or Qt::AlignTop: the edge of the screen the floating window keeps to.
    Qt::Alignment Align() const { return m_align; }
    void SetAlign(Qt::Alignment align);

    // Docks the window into `host` at `rect` (host coordinates); it then keeps to the host's
    // bottom edge and width.
    void ManualDock(QWidget *host, const QRect &rect);
    // Makes the window a window of its own at `screenRect`.
    void ManualFloat(const QRect &screenRect);
    // The window it is docked in, nullptr while floating.
    QWidget *HostDockSite() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showRequest(QWidget *control);
    void hideRequest();
    void showWindow(QWidget *control);
    void place();
    void centreImage();

    Qt::Alignment m_align = Qt::AlignBottom;
};

// Asks for the keyboard for `edit`, or for it to hide, through the setting-change notification.
void RequestShowKeyboard(QWidget *edit);
void RequestHideKeyboard(QObject *sender);

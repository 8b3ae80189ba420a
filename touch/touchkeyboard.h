#pragma once

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class QStackedLayout;
class QToolButton;

// The keys of the on-screen keyboard, in two layouts. A tapped key reaches the widget that has
// the keyboard focus as a key press and release, so that every edit applies its own rules (a
// picture mask, a length limit, Return) exactly as for a hardware key.
class TTouchKeyboard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTouchKeyboard)

public:
    // Swedish letters with å, ä and ö, digits, the punctuation of free-text answers, shift,
    // backspace, space and Return.
    static inline const QString kStandard = QStringLiteral("Standard");
    // Digits, dash, backspace and Return.
    static inline const QString kNumPad = QStringLiteral("NumPad");
    // The Arabic letters in their usual keyboard order, with the standard layout's digits and
    // keys; "Standard" gives it while the patient reads the kiosk in Arabic.
    static inline const QString kArabic = QStringLiteral("Arabic");
    // Names of the keys without a character of their own, for Key().
    static inline const QString kShiftKey = QStringLiteral("Shift");
    static inline const QString kBackspaceKey = QStringLiteral("Backspace");
    static inline const QString kReturnKey = QStringLiteral("Return");
    static inline const QString kSpaceKey = QStringLiteral("Space");

    explicit TTouchKeyboard(QWidget *parent = nullptr);
    ~TTouchKeyboard() override;

    QString Layout() const { return m_layout; }
    // A name other than the layouts' gives "Standard" (or "Arabic", see above).
    void SetLayout(const QString &name);

    // The key faces are shaded from GradientStart at the top to GradientEnd at the bottom.
    QColor GradientStart() const { return m_gradientStart; }
    void SetGradientStart(const QColor &colour);
    QColor GradientEnd() const { return m_gradientEnd; }
    void SetGradientEnd(const QColor &colour);

    // The next letter is a capital.
    bool Shifted() const { return m_shifted; }

    // The key of the current layout that types `character` (a lower-case letter for letters), or
    // one of the named keys above; nullptr when the layout has none.
    QToolButton *Key(const QString &name) const;

    // Where keystrokes go while no widget has the keyboard focus.
    void SetFallbackTarget(QWidget *target) { m_fallback = target; }

    struct KeyDef;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildPage(const QList<QList<KeyDef>> &rows, QHash<QString, QToolButton *> &keys);
    void tap(const KeyDef &key);
    void setShifted(bool shifted);
    void updateLook();

    QStackedLayout *m_pages;
    QWidget *m_standardPage;
    QWidget *m_numPadPage;
    QWidget *m_arabicPage;
    QHash<QString, QToolButton *> m_standardKeys;
    QHash<QString, QToolButton *> m_numPadKeys;
    QHash<QString, QToolButton *> m_arabicKeys;
    QString m_layout = kStandard;
    QColor m_gradientStart{Qt::gray};
    QColor m_gradientEnd{192, 192, 192}; // silver
    bool m_shifted = false;
    QPointer<QWidget> m_fallback;
};

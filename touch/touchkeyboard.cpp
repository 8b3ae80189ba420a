/*
 * Builds three pages of keys (standard, numeric and Arabic) from row definitions and stacks them
 * so that only the current layout shows. Each page keeps a hash from key name to button, which
 * Key() and the shift logic read. A tap becomes a key press and release sent to the focused
 * widget, or to the fallback target when nothing has focus. Shift state changes the letter faces
 * on the standard page only, and resizing scales every page's faces to the key height.
 */
#include "touch/touchkeyboard.h"

#include "toolkit/dialogs.h"
#include "toolkit/kiosklanguage.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QStackedLayout>
#include <QToolButton>
#include <algorithm>

namespace {

// Used both as the margin around the pages and as the gap between keys, so resizeEvent subtracts
// it in both places when it works out a key's height.
constexpr int kKeySpacing = 4;
// Faces take this share of a key's height.
constexpr double kFaceShare = 0.4;
// A floor on the face size, so a short keyboard still shows legible faces.
constexpr int kSmallestFacePixels = 12;

} // namespace

// One key's definition; `name` is both the hash key for Key() and the suffix of the button's
// object name.
struct TTouchKeyboard::KeyDef
{
    QString name; // the character it types, or the name of a key without one
    QString face; // what the key shows
    int key;      // Qt::Key
    QString text; // the text of the key event
    int span = 1; // columns the key takes
    bool letter = false;
};

namespace {

using KeyDef = TTouchKeyboard::KeyDef;

// A plain character key: name, face and typed text are all the character, with span 1 and no shift
// handling.
KeyDef character(QChar c, int key)
{
    return {QString(c), QString(c), key, QString(c)};
}

KeyDef letter(QChar c, int key)
{
    KeyDef def = character(c, key);
    def.letter = true;
    return def;
}

// Key codes come from the offset from 'a', so 'c' gives Qt::Key_A + 2 = Qt::Key_C; å, ä and ö lie
// outside that run, so their codes are replaced below.
QList<KeyDef> letters(const QString &row)
{
    QList<KeyDef> keys;
    for (const QChar c : row) {
        int key = Qt::Key_A + (c.unicode() - u'a');
        if (c == u'å')
            key = Qt::Key_Aring;
        else if (c == u'ä')
            key = Qt::Key_Adiaeresis;
        else if (c == u'ö')
            key = Qt::Key_Odiaeresis;
        keys.append(letter(c, key));
    }
    return keys;
}

// The same offset rule for digits: '7' gives Qt::Key_0 + 7 = Qt::Key_7.
QList<KeyDef> digits(const QString &row)
{
    QList<KeyDef> keys;
    for (const QChar c : row)
        keys.append(character(c, Qt::Key_0 + (c.unicode() - u'0')));
    return keys;
}

// Empty text, so a receiving edit acts on the key code alone.
KeyDef backspace(int span)
{
    return {TTouchKeyboard::kBackspaceKey, QStringLiteral("⌫"), Qt::Key_Backspace, QString(), span};
}

// The face is translated here and translated again by SetLayout when the language changes.
KeyDef returnKey(int span)
{
    return {TTouchKeyboard::kReturnKey, Translate(QStringLiteral("Retur")), Qt::Key_Return,
            QStringLiteral("\r"), span};
}

// Every row adds up to 12 columns, for example row 4 is shift 1 + seven letters + four punctuation
// keys, and the space bar spans 10 between the parentheses.
QList<QList<KeyDef>> standardRows()
{
    QList<KeyDef> row1 = digits(QStringLiteral("1234567890"));
    row1.append(character(u'-', Qt::Key_Minus));
    row1.append(backspace(1));
    QList<KeyDef> row2 = letters(QStringLiteral("qwertyuiopå"));
    row2.append(character(u'?', Qt::Key_Question));
    QList<KeyDef> row3 = letters(QStringLiteral("asdfghjklöä"));
    row3.append(returnKey(1));
    QList<KeyDef> row4{{TTouchKeyboard::kShiftKey, QStringLiteral("⇧"), Qt::Key_Shift, QString()}};
    row4.append(letters(QStringLiteral("zxcvbnm")));
    row4.append(character(u',', Qt::Key_Comma));
    row4.append(character(u'.', Qt::Key_Period));
    row4.append(character(u':', Qt::Key_Colon));
    row4.append(character(u'/', Qt::Key_Slash));
    QList<KeyDef> row5{
        character(u'(', Qt::Key_ParenLeft),
        {TTouchKeyboard::kSpaceKey, QString(), Qt::Key_Space, QStringLiteral(" "), 10},
        character(u')', Qt::Key_ParenRight)};
    return {row1, row2, row3, row4, row5};
}

// Arabic letters have neither capitals nor Qt key codes of their own: the text carries them.
QList<KeyDef> arabicLetters(const QString &row)
{
    QList<KeyDef> keys;
    for (const QChar c : row)
        keys.append(character(c, Qt::Key_unknown));
    return keys;
}

// No shift key here, so setShifted never touches this page; the grid width comes from its widest
// row.
QList<QList<KeyDef>> arabicRows()
{
    QList<KeyDef> row1 = digits(QStringLiteral("1234567890"));
    row1.append(character(u'-', Qt::Key_Minus));
    row1.append(backspace(1));
    QList<KeyDef> row2 = arabicLetters(QStringLiteral("ضصثقفغعهخحجد"));
    QList<KeyDef> row3 = arabicLetters(QStringLiteral("شسيبلاتنمكط"));
    row3.append(returnKey(1));
    QList<KeyDef> row4 = arabicLetters(QStringLiteral("ئءؤرىةوزظذ"));
    row4.append(character(u'،', Qt::Key_unknown));
    row4.append(character(u'.', Qt::Key_Period));
    row4.append(character(u'؟', Qt::Key_unknown));
    QList<KeyDef> row5{
        character(u'(', Qt::Key_ParenLeft),
        {TTouchKeyboard::kSpaceKey, QString(), Qt::Key_Space, QStringLiteral(" "), 10},
        character(u')', Qt::Key_ParenRight)};
    return {row1, row2, row3, row4, row5};
}

// Four columns wide, so the single 0 key spans all 4 in the last row.
QList<QList<KeyDef>> numPadRows()
{
    QList<KeyDef> row1 = digits(QStringLiteral("789"));
    row1.append(backspace(1));
    QList<KeyDef> row2 = digits(QStringLiteral("456"));
    row2.append(character(u'-', Qt::Key_Minus));
    QList<KeyDef> row3 = digits(QStringLiteral("123"));
    row3.append(returnKey(1));
    QList<KeyDef> row4 = digits(QStringLiteral("0"));
    row4.first().span = 4;
    return {row1, row2, row3, row4};
}

} // namespace

// The order of addWidget fixes each page's index in the stack; all three pages exist before
// SetLayout chooses one.
TTouchKeyboard::TTouchKeyboard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TouchKeyboard1"));
    setFocusPolicy(Qt::NoFocus);
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(kKeySpacing, kKeySpacing, kKeySpacing, kKeySpacing);
    m_standardPage = buildPage(standardRows(), m_standardKeys);
    m_numPadPage = buildPage(numPadRows(), m_numPadKeys);
    m_arabicPage = buildPage(arabicRows(), m_arabicKeys);
    m_pages->addWidget(m_standardPage);
    m_pages->addWidget(m_numPadPage);
    m_pages->addWidget(m_arabicPage);
    updateLook();
}

TTouchKeyboard::~TTouchKeyboard() = default;

// The first pass finds the widest row in columns so that equal stretch can be given to every
// column; a key with span 2 then gets twice a single key's width.
QWidget *TTouchKeyboard::buildPage(const QList<QList<KeyDef>> &rows,
                                   QHash<QString, QToolButton *> &keys)
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kKeySpacing);
    int columns = 0;
    for (const QList<KeyDef> &row : rows) {
        int width = 0;
        for (const KeyDef &def : row)
            width += def.span;
        columns = std::max(columns, width);
    }
    for (int r = 0; r < rows.size(); ++r) {
        int column = 0;
        for (const KeyDef &def : rows.at(r)) {
            auto *key = new QToolButton(page);
            key->setObjectName(QStringLiteral("key_") + def.name);
            key->setText(def.face);
            // A screen reader reads a character key's face; the others by what they do.
            if (def.key == Qt::Key_Backspace)
                key->setAccessibleName(QStringLiteral("Radera"));
            else if (def.key == Qt::Key_Shift)
                key->setAccessibleName(QStringLiteral("Skift"));
            else if (def.key == Qt::Key_Space)
                key->setAccessibleName(QStringLiteral("Mellanslag"));
            else if (def.key == Qt::Key_Return)
                key->setAccessibleName(QStringLiteral("Retur"));
            key->setFocusPolicy(Qt::NoFocus);
            key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            // Shift is the only checkable key and reacts to toggled; the other keys capture `def`
            // by value, so the copy outlives this loop.
            if (def.key == Qt::Key_Shift) {
                key->setCheckable(true);
                connect(key, &QToolButton::toggled, this, [this](bool on) { setShifted(on); });
            } else {
                connect(key, &QToolButton::clicked, this, [this, def] { tap(def); });
            }
            grid->addWidget(key, r, column, 1, def.span);
            column += def.span;
            keys.insert(def.name, key);
        }
    }
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    for (int r = 0; r < rows.size(); ++r)
        grid->setRowStretch(r, 1);
    return page;
}

// NumPad wins even in Arabic; any other name, including "Standard", gives the Arabic page while
// the kiosk language is "ar".
void TTouchKeyboard::SetLayout(const QString &name)
{
    if (name == kNumPad)
        m_layout = kNumPad;
    else if (name == kArabic || CurrentLanguage() == QLatin1String("ar"))
        m_layout = kArabic;
    else
        m_layout = kStandard;
    // The Return faces are reset on all three pages, not only the current one, because the
    // language may have changed since they were built.
    m_pages->setCurrentWidget(m_layout == kNumPad   ? m_numPadPage
                              : m_layout == kArabic ? m_arabicPage
                                                    : m_standardPage);
    // The Return key's name in the patient's language.
    for (const QHash<QString, QToolButton *> *keys : {&m_standardKeys, &m_numPadKeys, &m_arabicKeys}) {
        if (QToolButton *key = keys->value(kReturnKey))
            key->setText(Translate(QStringLiteral("Retur")));
    }
    setShifted(false);
}

void TTouchKeyboard::SetGradientStart(const QColor &colour)
{
    m_gradientStart = colour;
    updateLook();
}

void TTouchKeyboard::SetGradientEnd(const QColor &colour)
{
    m_gradientEnd = colour;
    updateLook();
}

// Looks only in the current layout's hash, so the same name can give different buttons on
// different pages, or nullptr.
QToolButton *TTouchKeyboard::Key(const QString &name) const
{
    const QHash<QString, QToolButton *> &keys = m_layout == kNumPad   ? m_numPadKeys
                                                : m_layout == kArabic ? m_arabicKeys
                                                                      : m_standardKeys;
    return keys.value(name, nullptr);
}

// The QPointer lets the code see whether the target was deleted while the press was handled.
void TTouchKeyboard::tap(const KeyDef &def)
{
    QPointer<QWidget> target = QApplication::focusWidget();
    if (!target)
        target = m_fallback;
    // Shift is cleared by any letter tap, even when no target is found below.
    const bool capital = def.letter && m_shifted;
    if (capital)
        setShifted(false);
    if (!target)
        return;
    // A capital keeps the lower-case key code and carries the shift modifier with the upper-cased
    // text, as a hardware shift would.
    const Qt::KeyboardModifiers modifiers = capital ? Qt::ShiftModifier : Qt::NoModifier;
    const QString text = capital ? def.text.toUpper() : def.text;
    QKeyEvent press(QEvent::KeyPress, def.key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    // Return may have moved on to another page, or closed the edit's window.
    if (!target)
        return;
    QKeyEvent release(QEvent::KeyRelease, def.key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

void TTouchKeyboard::setShifted(bool shifted)
{
    // Nothing happens unless the state really changes, which stops repeated work.
    if (m_shifted == shifted)
        return;
    m_shifted = shifted;
    for (auto it = m_standardKeys.cbegin(); it != m_standardKeys.cend(); ++it) {
        QToolButton *key = it.value();
        if (it.key() == kShiftKey) {
            // The blocker stops setChecked from raising toggled and calling setShifted again.
            const QSignalBlocker quiet(key);
            key->setChecked(shifted);
        } else if (it.key().size() == 1 && it.key().at(0).isLetter()) {
            key->setText(shifted ? it.key().toUpper() : it.key());
        }
    }
}

void TTouchKeyboard::updateLook()
{
    // The end colour (%2) appears twice: as the bottom of the gradient and as the flat fill of a
    // pressed or checked key.
    setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #606060; border-radius: 4px; "
                                 "color: black; background: qlineargradient(x1:0, y1:0, x2:0, "
                                 "y2:1, stop:0 %1, stop:1 %2); } "
                                 "QToolButton:pressed, QToolButton:checked { background: %2; }")
                      .arg(m_gradientStart.name(), m_gradientEnd.name()));
}

void TTouchKeyboard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The faces grow with the keys, which the window's height rule sizes for the screen.
    for (QWidget *page : {m_standardPage, m_numPadPage, m_arabicPage}) {
        const int rows = page == m_numPadPage ? 4 : 5;
        const int keyHeight = (height() - 2 * kKeySpacing) / rows - kKeySpacing;
        QFont face = font();
        face.setPixelSize(std::max(kSmallestFacePixels, int(keyHeight * kFaceShare)));
        for (QToolButton *key : page->findChildren<QToolButton *>())
            key->setFont(face);
    }
}

/*
 * Routes every message dialog through one replaceable presenter kept in a function-local static,
 * running the registered before-dialog hook first. The default presenter builds a QMessageBox with
 * finger-sized buttons, centres it on the primary screen and maps the clicked button onto the mrOk
 * / mrYes / mrNo codes. Texts pass through Translate, and ShowError and ShowNotice first swap a
 * data-access row-conflict message for advice. A QTranslator subclass, installed once, gives Qt's
 * own standard dialogs Swedish captions and buttons.
 */
#include "toolkit/dialogs.h"

#include "toolkit/kiosklanguage.h"
#include "widgets/fingertarget.h"
#include "widgets/linebreaks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QTranslator>

namespace {

// How long, in milliseconds, the tooltip balloon stays up.
constexpr int kBalloonHintMs = 5000;

// Matched anywhere inside a longer error text, in either language.
const QString kRowConflictEnglish = QStringLiteral(
    "Row cannot be located for updating. Some values may have been changed since it was last read");
const QString kRowConflictSwedish =
    QStringLiteral("Det gick inte att hitta raden för uppdatering. Vissa värden kan ha ändrats "
                   "sedan den lästes sist");

class MessageBoxPresenter final : public DialogPresenter
{
public:
    int showMessage(DialogKind kind, const QString &caption, const QString &text) override
    {
        QMessageBox box;
        box.setWindowTitle(caption);
        box.setText(WithLineBreaks(text));
        // The text itself, for a screen reader that announces only the dialog.
        box.setAccessibleDescription(WithLineBreaks(text));
        switch (kind) {
        case DialogKind::Information: box.setIcon(QMessageBox::Information); break;
        case DialogKind::Warning: box.setIcon(QMessageBox::Warning); break;
        case DialogKind::Error: box.setIcon(QMessageBox::Critical); break;
        case DialogKind::Question: box.setIcon(QMessageBox::Question); break;
        }
        if (kind == DialogKind::Question) {
            // The Swedish labels also pass through Translate, so in another kiosk language the
            // buttons follow.
            box.addButton(QMessageBox::Yes)->setText(Translate(QStringLiteral("Ja")));
            box.addButton(QMessageBox::No)->setText(Translate(QStringLiteral("Nej")));
            box.setDefaultButton(QMessageBox::Yes);
        } else {
            box.addButton(QMessageBox::Ok)->setText(Translate(QStringLiteral("OK")));
            box.setDefaultButton(QMessageBox::Ok);
        }
        // The kiosk's messages are answered with a finger.
        for (QAbstractButton *button : box.buttons())
            button->setMinimumSize(2 * kFingerTarget, kFingerTarget);
        // Sizes the box first so that rect() is its real size when centring it on the screen.
        box.adjustSize();
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            box.move(screen->availableGeometry().center() - box.rect().center());
        const int clicked = box.exec();
        // A non-question returns mrOk however the box was closed.
        if (kind != DialogKind::Question)
            return mrOk;
        // Any answer but Yes, closing the box included, counts as No.
        return clicked == QMessageBox::Yes ? mrYes : mrNo;
    }

    void showBalloonHint(const QString &title, const QString &text, QWidget *control) override
    {
        // Without a control there is nowhere to anchor the balloon, so nothing is shown.
        if (!control)
            return;
        // Title and text are escaped, so markup characters in a message show literally; only the
        // bold title and the break are HTML.
        const QString html = QStringLiteral("<b>%1</b><br>%2")
                                 .arg(title.toHtmlEscaped(), WithLineBreaks(text).toHtmlEscaped());
        QToolTip::showText(control->mapToGlobal(control->rect().center()), html, control, {},
                           kBalloonHintMs);
    }
};

std::unique_ptr<DialogPresenter> &presenterSlot()
{
    // The standard presenter is in place until SetDialogPresenter replaces it.
    static std::unique_ptr<DialogPresenter> presenter = std::make_unique<MessageBoxPresenter>();
    return presenter;
}

std::function<void()> &beforeDialogHook()
{
    static std::function<void()> hook;
    return hook;
}

void endProgressDisplay()
{
    // Guarded because calling an empty std::function throws std::bad_function_call.
    if (beforeDialogHook())
        beforeDialogHook()();
}

int present(DialogKind kind, const QString &text)
{
    endProgressDisplay();
    // Only the caption is translated here; callers have already translated the text.
    return presenterSlot()->showMessage(kind, Translate(DialogCaption(kind)), text);
}

// Swedish texts for the captions and buttons of the toolkit's own standard dialogs.
class SwedishDialogTexts final : public QTranslator
{
public:
    using QTranslator::QTranslator;

    // Reports content although it loads no translation file.
    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(context)
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        if (!sourceText)
            return {};
        // Qt's standard buttons use both the plain and the ampersand forms, so both are listed.
        static const struct
        {
            const char *source;
            const char *swedish;
        } table[] = {
            {"Warning", "Varning"},  {"Error", "Fel"},      {"Information", "Information"},
            {"Confirm", "Fråga"},    {"Question", "Fråga"}, {"&Yes", "Ja"},
            {"&No", "Nej"},          {"Yes", "Ja"},         {"No", "Nej"},
            {"OK", "OK"},            {"&OK", "OK"},         {"Cancel", "Avbryt"},
            {"&Cancel", "Avbryt"},
        };
        for (const auto &row : table) {
            if (qstrcmp(sourceText, row.source) == 0)
                return QString::fromUtf8(row.swedish);
        }
        // An empty result lets Qt fall back to the source text.
        return {};
    }
};

} // namespace

std::unique_ptr<DialogPresenter> SetDialogPresenter(std::unique_ptr<DialogPresenter> presenter)
{
    // Handed back so the caller can reinstall it later, as a test does when it finishes.
    std::unique_ptr<DialogPresenter> previous = std::move(presenterSlot());
    // A null presenter puts back a fresh standard presenter, so the slot is never empty.
    presenterSlot() = presenter ? std::move(presenter) : std::make_unique<MessageBoxPresenter>();
    return previous;
}

void SetBeforeDialogHook(std::function<void()> hook)
{
    beforeDialogHook() = std::move(hook);
}

QString DialogCaption(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Information: return QStringLiteral("Information");
    case DialogKind::Warning: return QStringLiteral("Varning");
    case DialogKind::Error: return QStringLiteral("Fel");
    case DialogKind::Question: return QStringLiteral("Fråga");
    }
    // Reached only for a value outside the enumeration.
    return {};
}

QString Translate(const QString &text)
{
    return TranslateKioskText(text);
}

QString RewordRowConflict(const QString &text, bool *reworded)
{
    static const QString advice =
        QStringLiteral("Uppgifterna kan ha ändrats av en annan användare.\rOm möjligt, kopiera "
                       "dina ändringar till klippbordet.\r\rTryck sedan Ångra för att se de "
                       "aktuella uppgifterna.");
    QString result = text;
    // The English text is looked for first; the Swedish one only when it is missing.
    qsizetype at = result.indexOf(kRowConflictEnglish);
    qsizetype length = kRowConflictEnglish.size();
    if (at < 0) {
        at = result.indexOf(kRowConflictSwedish);
        length = kRowConflictSwedish.size();
    }
    if (reworded)
        *reworded = at >= 0;
    // Only the first occurrence is replaced: "Fel: <English message>." becomes "Fel: <advice>.".
    if (at >= 0)
        result.replace(at, length, advice);
    return result;
}

void ShowInfo(const QString &text)
{
    present(DialogKind::Information, Translate(text));
}

void ShowError(const QString &text)
{
    // The conflict is reworded but the dialog stays an error.
    present(DialogKind::Error, Translate(RewordRowConflict(text)));
}

void ShowNotice(const QString &text)
{
    bool reworded = false;
    const QString shown = Translate(RewordRowConflict(text, &reworded));
    present(reworded ? DialogKind::Warning : DialogKind::Information, shown);
}

int AskYesNo(const QString &text)
{
    // Any other presenter result is reported as mrNo.
    return present(DialogKind::Question, Translate(text)) == mrYes ? mrYes : mrNo;
}

void ShowBalloonHint(const QString &text, QWidget *control)
{
    endProgressDisplay();
    // The balloon carries the translated "Information" title and the text with a '\r' appended.
    presenterSlot()->showBalloonHint(Translate(QStringLiteral("Information")), Translate(text) + u'\r',
                                     control);
}

void PatchStandardDialogTexts()
{
    // Non-null once installed, so later calls return at once.
    static SwedishDialogTexts *texts = nullptr;
    // Without an application instance there is nothing to parent the translator or install it on.
    if (texts || !QCoreApplication::instance())
        return;
    // Lives as long as the application; the application does not own translators.
    texts = new SwedishDialogTexts(QCoreApplication::instance());
    QCoreApplication::installTranslator(texts);
}

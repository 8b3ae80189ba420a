/*
 * Builds one checkable button per kiosk language between two stretches, so the row sits centred,
 * and keeps them in a hash by language code. A click sets the kiosk's current language, re-checks
 * the buttons from CurrentLanguage and emits the result; Reset does the same for Swedish without
 * emitting.
 */
#include "app/languagepicker.h"

#include "toolkit/kiosklanguage.h"

#include <QHBoxLayout>
#include <QPushButton>

TLanguagePicker::TLanguagePicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LanguagePicker"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(12);
    layout->addStretch(1);
    for (const KioskLanguage &language : KioskLanguages()) {
        auto *button = new QPushButton(language.name, this);
        button->setObjectName(QStringLiteral("LanguageButton_") + language.code);
        button->setCheckable(true);
        button->setMinimumSize(3 * kButtonHeight, kButtonHeight);
        // The number box keeps the focus, so that a patient who picks a language types on.
        button->setFocusPolicy(Qt::NoFocus);
        // Each name reads in its own direction, whatever the window's.
        button->setLayoutDirection(language.code == QLatin1String("ar") ? Qt::RightToLeft
                                                                         : Qt::LeftToRight);
        // Copied so that the lambda holds its own code, not a reference to the loop's element.
        const QString code = language.code;
        connect(button, &QPushButton::clicked, this, [this, code] { choose(code); });
        layout->addWidget(button);
        m_buttons.insert(language.code, button);
    }
    layout->addStretch(1);
    showChosen();
}

void TLanguagePicker::Reset()
{
    SetCurrentLanguage(kSwedishLanguage);
    showChosen();
}

void TLanguagePicker::choose(const QString &code)
{
    SetCurrentLanguage(code);
    showChosen();
    // Emits what CurrentLanguage reports after the set rather than the code clicked, so the signal
    // carries the same code the pressed button now shows.
    emit LanguageChosen(CurrentLanguage());
}

void TLanguagePicker::showChosen()
{
    const QString current = CurrentLanguage();
    // Unchecks every other button, as the buttons are checkable on their own and belong to no
    // exclusive group.
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        it.value()->setChecked(it.key() == current);
}

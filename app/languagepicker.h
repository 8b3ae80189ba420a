#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class QPushButton;

// The row of language buttons on the identification page: each language written in its own
// language, large enough for a finger. The chosen one stays pressed; the choice is the kiosk's
// (SetCurrentLanguage), and lasts until Reset() brings Swedish back for the next patient.
class TLanguagePicker final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TLanguagePicker)

public:
    // A finger's height, as the top bar's buttons are a finger's width.
    static constexpr int kButtonHeight = 72;

    explicit TLanguagePicker(QWidget *parent = nullptr);

    // The button of a language code ("sv", "en", "ar", "fi"), for tests.
    QPushButton *Button(const QString &code) const { return m_buttons.value(code); }
    // Back to Swedish.
    void Reset();

signals:
    void LanguageChosen(const QString &code);

private:
    void choose(const QString &code);
    void showChosen();

    QHash<QString, QPushButton *> m_buttons;
};

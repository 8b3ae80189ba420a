#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QToolButton;
class QWidget;
class TSpeechEngine;

// The top bar's read-aloud button: a tap reads what the patient is at, a second tap stops. The
// button shows only where the installation wants it and a Swedish voice exists.
class TReadAloud final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TReadAloud)

public:
    static inline const QString kNoAnswerText = QStringLiteral("Inget svar");

    // `text` gives what a tap reads at that moment; `wanted` is the installation's setting.
    TReadAloud(QToolButton *button, std::function<QString()> text, bool wanted,
               QObject *parent = nullptr);

    TSpeechEngine *Engine() const { return m_engine; }
    void Click();
    // Silence, as the patient leaves the page.
    void Stop();

private:
    void showState();

    QToolButton *m_button;
    std::function<QString()> m_text;
    TSpeechEngine *m_engine = nullptr;
};

// What is read with the focus in `focus`: the question of the answer box that has it, then its
// answer or kNoAnswerText; with the focus elsewhere, the message line.
QString ReadAloudText(const QWidget *focus, const QString &messageLine);

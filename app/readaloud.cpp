/*
 * Wires the top bar's read-aloud button to a speech engine and builds the text it reads. The
 * button is hidden at first and later follows the engine's report of whether it can speak; its
 * label follows the speaking state, and a tap either stops speech or speaks what the supplied text
 * function returns at that moment. ReadAloudText walks up from the focused widget to the nearest
 * answer box to pair its question with its answer.
 */
#include "app/readaloud.h"

#include "questionnaire/answerbox.h"
#include "speech/speechengine.h"

#include <QToolButton>

TReadAloud::TReadAloud(QToolButton *button, std::function<QString()> text, bool wanted,
                       QObject *parent)
    : QObject(parent), m_button(button), m_text(std::move(text))
{
    m_button->hide();
    connect(m_button, &QToolButton::clicked, this, &TReadAloud::Click);
    showState();
    // Switched off, no engine is opened at all: nothing else changes.
    if (!wanted)
        return;
    m_engine = CreateSpeechEngine(this);
    connect(m_engine, &TSpeechEngine::AvailabilityKnown, m_button, &QWidget::setVisible);
    connect(m_engine, &TSpeechEngine::SpeakingChanged, this, &TReadAloud::showState);
}

void TReadAloud::Click()
{
    // Without an engine, or before it can speak, a tap does nothing.
    if (!m_engine || !m_engine->Available())
        return;
    if (m_engine->Speaking()) {
        m_engine->Stop();
        return;
    }
    const QString text = m_text();
    if (!text.isEmpty())
        m_engine->Say(text);
}

void TReadAloud::Stop()
{
    if (m_engine && m_engine->Speaking())
        m_engine->Stop();
}

void TReadAloud::showState()
{
    const bool speaking = m_engine && m_engine->Speaking();
    m_button->setText(speaking ? QStringLiteral("Sluta\nläsa") : QStringLiteral("Läs\nupp"));
    m_button->setAccessibleDescription(speaking
                                           ? QStringLiteral("Läser upp. Tryck för att sluta.")
                                           : QStringLiteral("Läser upp frågan du står på och "
                                                            "ditt svar"));
}

QString ReadAloudText(const QWidget *focus, const QString &messageLine)
{
    const QString line = messageLine.simplified();
    for (const QWidget *widget = focus; widget; widget = widget->parentWidget()) {
        const auto *box = qobject_cast<const TAnswerBox *>(widget);
        if (!box)
            continue;
        const QString question = box->AccessibleName().simplified();
        // An answer box without a question name reads the message line rather than searching
        // further up.
        if (question.isEmpty())
            return line;
        const QString answer = box->Text().simplified();
        // A pause between the question and its answer, without a second mark after "?".
        const bool marked = question.endsWith(u'?') || question.endsWith(u'.') ||
                            question.endsWith(u'!') || question.endsWith(u':');
        // Example: "Röker du?" with an empty answer reads "Röker du? Inget svar"; "Längd" with
        // "180" reads "Längd. 180".
        return question + (marked ? QStringLiteral(" ") : QStringLiteral(". ")) +
               (answer.isEmpty() ? TReadAloud::kNoAnswerText : answer);
    }
    return line;
}

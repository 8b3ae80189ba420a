#pragma once

#include "speech/speechengine.h"

#include <QStringList>

// Plays the speech engine for the kiosk's tests: says nothing aloud, keeps what it was asked to
// say, and has a Swedish voice or not as the test decides.
class StandInSpeech final : public TSpeechEngine
{
    Q_OBJECT

public:
    StandInSpeech(bool swedishVoice, QObject *parent);

    bool Available() const override { return m_available; }
    QString VoiceName() const override;
    bool Speaking() const override { return m_speaking; }
    void Say(const QString &text) override;
    void Stop() override;
    // The text has been read to its end, as an engine reports it.
    void Finish();

    QStringList said;
    int stops = 0;

private:
    void setSpeaking(bool speaking);

    bool m_available = false;
    bool m_speaking = false;
};

// While it lives, kiosks get a stand-in (the last one made is `engine`); the kiosk fixture has
// one without a voice, so that no test reaches the machine's speech service unasked.
class StandInSpeechScope
{
public:
    explicit StandInSpeechScope(bool swedishVoice);
    ~StandInSpeechScope();
    StandInSpeechScope(const StandInSpeechScope &) = delete;
    StandInSpeechScope &operator=(const StandInSpeechScope &) = delete;

    StandInSpeech *engine = nullptr;
};

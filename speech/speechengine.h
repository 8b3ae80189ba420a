#pragma once

#include <QObject>
#include <QString>
#include <functional>

// What speaks the read-aloud button's texts in Swedish. Whether a Swedish voice exists is found
// out without holding up the window: AvailabilityKnown comes once, some time after creation.
class TSpeechEngine : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSpeechEngine)

public:
    using QObject::QObject;
    ~TSpeechEngine() override = default;

    // False until AvailabilityKnown has said otherwise.
    virtual bool Available() const = 0;
    // The Swedish voice that speaks; empty while none is known.
    virtual QString VoiceName() const = 0;
    virtual bool Speaking() const = 0;
    // Ends what is being said and starts the text.
    virtual void Say(const QString &text) = 0;
    virtual void Stop() = 0;

signals:
    void AvailabilityKnown(bool available);
    void SpeakingChanged(bool speaking);
};

using SpeechEngineFactory = std::function<TSpeechEngine *(QObject *parent)>;

// The installation's engine: the platform's speech with a Swedish voice where the program was
// built with it, otherwise one that is never available.
TSpeechEngine *CreateSpeechEngine(QObject *parent);
// Tests put a stand-in in the place of the platform's engine; an empty factory restores it.
void SetSpeechEngineFactory(SpeechEngineFactory factory);

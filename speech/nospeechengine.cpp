#include "speech/speechengine.h"
#include "speech/systemspeech.h"

#include <QTimer>

namespace {

// Built without a speech module: never available, so the read-aloud button stays hidden.
class TNoSpeechEngine final : public TSpeechEngine
{
public:
    explicit TNoSpeechEngine(QObject *parent) : TSpeechEngine(parent)
    {
        QTimer::singleShot(0, this, [this] { emit AvailabilityKnown(false); });
    }
    bool Available() const override { return false; }
    QString VoiceName() const override { return {}; }
    bool Speaking() const override { return false; }
    void Say(const QString &) override {}
    void Stop() override {}
};

} // namespace

TSpeechEngine *CreateSystemSpeechEngine(QObject *parent)
{
    return new TNoSpeechEngine(parent);
}

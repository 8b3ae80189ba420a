/*
 * Picks which engine CreateSpeechEngine makes: an installed factory while it is non-empty,
 * otherwise the platform's engine; assigning an empty factory restores that.
 */
#include "speech/speechengine.h"

#include "speech/systemspeech.h"

namespace {

SpeechEngineFactory &installedFactory()
{
    static SpeechEngineFactory factory;
    return factory;
}

} // namespace

TSpeechEngine *CreateSpeechEngine(QObject *parent)
{
    if (const SpeechEngineFactory &factory = installedFactory())
        return factory(parent);
    return CreateSystemSpeechEngine(parent);
}

void SetSpeechEngineFactory(SpeechEngineFactory factory)
{
    installedFactory() = std::move(factory);
}

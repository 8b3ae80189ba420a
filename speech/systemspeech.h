#pragma once

class QObject;
class TSpeechEngine;

// The platform's engine; which source defines it the build decides (Qt TextToSpeech or none).
TSpeechEngine *CreateSystemSpeechEngine(QObject *parent);

#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// vnadmin translations-template: the translation file of the clinic's questionnaire texts, for
// translators to fill in, from the journal the kiosk connects to.

extern const QString kTranslationsTemplateCommand;
extern const QString kTranslationsTemplateSynopsis;
extern const QString kTranslationsTemplateHelp;
inline constexpr int kTranslationsTemplateMinArguments = 2;
inline constexpr int kTranslationsTemplateMaxArguments = 6;

// `args` are those after the command name: OUT DATALINK [--merge FILE] [--folder DIR]. Returns 0
// done, 1 a failure (told on `err`, OUT left as it was), 2 a command line it does not understand.
int RunTranslationsTemplateCommand(const QStringList &args, QTextStream &out, QTextStream &err);

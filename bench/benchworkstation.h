#pragma once

#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "questionnaire/journalqueries.h"
#include "questionnaire/questionnairepage.h"
#include "toolkit/dialogs.h"

#include <QString>
#include <QWidget>
#include <memory>

class QScrollArea;

// A dialog would wait for a user; the benchmark counts them and goes on.
class CountingPresenter final : public DialogPresenter
{
public:
    int showMessage(DialogKind, const QString &, const QString &text) override;
    void showBalloonHint(const QString &, const QString &, QWidget *) override { ++shown; }
    static inline int shown = 0;
    static inline QString last;
};

// The parts of the main window the questionnaire page works in, on one journal.
struct Workstation
{
    TVNConnection database1;
    TVNConnection lopnrDatabase;
    TVNAdoQuery shared;
    std::unique_ptr<JournalQueries> queries;
    QWidget window;
    QScrollArea *scrollBox = nullptr;
    std::unique_ptr<TQuestionnairePage> page;
    // Opens of the journal queries.
    int layerStatements = 0;

    explicit Workstation(const QString &connectionString);
    ~Workstation();
    Workstation(const Workstation &) = delete;
    Workstation &operator=(const Workstation &) = delete;

    // What the identification leaves: QKUNDER on the patient.
    void identify(int patientnr);
    // Identifies the patient and opens the demo's standard questionnaire.
    void open(int patientnr);
    QString personnrOf(int patientnr);
    int rows() const;
};

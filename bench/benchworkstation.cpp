#include "benchworkstation.h"

#include "db/openquery.h"
#include "demo/demojournal.h"
#include "questionnaire/flowpanel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QSqlQuery>
#include <QToolButton>
#include <QVBoxLayout>

int CountingPresenter::showMessage(DialogKind, const QString &, const QString &text)
{
    // The count and the last text are static, so they add up across every workstation in the run.
    // Answering mrNo means any yes/no question the page asks takes its No branch.
    ++shown;
    last = text;
    return mrNo;
}

Workstation::Workstation(const QString &connectionString)
{
    database1.Open(connectionString);
    lopnrDatabase.Open(connectionString);
    shared.SetConnection(&database1);
    SetSharedQuery(&shared);
    queries = std::make_unique<JournalQueries>(&database1, &lopnrDatabase);
    // Only queries that are children of `queries` when the constructor runs are counted; each
    // afterOpen adds one.
    for (TVNAdoQuery *query : queries->findChildren<TVNAdoQuery *>())
        QObject::connect(query, &TVNAdoQuery::afterOpen, query, [this] { ++layerStatements; });

    window.resize(1366, 768);
    auto *label2 = new QLabel(&window);
    auto *save = new QToolButton(&window);
    auto *panel1 = new QLabel(QStringLiteral("Laddar hälsodeklarationsfrågorna"), &window);
    scrollBox = new QScrollArea(&window);
    scrollBox->setWidgetResizable(true);
    scrollBox->setWidget(new QWidget);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(label2);
    layout->addWidget(save);
    layout->addWidget(scrollBox, 1);
    panel1->hide();
    // The window is shown and pending events are run before the page is created on these widgets.
    window.show();
    QCoreApplication::processEvents();

    QuestionnaireWidgets widgets;
    widgets.ScrollBoxBettfys = scrollBox;
    widgets.Panel4 = &window;
    widgets.Panel1 = panel1;
    widgets.Label2 = label2;
    widgets.SpeedButton2 = save;
    page = std::make_unique<TQuestionnairePage>(widgets, &database1, queries.get());
}

Workstation::~Workstation()
{
    // The page goes first, while the shared query it may use is still registered.
    page.reset();
    SetSharedQuery(nullptr);
}

void Workstation::identify(int patientnr)
{
    TVNAdoQuery *patient = queries->QKUNDER;
    // The query is closed before the parameter changes, so the Open below runs again for the new
    // patient.
    patient->Close();
    patient->ParamByName(QStringLiteral("personnr")).SetAsString(personnrOf(patientnr));
    patient->Open();
}

void Workstation::open(int patientnr)
{
    identify(patientnr);
    page->PageControl1Change(demojournal::kStandardQuestionnaire);
}

QString Workstation::personnrOf(int patientnr)
{
    QSqlQuery q(database1.Database());
    q.exec(QStringLiteral("SELECT PERSONNR FROM KUNDER WHERE PATIENTNR = %1").arg(patientnr));
    // An empty string when no KUNDER row has this PATIENTNR.
    return q.next() ? q.value(0).toString() : QString();
}

int Workstation::rows() const
{
    int count = 0;
    // Every child object of each group container is counted, whatever its type.
    for (QWidget *group : page->GroupContainers())
        count += static_cast<int>(group->children().size());
    return count;
}

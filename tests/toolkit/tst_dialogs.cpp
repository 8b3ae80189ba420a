/*
 * Tests the toolkit's message dialogs. Most tests install RecordingPresenter through
 * SetDialogPresenter, so ShowError, ShowNotice, ShowInfo, AskYesNo and ShowBalloonHint record
 * kind, caption and text instead of opening windows. A before-dialog hook writes to the same event
 * list, which makes its order against each dialog visible. Row-conflict messages are checked both
 * through RewordRowConflict directly and through what the dialogs show. Tests that set a null
 * presenter drive a real QMessageBox: a zero-delay timer fires inside the modal loop, inspects the
 * active modal widget and clicks a button so the call returns.
 */
#include "testrunner.h"

#include "toolkit/dialogs.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

struct Shown
{
    DialogKind kind;
    QString caption;
    QString text;
};

class RecordingPresenter final : public DialogPresenter
{
public:
    RecordingPresenter(QList<Shown> *shown, QStringList *events, int answer)
        : m_shown(shown), m_events(events), m_answer(answer)
    {
    }
    int showMessage(DialogKind kind, const QString &caption, const QString &text) override
    {
        m_shown->append({kind, caption, text});
        m_events->append(QStringLiteral("dialog"));
        // Only questions return the scripted answer; every other kind returns mrOk, as a box with
        // a single OK button would.
        return kind == DialogKind::Question ? m_answer : mrOk;
    }
    void showBalloonHint(const QString &title, const QString &text, QWidget *) override
    {
        // Hints are stored as Information with their title as caption, so tests can read them like
        // other dialogs.
        m_shown->append({DialogKind::Information, title, text});
        m_events->append(QStringLiteral("hint"));
    }

private:
    QList<Shown> *m_shown;
    QStringList *m_events;
    int m_answer;
};

// The English and Swedish wordings of the row-conflict message. The test data expects
// RewordRowConflict to replace either one with kAdvice and to keep the text around it.
const QString kEnglish = QStringLiteral(
    "Row cannot be located for updating. Some values may have been changed since it was last read");
const QString kSwedish = QStringLiteral(
    "Det gick inte att hitta raden för uppdatering. Vissa värden kan ha ändrats sedan den lästes sist");
// Lines are broken with a bare \r, the same separator the expected messages use.
const QString kAdvice = QStringLiteral(
    "Uppgifterna kan ha ändrats av en annan användare.\rOm möjligt, kopiera dina ändringar till "
    "klippbordet.\r\rTryck sedan Ångra för att se de aktuella uppgifterna.");

} // namespace

class TstDialogs : public QObject
{
    Q_OBJECT

    QList<Shown> m_shown;
    QStringList m_events;

    // Defaults to answering mrYes; askYesNoActsOnYesOnly reinstalls the presenter with each row's
    // answer.
    void install(int answer = mrYes)
    {
        SetDialogPresenter(std::make_unique<RecordingPresenter>(&m_shown, &m_events, answer));
    }

private slots:
    void init()
    {
        m_shown.clear();
        m_events.clear();
        // Logs into m_events, the same list the presenter writes to, so each dialog can be checked
        // to follow the hook.
        SetBeforeDialogHook([this] { m_events.append(QStringLiteral("progress ended")); });
        install();
    }
    void cleanup()
    {
        // Clears the hook as well, so the lambda capturing this is not called after the test ends.
        SetDialogPresenter(nullptr);
        SetBeforeDialogHook({});
    }

    void rowConflictRewording_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("reworded");
        QTest::newRow("english within a composed message")
            << QStringLiteral("Det gick inte att spara!\r\r") + kEnglish + u'.'
            << QStringLiteral("Det gick inte att spara!\r\r") + kAdvice + u'.' << true;
        QTest::newRow("swedish") << kSwedish + QStringLiteral(" (rad 3)")
                                 << kAdvice + QStringLiteral(" (rad 3)") << true;
        // When both wordings occur, only the English one is replaced and the Swedish one is left
        // as it stands.
        QTest::newRow("both: only the english one")
            << kSwedish + u' ' + kEnglish << kSwedish + u' ' + kAdvice << true;
        // Only the first occurrence is replaced; the second copy stays in English.
        QTest::newRow("english twice: first only") << kEnglish + kEnglish << kAdvice + kEnglish
                                                   << true;
        QTest::newRow("none") << QStringLiteral("Ett annat fel") << QStringLiteral("Ett annat fel")
                              << false;
    }
    void rowConflictRewording()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QFETCH(bool, reworded);
        // The flag starts at the opposite of the expected value, so the comparison proves
        // RewordRowConflict sets it both to true and to false.
        bool applied = !reworded;
        QCOMPARE(RewordRowConflict(message, &applied), shown);
        QCOMPARE(applied, reworded);

        // ShowError keeps kind Error and caption "Fel" either way. ShowNotice becomes a Warning
        // captioned "Varning" only when the text was reworded, and is Information otherwise.
        ShowError(message);
        ShowNotice(message);
        QCOMPARE(m_shown.size(), 2);
        QCOMPARE(m_shown[0].kind, DialogKind::Error);
        QCOMPARE(m_shown[0].caption, u"Fel"_qs);
        QCOMPARE(m_shown[0].text, shown);
        QCOMPARE(m_shown[1].kind, reworded ? DialogKind::Warning : DialogKind::Information);
        QCOMPARE(m_shown[1].caption, reworded ? u"Varning"_qs : u"Information"_qs);
        QCOMPARE(m_shown[1].text, shown);
    }

    void infoIsNotReworded()
    {
        // ShowInfo shows the English text unchanged, so the rewording belongs to error and notice
        // only.
        ShowInfo(kEnglish);
        QCOMPARE(m_shown.value(0).text, kEnglish);
        QCOMPARE(m_shown.value(0).caption, u"Information"_qs);
    }

    void askYesNoActsOnYesOnly_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("result");
        QTest::newRow("yes") << mrYes << mrYes;
        QTest::newRow("no") << mrNo << mrNo;
        // Any answer other than mrYes, here the raw value 2, comes back as mrNo.
        QTest::newRow("closed otherwise") << 2 << mrNo;
    }
    void askYesNoActsOnYesOnly()
    {
        QFETCH(int, answer);
        QFETCH(int, result);
        install(answer);
        QCOMPARE(AskYesNo(QStringLiteral("Vill du ångra inmatningen?")), result);
        QCOMPARE(m_shown.value(0).caption, u"Fråga"_qs);
    }

    void progressEndsBeforeEveryDialog()
    {
        QWidget control;
        ShowInfo(QStringLiteral("a"));
        ShowError(QStringLiteral("b"));
        ShowNotice(QStringLiteral("c"));
        AskYesNo(QStringLiteral("d"));
        ShowBalloonHint(QStringLiteral("Rita din signatur"), &control);
        // Each of the five calls, the balloon hint included, is preceded by one "progress ended"
        // entry.
        QCOMPARE(m_events, QStringList({u"progress ended"_qs, u"dialog"_qs, u"progress ended"_qs,
                                        u"dialog"_qs, u"progress ended"_qs, u"dialog"_qs,
                                        u"progress ended"_qs, u"dialog"_qs, u"progress ended"_qs,
                                        u"hint"_qs}));
        QCOMPARE(m_shown.last().caption, u"Information"_qs);
        // ShowBalloonHint records "Information" as the title and adds a trailing \r to the text.
        QCOMPARE(m_shown.last().text, u"Rita din signatur\r"_qs);
    }

    // The standard message box, driven as a user would.
    void standardDialogsAreSwedish()
    {
        // With no presenter, AskYesNo opens a real QMessageBox; PatchStandardDialogTexts puts
        // Swedish texts on the standard buttons.
        SetDialogPresenter(nullptr);
        PatchStandardDialogTexts();
        QStringList buttons;
        QString caption;
        // A zero-delay timer runs only once AskYesNo's modal loop processes events, when the box
        // is the active modal widget. Clicking No ends that loop, so AskYesNo returns mrNo.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            for (QAbstractButton *button : box->buttons())
                buttons.append(button->text());
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(AskYesNo(QStringLiteral("Vill du ångra inmatningen?")), mrNo);
        QCOMPARE(caption, u"Fråga"_qs);
        // Sorted because the order of the buttons in the box depends on the platform's button
        // layout.
        buttons.sort();
        QCOMPARE(buttons, QStringList({u"Ja"_qs, u"Nej"_qs}));

        // The toolkit's own dialogs, which the program does not build itself.
        QMessageBox own(QMessageBox::Warning, QStringLiteral("x"), QStringLiteral("y"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(own.button(QMessageBox::Yes)->text(), u"Ja"_qs);
        QCOMPARE(own.button(QMessageBox::No)->text(), u"Nej"_qs);
        QCOMPARE(own.button(QMessageBox::Ok)->text(), u"OK"_qs);
        QCOMPARE(own.button(QMessageBox::Cancel)->text(), u"Avbryt"_qs);
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), u"Avbryt"_qs);
    }

    void errorDialogOffersOk()
    {
        SetDialogPresenter(nullptr);
        QString caption;
        QStringList buttons;
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            for (QAbstractButton *button : box->buttons())
                buttons.append(button->text());
            // The error box has a single button; clicking it ends ShowError's modal loop.
            box->buttons().first()->click();
        });
        ShowError(QStringLiteral("Det gick inte att hämta värdet!\r\rfel"));
        QCOMPARE(caption, u"Fel"_qs);
        QCOMPARE(buttons, QStringList({u"OK"_qs}));
    }

    // The kiosk's messages are answered with a finger: every button at least 9 mm on a 10-inch
    // tablet (48 pixels) both ways, its text whole.
    void messageButtonsAreFingertips_data()
    {
        QTest::addColumn<bool>("question");
        QTest::newRow("question") << true;
        QTest::newRow("error") << false;
    }
    void messageButtonsAreFingertips()
    {
        QFETCH(bool, question);
        SetDialogPresenter(nullptr);
        QStringList faults;
        int seen = 0;
        // Measures the buttons while the box is shown and laid out. Each must be at least 48
        // pixels in both directions, and its text width plus 8 pixels of margin must fit, e.g. a
        // 50-pixel text needs a button at least 58 wide.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            for (QAbstractButton *button : box->buttons()) {
                ++seen;
                const QSize size = button->size();
                if (size.width() < 48 || size.height() < 48)
                    faults << u"%1 is %2 x %3"_qs.arg(button->text())
                                  .arg(size.width())
                                  .arg(size.height());
                if (button->fontMetrics().horizontalAdvance(button->text()) + 8 > size.width())
                    faults << u"%1 cuts its text"_qs.arg(button->text());
            }
            box->buttons().first()->click();
        });
        if (question)
            AskYesNo(QStringLiteral("Vill du ångra inmatningen?"));
        else
            ShowError(QStringLiteral("Det gick inte att spara!"));
        // The question box has two buttons and the error box one; the count also shows the timer
        // found a box at all.
        QCOMPARE(seen, question ? 2 : 1);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u", ")));
    }
};

VN_REGISTER_TEST(TstDialogs)
#include "tst_dialogs.moc"

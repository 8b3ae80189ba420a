#pragma once

#include <QDeadlineTimer>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class JournalQueries;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QWheelEvent;
class QToolButton;
class TDCAppFileInformation;
class TfrmVNTangentbord;
class TIdentification;
class TLanguagePicker;
class TIdleReset;
class TIdleWatch;
class TQuestionnairePage;
class TReadAloud;
class TRichTextDocument;
struct SignRequest;
class TextCipher;
class TVNAdoQuery;
class TVNConnection;
class TwwDBEdit;

// The kiosk's main window: a top bar with the message line and three large buttons, and two pages
// without tabs, the identification page and the questionnaire page. Its creation runs the
// program's start-up; it owns the two database connections and the journal queries.
class TfrmHalsoDekMain final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmHalsoDekMain)

public:
    // The window in which taps on the close button count towards the exit gesture.
    static constexpr std::chrono::milliseconds kExitGestureWindow{500};
    // After this many wrong exit passwords in a row the exit gesture is refused for
    // kExitLockout; tests shorten the lock-out, production never does.
    static constexpr int kExitPasswordTries = 5;
    static constexpr std::chrono::milliseconds kExitLockout{5 * 60 * 1000};
    static void SetExitLockout(std::chrono::milliseconds lockout);
    static inline const QString kExitLockedText =
        QStringLiteral("Avslutningen är spärrad i fem minuter efter fem felaktiga lösenord.");
    // The exit code after the exit password and after the update hand-over.
    static constexpr int kExitCode = 1;
    // The program's number in the update protocol.
    static constexpr int kProductNumber = 21;
    // Scroll step of the questionnaire per wheel notch, in pixels.
    static constexpr int kWheelStep = 8;
    // Line texts of the identification page.
    static inline const QString kWakeClosedText =
        QStringLiteral("Hälsodeklarationen kunde inte öppnas igen när datorn vaknade. Svar som "
                       "inte var sparade togs bort. Ange personnumret igen.");
    static inline const QString kIdleClosedText =
        QStringLiteral("Hälsodeklarationen stängdes eftersom ingen använde den. Svar som inte "
                       "var sparade togs bort.");

    // `arguments` are the program's command-line arguments (the first one is the program).
    explicit TfrmHalsoDekMain(const QStringList &arguments, QWidget *parent = nullptr);
    ~TfrmHalsoDekMain() override;

    // Set when start-up could not connect: the window closes at its first activation.
    bool closenow = false;
    int klickatpostang = 0;
    int standardhalsodeklaration = -1;

    // The exit code start-up asked for (the update hand-over), or -1 while the program runs on.
    int StartupExitCode() const { return m_startupExitCode; }

    // Connects when not connected, then rolls back any open transaction on Database1 and begins a
    // fresh one. On failure shows the connection message and returns false.
    bool ConnectAndBeginTransaction();

    // Button handlers, public so that the tests can drive them as the buttons do.
    void SpeedButton1Click(); // close, and the exit gesture
    void SpeedButton2Click(); // save
    void SpeedButton3Click(); // search
    void PageControl1Change();
    void Timer3Timer();

    // Top bar
    QWidget *AppBar = nullptr;
    QWidget *Panel4 = nullptr;
    QLabel *Label2 = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QToolButton *SpeedButton2 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    // Beside the message line: the questionnaire's text size (100, 125, 150 %), where the
    // installation has it.
    QToolButton *TextSizeButton = nullptr;
    void TextSizeButtonClick();
    // Beside it: reads the focused question and its answer, or the message line, in Swedish,
    // where the installation has it and a Swedish voice exists.
    QToolButton *ReadAloudButton = nullptr;
    TReadAloud *ReadAloud = nullptr;
    // Pages
    QStackedWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *Panel2 = nullptr;
    TwwDBEdit *oedit5 = nullptr;
    QWidget *Panel3 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QPushButton *dummybutton = nullptr;
    QWidget *TabSheet2 = nullptr;
    QWidget *Panel5 = nullptr;
    QLabel *Label1 = nullptr;
    QScrollArea *ScrollBoxBettfys = nullptr;
    QWidget *Panel6 = nullptr;
    QLabel *Panel1 = nullptr;
    // The signature document's control sits outside the visible area; the questionnaire's
    // saving fills it.
    TRichTextDocument *wwDBRichEdit1 = nullptr;
    // Data
    TVNConnection *Database1 = nullptr;
    TVNConnection *lopnrDatabase = nullptr;
    JournalQueries *Queries = nullptr;
    // The questionnaire page's building, change tracking (FModified) and saving.
    TQuestionnairePage *Questionnaire = nullptr;
    TVNAdoQuery *SharedQuery = nullptr;
    TVNAdoQuery *ReadOnlyQuery = nullptr;
    QTimer *Timer3 = nullptr;
    TDCAppFileInformation *DCAppFileInformation1 = nullptr;
    // The on-screen keyboard window, created once when the window first shows.
    QPointer<TfrmVNTangentbord> Keyboard;
    // Normalising the typed number and searching for the patient.
    TIdentification *Identification = nullptr;
    // The idle watch, the "Är du kvar?" notice and the close of what a patient left.
    TIdleReset *IdleReset = nullptr;
    // Tells when nobody has used the kiosk for the idle time (IdleReset's).
    TIdleWatch *IdleWatch = nullptr;
    // The patient's language, below the number box; Swedish again for every new patient.
    TLanguagePicker *LanguagePicker = nullptr;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildAppBar();
    void buildIdentificationPage();
    void buildQuestionnairePage();
    void FormCreate(const QStringList &arguments);
    void FormShow();
    void FormActivate();
    void FormClose();
    void applyVisualStyle(const QString &name);
    void readPersonnummerPicture();
    void createKeyboard();
    // Docks the keyboard along the bottom for this window's edits, floats it for other windows'.
    void KeyboardBeforeShow(QObject *Sender, TfrmVNTangentbord *frmKeyboard);
    void KeyboardAfterHide();
    // The pages make room above the docked keyboard; the focused row stays in sight.
    void keyboardRoomChanged();
    void scrollFocusIntoView();
    bool FormMouseWheel(QWheelEvent *event);
    // The close button's way back: an empty identification page with its prompt.
    void returnToIdentification();
    void showTextScale();
    void createIdleReset();
    // The identification page's texts in the language just chosen.
    void retranslateIdentificationPage();
    // The idle close, once no action runs: unsaved answers discarded, identification shown.
    void closeForIdle(bool questionnaireClosed);
    void clearUnsentNumber();
    // The exit gesture's password dialog, unless locked out after too many wrong passwords.
    void askExitPassword();
    // Opens both connections afresh from the data-link file; false when the connection could not
    // be prepared (PrepareConnection has told why), throws when it cannot be opened.
    bool reconnectDatabases();
    // After a wake reopened the connections: the open declaration is read again, or, when it
    // cannot be, the identification page returns with kWakeClosedText.
    void reopenAfterWake();
    // Ends the program on purpose: the only way a close request is let through.
    void endProgram(int exitCode);
    // Signs the declaration's document on the signature pad; its RTF in `rtf` when signed.
    bool signDocument(const SignRequest &request, QByteArray *rtf);

    std::unique_ptr<TextCipher> m_credentialCipher;
    bool m_closeAllowed = false;
    bool m_reopenPending = false;
    // The installation's exit password (empty: the program's own).
    QString m_exitPasswordHash;
    int m_wrongExitPasswords = 0;
    QDeadlineTimer m_exitLockedUntil;
    bool m_shownOnce = false;
    int m_startupExitCode = -1;
};

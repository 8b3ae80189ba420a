#include "app/tfrmhalsodekmain.h"

#include "app/accessibilitysettings.h"
#include "app/buttonimages.h"
#include "app/identification.h"
#include "app/idlereset.h"
#include "app/idlewatch.h"
#include "app/keyboardsetting.h"
#include "app/languagepicker.h"
#include "app/personnummer.h"
#include "app/privacysettings.h"
#include "app/readaloud.h"
#include "app/startuphooks.h"
#include "app/stylesettings.h"
#include "app/translationsetting.h"
#include "db/connectionsetup.h"
#include "db/databaseerror.h"
#include "db/openquery.h"
#include "db/vnadoquery.h"
#include "db/vnconnection.h"
#include "progress/progressapp.h"
#include "progress/progresswindow.h"
#include "questionnaire/counters.h"
#include "questionnaire/answerbox.h"
#include "questionnaire/journalqueries.h"
#include "questionnaire/questionnairepage.h"
#include "signature/richtextdocument.h"
#include "signature/signdeclaration.h"
#include "toolkit/cipherkeys.h"
#include "toolkit/dialogs.h"
#include "toolkit/exitpassword.h"
#include "toolkit/kiosklanguage.h"
#include "toolkit/pause.h"
#include "toolkit/powerhandling.h"
#include "toolkit/textcipher.h"
#include "touch/keyboardrequester.h"
#include "touch/tfrmvntangentbord.h"
#include "widgets/appfileinformation.h"
#include "widgets/fingertarget.h"
#include "widgets/inputform.h"
#include "widgets/maskededit.h"
#include "widgets/prepareform.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

Q_LOGGING_CATEGORY(lcShell, "vn.app.shell", QtWarningMsg)

namespace {

const QString kFontFamily = QStringLiteral("Segoe UI");
const QString kSignatureDocumentCaption = QStringLiteral("Digital Signatur Patient");
constexpr int kAppBarHeight = 102;
constexpr int kMessagePanelWidth = 505;
constexpr int kButtonWidth = 64;
constexpr int kButtonPictureSize = 48;
constexpr int kPersonnummerPanelHeight = 63;
constexpr int kBottomStripHeight = 25;
constexpr int kMaxPersonnummerLength = 15;

const QString kPromptText = QStringLiteral(
    "Ange personnummer nedan och tryck Retur eller klicka på knappen med den gröna pilen");

std::chrono::milliseconds &exitLockout()
{
    static std::chrono::milliseconds lockout = TfrmHalsoDekMain::kExitLockout;
    return lockout;
}

QFont windowFont(int pixelSize)
{
    // Kiosks without Segoe UI get a font of the same metrics where one is installed, so that
    // texts wrap as they do on the clinics' tablets.
    static const bool substituted = [] {
        QFont::insertSubstitutions(kFontFamily,
                                   {QStringLiteral("Selawik"), QStringLiteral("Open Sans"),
                                    QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    Q_UNUSED(substituted);
    QFont font(kFontFamily);
    font.setPixelSize(pixelSize);
    return font;
}

// The picture tells the sighted what the button does; the name and description tell a screen
// reader.
QToolButton *topBarButton(QWidget *parent, const QString &name, const QPixmap &picture,
                          const QString &accessibleName, const QString &description)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    button->setAccessibleDescription(description);
    button->setAutoRaise(true);
    button->setFixedSize(kButtonWidth, kAppBarHeight);
    button->setIcon(QIcon(picture));
    button->setIconSize(QSize(kButtonPictureSize, kButtonPictureSize));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QWidget *panel(QWidget *parent, const QString &name)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(name);
    return widget;
}

QString messageOf(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

void applyOnyxBlue(QWidget *window)
{
    QPalette palette = window->palette();
    const QColor onyx(0x22, 0x2b, 0x36);
    const QColor blue(0x2f, 0x6f, 0xc4);
    palette.setColor(QPalette::Window, onyx);
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xf2, 0xf7));
    palette.setColor(QPalette::Button, onyx.lighter(130));
    palette.setColor(QPalette::ButtonText, QColor(0xee, 0xf2, 0xf7));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Highlight, blue);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    window->setPalette(palette);
}

} // namespace

void TfrmHalsoDekMain::SetExitLockout(std::chrono::milliseconds lockout)
{
    exitLockout() = lockout;
}

TfrmHalsoDekMain::TfrmHalsoDekMain(const QStringList &arguments, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmHalsoDekMain"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowState(Qt::WindowMaximized);
    setFont(windowFont(24));
    setAttribute(Qt::WA_AcceptTouchEvents);
    SetMainWindow(this);

    DCAppFileInformation1 = new TDCAppFileInformation(this);

    Database1 = new TVNConnection(this);
    Database1->setObjectName(QStringLiteral("Database1"));
    lopnrDatabase = new TVNConnection(this);
    lopnrDatabase->setObjectName(QStringLiteral("lopnrDatabase"));
    Queries = new JournalQueries(Database1, lopnrDatabase, this);
    RegisterPowerConnections(Database1, lopnrDatabase);
    // The wake reopens the connections; the open declaration is read again with them.
    SetAfterReconnect([this] { reopenAfterWake(); });

    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(kExitGestureWindow);
    connect(Timer3, &QTimer::timeout, this, &TfrmHalsoDekMain::Timer3Timer);

    buildAppBar();
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    buildIdentificationPage();
    buildQuestionnairePage();
    PageControl1->setCurrentIndex(0);
    // What was being read belongs to the page left.
    connect(PageControl1, &QStackedWidget::currentChanged, ReadAloud, &TReadAloud::Stop);

    Identification =
        new TIdentification(oedit5, Label2, Queries, Database1, lopnrDatabase, this);
    Identification->SetConnect([this] { return ConnectAndBeginTransaction(); });
    createIdleReset();

    QuestionnaireWidgets pageWidgets;
    pageWidgets.ScrollBoxBettfys = ScrollBoxBettfys;
    pageWidgets.Panel4 = Panel4;
    pageWidgets.Panel1 = Panel1;
    pageWidgets.Label1 = Label1;
    pageWidgets.Label2 = Label2;
    pageWidgets.SpeedButton2 = SpeedButton2;
    Questionnaire = new TQuestionnairePage(pageWidgets, Database1, Queries, this);
    // A save that finds its connection lost connects as the identification does.
    Questionnaire->SetReconnect([this] {
        if (!reconnectDatabases())
            throw DatabaseError(QStringLiteral("Anslutningen till databasen bröts."));
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(AppBar);
    layout->addWidget(PageControl1, 1);

    // Outside the visible area: it only carries the signature document.
    wwDBRichEdit1 = new TRichTextDocument(this);
    wwDBRichEdit1->setObjectName(QStringLiteral("wwDBRichEdit1"));
    wwDBRichEdit1->setReadOnly(true);
    wwDBRichEdit1->setFocusPolicy(Qt::NoFocus);
    wwDBRichEdit1->setFont(windowFont(24));
    wwDBRichEdit1->setDocumentTitle(kSignatureDocumentCaption);
    wwDBRichEdit1->setAccessibleName(kSignatureDocumentCaption);
    wwDBRichEdit1->setGeometry(-10000, -10000, 400, 300);
    // It holds a patient's signed document only while the signing lasts; hidden, no screen
    // reader finds it, and its text is never laid out for a view nobody has.
    wwDBRichEdit1->hide();
    SetSignDeclaration(
        [this](const SignRequest &request, QByteArray *rtf) { return signDocument(request, rtf); });

    // The wheel reaches the control under the pointer first; the window decides before it does.
    qApp->installEventFilter(this);

    FormCreate(arguments);
}

TfrmHalsoDekMain::~TfrmHalsoDekMain()
{
    // Focus moves while the children go; nothing may ask for the keyboard by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    delete findChild<TKeyboardRequester *>();
    // A floating keyboard is a window of its own.
    delete Keyboard.data();
    SetSignDeclaration({});
    SetAfterReconnect({});
    qApp->removeEventFilter(this);
    SetCredentialCipher(nullptr);
    if (::SharedQuery() == SharedQuery)
        SetSharedQuery(nullptr);
}

void TfrmHalsoDekMain::buildAppBar()
{
    AppBar = panel(this, QStringLiteral("AppBar"));
    AppBar->setFixedHeight(kAppBarHeight);
    Panel4 = panel(AppBar, QStringLiteral("Panel4"));
    Panel4->setFixedWidth(kMessagePanelWidth);
    Label2 = new QLabel(kPromptText, Panel4);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    auto *panelLayout = new QHBoxLayout(Panel4);
    panelLayout->setContentsMargins(4, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(Label2, 1);

    // Within the message line's panel, so that the three buttons keep their places.
    TextSizeButton = new QToolButton(Panel4);
    TextSizeButton->setObjectName(QStringLiteral("TextSizeButton"));
    TextSizeButton->setAutoRaise(true);
    TextSizeButton->setFixedSize(kButtonWidth, kAppBarHeight);
    TextSizeButton->setFocusPolicy(Qt::NoFocus);
    TextSizeButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    TextSizeButton->setFont(windowFont(20));
    TextSizeButton->setAccessibleName(QStringLiteral("Textstorlek"));
    TextSizeButton->hide();
    connect(TextSizeButton, &QToolButton::clicked, this, &TfrmHalsoDekMain::TextSizeButtonClick);
    panelLayout->addWidget(TextSizeButton);

    ReadAloudButton = new QToolButton(Panel4);
    ReadAloudButton->setObjectName(QStringLiteral("ReadAloudButton"));
    ReadAloudButton->setAutoRaise(true);
    ReadAloudButton->setFixedSize(kButtonWidth, kAppBarHeight);
    ReadAloudButton->setFocusPolicy(Qt::NoFocus);
    ReadAloudButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ReadAloudButton->setFont(windowFont(18));
    ReadAloudButton->setAccessibleName(QStringLiteral("Läs upp"));
    panelLayout->addWidget(ReadAloudButton);
    // The button keeps the focus where it is: the tap reads the answer box the patient is at.
    ReadAloud = new TReadAloud(
        ReadAloudButton,
        [this] { return ReadAloudText(QApplication::focusWidget(), Label2->text()); },
        ReadAloudWanted(), this);

    SpeedButton3 = topBarButton(AppBar, QStringLiteral("SpeedButton3"), GreenArrowPicture(),
                                QStringLiteral("Sök"),
                                QStringLiteral("Söker fram hälsodeklarationen för personnumret"));
    SpeedButton2 = topBarButton(AppBar, QStringLiteral("SpeedButton2"), BlueDiskettePicture(),
                                QStringLiteral("Spara"),
                                QStringLiteral("Sparar svaren i hälsodeklarationen"));
    SpeedButton2->hide();
    SpeedButton1 = topBarButton(AppBar, QStringLiteral("SpeedButton1"), RedCrossPicture(),
                                QStringLiteral("Stäng"),
                                QStringLiteral("Stänger hälsodeklarationen och går tillbaka till "
                                               "personnummerrutan"));
    connect(SpeedButton3, &QToolButton::clicked, this, &TfrmHalsoDekMain::SpeedButton3Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TfrmHalsoDekMain::SpeedButton2Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmHalsoDekMain::SpeedButton1Click);

    auto *barLayout = new QHBoxLayout(AppBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    barLayout->addWidget(Panel4);
    barLayout->addWidget(SpeedButton3);
    barLayout->addWidget(SpeedButton2);
    barLayout->addStretch(1);
    barLayout->addWidget(SpeedButton1);
}

void TfrmHalsoDekMain::buildIdentificationPage()
{
    TabSheet1 = panel(PageControl1, QStringLiteral("TabSheet1"));

    Panel2 = panel(TabSheet1, QStringLiteral("Panel2"));
    Panel2->setFixedHeight(kPersonnummerPanelHeight);
    oedit5 = new TwwDBEdit(Panel2);
    oedit5->setObjectName(QStringLiteral("oedit5"));
    oedit5->setFont(windowFont(32));
    oedit5->setMaxLength(kMaxPersonnummerLength);
    // The search tells the patient what is wrong with an incomplete number.
    oedit5->setAllowInvalidExit(true);
    oedit5->setPlaceholderText(QStringLiteral("Ange ditt personnummer här"));
    oedit5->setToolTip(oedit5->placeholderText());
    oedit5->setAccessibleName(QStringLiteral("Personnummer"));
    // Tapped to type in: a fingertip high at least, within its panel.
    oedit5->setMinimumHeight(kFingerTarget);
    oedit5->setAccessibleDescription(oedit5->placeholderText());
    connect(oedit5, &QLineEdit::returnPressed, this, [this] { SpeedButton3->click(); });
    auto *editLayout = new QVBoxLayout(Panel2);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->addWidget(oedit5);

    Panel3 = panel(TabSheet1, QStringLiteral("Panel3"));
    Label3 = new QLabel(QStringLiteral("Hälsodeklaration"), Panel3);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    Label4 = new QLabel(Panel3);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setFont(windowFont(13));
    auto *restLayout = new QVBoxLayout(Panel3);
    restLayout->addWidget(Label3, 1);
    restLayout->addWidget(Label4);

    LanguagePicker = new TLanguagePicker(TabSheet1);
    connect(LanguageEvents(), &KioskLanguageEvents::Changed, this,
            [this] { retranslateIdentificationPage(); });

    dummybutton = new QPushButton(TabSheet1);
    dummybutton->setObjectName(QStringLiteral("dummybutton"));
    dummybutton->setAccessibleName(QStringLiteral("Sök"));
    dummybutton->hide();

    auto *layout = new QVBoxLayout(TabSheet1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel2);
    layout->addWidget(LanguagePicker);
    layout->addWidget(Panel3, 1);
    PageControl1->addWidget(TabSheet1);
}

void TfrmHalsoDekMain::buildQuestionnairePage()
{
    TabSheet2 = panel(PageControl1, QStringLiteral("TabSheet2"));

    Panel5 = panel(TabSheet2, QStringLiteral("Panel5"));
    Panel5->setToolTip(QStringLiteral("Hälsodeklarationen laddas och fylls i här"));
    Label1 = new QLabel(Panel5);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ScrollBoxBettfys = new QScrollArea(Panel5);
    ScrollBoxBettfys->setObjectName(QStringLiteral("ScrollBoxBettfys"));
    ScrollBoxBettfys->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBoxBettfys->setWidgetResizable(true);
    ScrollBoxBettfys->setWidget(new QWidget);
    ScrollBoxBettfys->verticalScrollBar()->setSingleStep(kWheelStep);
    Panel6 = panel(Panel5, QStringLiteral("Panel6"));
    Panel6->setFixedHeight(kBottomStripHeight);
    auto *questionnaireLayout = new QVBoxLayout(Panel5);
    questionnaireLayout->setContentsMargins(0, 0, 0, 0);
    questionnaireLayout->setSpacing(0);
    questionnaireLayout->addWidget(Label1);
    questionnaireLayout->addWidget(ScrollBoxBettfys, 1);
    questionnaireLayout->addWidget(Panel6);

    // Covers the questionnaire while it is built.
    Panel1 = new QLabel(QStringLiteral("Laddar hälsodeklarationsfrågorna"), TabSheet2);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setAutoFillBackground(true);

    auto *layout = new QStackedLayout(TabSheet2);
    layout->setStackingMode(QStackedLayout::StackAll);
    layout->addWidget(Panel1);
    layout->addWidget(Panel5);
    Panel5->raise();
    PageControl1->addWidget(TabSheet2);
}

void TfrmHalsoDekMain::FormCreate(const QStringList &arguments)
{
    closenow = false;
    try {
        ResolveStartupPaths(arguments);
    } catch (const std::exception &error) {
        // Without a start folder there is no installation and no settings to run on.
        ShowError(messageOf(error));
        closenow = true;
        return;
    }
    Questionnaire->FHalsoSignYear = -1;
    klickatpostang = 0;

    SharedQuery = new TVNAdoQuery(this);
    SharedQuery->setObjectName(QStringLiteral("SharedQuery"));
    SharedQuery->SetConnection(Database1);
    SetSharedQuery(SharedQuery);

    // A malformed key of the installation ends the start-up: a guessed key would write
    // documents and read logins the clinic's other programs cannot.
    QString keyError;
    if (!LoadInstallationCipherKeys(&keyError)) {
        ShowError(keyError);
        closenow = true;
        return;
    }
    m_credentialCipher = std::make_unique<TextCipher>(CredentialKey());
    SetCredentialCipher(m_credentialCipher.get());

    // The settings' data-link file is the one the kiosk runs on.
    LoadDefaultDataProvider();

    applyVisualStyle(EnsureStyleSettings());

    // The same holds for an installation's own exit password.
    const ConfiguredExitPassword exitPassword = ReadConfiguredExitPassword();
    if (!exitPassword.error.isEmpty()) {
        ShowError(exitPassword.error);
        closenow = true;
        return;
    }
    m_exitPasswordHash = exitPassword.hash;

    IdleWatch->SetTimeout(TIdleReset::IdleTimeOverride().value_or(IdleTime()));
    Identification->SetCheckDigitRequired(CheckDigitRequired());
    TAnswerBox::SetFingerTargets(LargeTargetsWanted());

    Label4->setText(QStringLiteral("version: ") + DCAppFileInformation1->FProductVersion());

    PatchStandardDialogTexts();
    SetSignedInUser(QStringLiteral("Hälsodeklaration"));
    // A broken translation file costs the patients their translations, not the kiosk.
    if (const QString translationError = LoadClinicTranslations(); !translationError.isEmpty())
        ShowError(translationError);

    ReadOnlyQuery = new TVNAdoQuery(this);
    ReadOnlyQuery->setObjectName(QStringLiteral("ReadOnlyQuery"));
    ReadOnlyQuery->SetConnection(Database1);
    ReadOnlyQuery->SetLockType(LockType::ReadOnly);

    if (!ConnectAndBeginTransaction()) {
        closenow = true;
        return;
    }

    readPersonnummerPicture();

    QString running;
    if (CheckForNewExeFile(running) == kUpdateHandedOver) {
        HideProgress(false);
        m_startupExitCode = kExitCode;
        endProgram(kExitCode);
        return;
    }
    IdleWatch->Start();
}

void TfrmHalsoDekMain::applyVisualStyle(const QString &name)
{
    if (name.compare(kDefaultStyle, Qt::CaseInsensitive) == 0) {
        applyOnyxBlue(this);
        SetActiveVisualStyleName(kDefaultStyle);
        return;
    }
    for (const QString &key : QStyleFactory::keys()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            QApplication::setStyle(key);
            SetActiveVisualStyleName(key);
            return;
        }
    }
    // An unknown style leaves the default look.
}

void TfrmHalsoDekMain::readPersonnummerPicture()
{
    const QString maskSetting =
        ReadDatabaseValue(QStringLiteral("PersonnummerMask"), kNoPersonnummerMask);
    const int formatCode =
        ReadCounterValue(*Queries->IniData, QStringLiteral("Personnummer"), QStringLiteral("Mask"));
    Identification->SetPicture(PersonnummerPicture(maskSetting, formatCode));
}

bool TfrmHalsoDekMain::reconnectDatabases()
{
    if (!PrepareConnection(QString(), QString()))
        return false;
    for (TVNConnection *connection : {Database1, lopnrDatabase}) {
        connection->Close();
        connection->Open(Toolkit().ConnectionString);
    }
    return true;
}

bool TfrmHalsoDekMain::ConnectAndBeginTransaction()
{
    try {
        if (!Database1->Connected() && !reconnectDatabases()) {
            RestoreNormalCursor();
            return false;
        }
        try {
            if (Database1->InTransaction())
                Database1->RollbackTrans();
            Database1->BeginTrans();
        } catch (const std::exception &) {
            // A server that restarted while the kiosk waited shows only now that the link is
            // gone: connect again, once.
            if (Database1->Connected())
                throw;
            if (!reconnectDatabases()) {
                RestoreNormalCursor();
                return false;
            }
            Database1->BeginTrans();
        }
        return true;
    } catch (const std::exception &error) {
        RestoreNormalCursor();
        HideProgress(false);
        ShowNotice(ConnectionFailureText(messageOf(error)));
        return false;
    }
}

bool TfrmHalsoDekMain::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        FormActivate();
        break;
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked:
        // A dialog blocks the window's input on its own; none of the page's widgets does
        // anything with the notice, and handing it to each of its thousands of widgets took
        // a tenth of every save, once when the capture dialog opens and once when it closes.
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

void TfrmHalsoDekMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmHalsoDekMain::FormShow()
{
    const bool firstShow = !m_shownOnce;
    if (firstShow) {
        m_shownOnce = true;
        createKeyboard();
    }
    oedit5->setFocus();
    if (closenow) {
        // The start-up message has been shown; a kiosk session without a window manager may
        // never activate the window, and the kiosk must not stay up on a dead journal.
        QMetaObject::invokeMethod(
            this, [this] { FormActivate(); }, Qt::QueuedConnection);
        return;
    }
    if (firstShow) {
        // Now rather than while the first patient of the day signs.
        QMetaObject::invokeMethod(
            this, [this] { PrepareSignatureCapture(this); }, Qt::QueuedConnection);
    }
    if (PageControl1->currentIndex() == 0)
        qCInfo(lcShell) << "identification page ready";
}

void TfrmHalsoDekMain::createKeyboard()
{
    Keyboard = new TfrmVNTangentbord;
    Keyboard->FBeforeShowKeyboardEvent = [this](QObject *Sender, bool &, TfrmVNTangentbord *frm,
                                                QString &) { KeyboardBeforeShow(Sender, frm); };
    Keyboard->FAfterShowKeyboardEvent = [this](QObject *) { KeyboardAfterHide(); };
    Keyboard->FOnShowKeyboardEvent = [](QObject *, TfrmVNTangentbord *) {};
    if (OnScreenKeyboardWanted())
        new TKeyboardRequester(this);
    connect(qApp, &QApplication::focusChanged, this, [this] {
        if (Keyboard && Keyboard->HostDockSite() == this && Keyboard->isVisible())
            scrollFocusIntoView();
    });
}

void TfrmHalsoDekMain::KeyboardBeforeShow(QObject *Sender, TfrmVNTangentbord *frmKeyboard)
{
    const auto *control = qobject_cast<QWidget *>(Sender);
    if (control && control->window() != this)
        frmKeyboard->ManualFloat(QRect(0, 0, frmKeyboard->width(), frmKeyboard->height()));
    else
        frmKeyboard->ManualDock(
            this, QRect(0, height() - frmKeyboard->height(), width(), frmKeyboard->height()));
}

void TfrmHalsoDekMain::KeyboardAfterHide()
{
    if (Keyboard)
        Keyboard->ManualFloat(QRect(0, 0, Keyboard->width(), Keyboard->height()));
}

void TfrmHalsoDekMain::keyboardRoomChanged()
{
    const bool docked = Keyboard && Keyboard->HostDockSite() == this && Keyboard->isVisible();
    const int room = docked ? Keyboard->height() : 0;
    if (layout()->contentsMargins().bottom() == room)
        return;
    layout()->setContentsMargins(0, 0, 0, room);
    layout()->activate();
    if (docked)
        scrollFocusIntoView();
}

void TfrmHalsoDekMain::scrollFocusIntoView()
{
    QWidget *focus = QApplication::focusWidget();
    QWidget *content = ScrollBoxBettfys->widget();
    if (!focus || !content || !content->isAncestorOf(focus))
        return;
    // The whole row, with its question, where it fits.
    QWidget *shown = focus;
    for (QWidget *w = focus; w && w != content; w = w->parentWidget()) {
        if (w->inherits("TBettFysPanel")) {
            shown = w;
            break;
        }
    }
    if (shown->height() > ScrollBoxBettfys->viewport()->height())
        shown = focus;
    ScrollBoxBettfys->ensureWidgetVisible(shown, 0, 0);
}

void TfrmHalsoDekMain::FormActivate()
{
    if (closenow && !m_closeAllowed)
        endProgram(0);
}

void TfrmHalsoDekMain::closeEvent(QCloseEvent *event)
{
    // A close request from outside (the window manager, Alt+F4) would silently drop a patient's
    // unsaved answers and leave the kiosk; staff leave through the exit gesture.
    if (!m_closeAllowed) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TfrmHalsoDekMain::FormClose()
{
    Timer3->stop();
    // Close never throws; the keyboard may already be gone.
    Database1->Close();
    lopnrDatabase->Close();
    if (Keyboard)
        Keyboard->deleteLater();
}

void TfrmHalsoDekMain::endProgram(int exitCode)
{
    m_closeAllowed = true;
    close();
    ExitProgram(exitCode);
}

bool TfrmHalsoDekMain::eventFilter(QObject *watched, QEvent *event)
{
    // Not while the keyboard is being destroyed: it is no keyboard any more by then.
    if (auto *keyboard = qobject_cast<TfrmVNTangentbord *>(watched);
        keyboard && keyboard == Keyboard) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Resize:
        case QEvent::ParentChange:
            keyboardRoomChanged();
            break;
        default:
            break;
        }
    }
    // No menu of undo, paste and select-all for patients: it would bring back or carry what
    // someone typed before.
    if (event->type() == QEvent::ContextMenu)
        return true;
    if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget == this || isAncestorOf(widget))
            return FormMouseWheel(static_cast<QWheelEvent *>(event));
    }
    return QWidget::eventFilter(watched, event);
}

bool TfrmHalsoDekMain::FormMouseWheel(QWheelEvent *event)
{
    if (PageControl1->currentIndex() != 1)
        return false;
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return false;
    QScrollBar *bar = ScrollBoxBettfys->verticalScrollBar();
    bar->setValue(bar->value() + (delta < 0 ? bar->singleStep() : -bar->singleStep()));
    event->accept();
    return true;
}

void TfrmHalsoDekMain::SpeedButton1Click()
{
    const IdleResetAction action(IdleReset);
    if (Questionnaire->FModified) {
        if (AskYesNo(QStringLiteral("Vill du ångra inmatningen?")) != mrYes ||
            IdleReset->ClosePending())
            return;
        Questionnaire->DiscardAnswers();
    }

    returnToIdentification();

    // Exit gesture: Timer3 elapsing does not reset the count, so interrupted runs add up.
    if (!Timer3->isActive()) {
        Timer3->start();
        return;
    }
    ++klickatpostang;
    Timer3->start();
    if (klickatpostang < 3)
        return;
    klickatpostang = 0;
    askExitPassword();
}

void TfrmHalsoDekMain::askExitPassword()
{
    // Guessing is slowed down: a run of wrong passwords shuts the gesture for a while.
    if (!m_exitLockedUntil.hasExpired()) {
        Label2->setText(kExitLockedText);
        return;
    }
    QString password;
    if (!ShowInputDialog(QStringLiteral("Avsluta Razevaruro"), QStringLiteral("Ange lösenord:"),
                         password, QLatin1Char('*'), 10) ||
        IdleReset->ClosePending())
        return;
    if (ExitPasswordCheck(m_exitPasswordHash).Matches(password)) {
        endProgram(kExitCode);
        return;
    }
    if (++m_wrongExitPasswords < kExitPasswordTries)
        return;
    m_wrongExitPasswords = 0;
    m_exitLockedUntil = QDeadlineTimer(exitLockout());
    Label2->setText(kExitLockedText);
}

void TfrmHalsoDekMain::returnToIdentification()
{
    // The next patient starts in Swedish.
    LanguagePicker->Reset();
    ReadAloud->Stop();
    Identification->ClearNumber();
    // Text a patient copied stays in the clipboard for the next one to paste.
    if (QClipboard *clipboard = QGuiApplication::clipboard(); clipboard && clipboard->ownsClipboard())
        clipboard->clear();
    PageControl1->setCurrentIndex(0);
    Questionnaire->ClearPage();
    // On the hidden page the name still reached screen readers.
    Label1->clear();
    oedit5->setFocus();
    SpeedButton3->show();
    SpeedButton2->hide();
    Label2->setText(kPromptText + QLatin1Char('.'));
    // Each patient starts at the normal text size.
    Questionnaire->SetTextScale(100);
    TextSizeButton->hide();
    showTextScale();
}

void TfrmHalsoDekMain::TextSizeButtonClick()
{
    const int now = Questionnaire->TextScale();
    const auto &scales = TQuestionnairePage::kTextScales;
    const auto *at = std::find(std::begin(scales), std::end(scales), now);
    const auto *next = at == std::end(scales) || at + 1 == std::end(scales) ? std::begin(scales)
                                                                            : at + 1;
    Questionnaire->SetTextScale(*next);
    showTextScale();
}

void TfrmHalsoDekMain::showTextScale()
{
    const int scale = Questionnaire->TextScale();
    TextSizeButton->setText(QStringLiteral("Aa\n%1 %").arg(scale));
    TextSizeButton->setAccessibleDescription(
        QStringLiteral("Texten är %1 procent. Tryck för att ändra storleken.").arg(scale));
}

void TfrmHalsoDekMain::Timer3Timer()
{
    Timer3->stop();
}

void TfrmHalsoDekMain::SpeedButton2Click()
{
    const IdleResetAction action(IdleReset);
    // The idle time runs only while the save waits for the patient: the signature or a message.
    IdleSuspension saving(IdleWatch);
    Questionnaire->SpeedButton2Click();
}

void TfrmHalsoDekMain::createIdleReset()
{
    TIdleReset::Hooks hooks;
    hooks.questionnaireShown = [this] { return PageControl1->currentIndex() == 1; };
    hooks.abandon = [this] {
        // Through the keyboard's own request, so that it undocks and the page takes its room
        // back.
        if (Keyboard && Keyboard->isVisible())
            RequestHideKeyboard(this);
        Questionnaire->AbandonSave();
    };
    hooks.close = [this](bool questionnaireClosed) { closeForIdle(questionnaireClosed); };
    hooks.clearUnsent = [this] { clearUnsentNumber(); };
    IdleReset = new TIdleReset(this, std::move(hooks), this);
    IdleReset->setObjectName(QStringLiteral("IdleReset"));
    IdleWatch = IdleReset->Watch();
    connect(IdleReset, &TIdleReset::ActionsEnded, this, [this] {
        if (m_reopenPending)
            reopenAfterWake();
    });
}

void TfrmHalsoDekMain::reopenAfterWake()
{
    // A save under way reads the declaration again itself when its writing fails; the page is
    // re-read once that action has returned.
    if (IdleReset->ActionRunning()) {
        m_reopenPending = true;
        return;
    }
    m_reopenPending = false;
    if (PageControl1->currentIndex() != 1 || !Questionnaire->DeclarationOpen())
        return;
    if (Questionnaire->ReopenDeclaration())
        return;
    Questionnaire->DiscardAnswers();
    RestoreNormalCursor();
    returnToIdentification();
    Label2->setText(kWakeClosedText);
}

void TfrmHalsoDekMain::clearUnsentNumber()
{
    // A number typed and left, or a message naming one, is not for the next patient.
    const QString prompt = kPromptText + QLatin1Char('.');
    if (!oedit5->text().isEmpty() || (Label2->text() != prompt && Label2->text() != kPromptText) ||
        CurrentLanguage() != kSwedishLanguage) {
        LanguagePicker->Reset();
        Identification->ClearNumber();
        Label2->setText(prompt);
    }
}

void TfrmHalsoDekMain::retranslateIdentificationPage()
{
    oedit5->setPlaceholderText(Translate(QStringLiteral("Ange ditt personnummer här")));
    oedit5->setToolTip(oedit5->placeholderText());
    Label3->setText(Translate(QStringLiteral("Hälsodeklaration")));
    Label4->setText(Translate(QStringLiteral("version: ")) +
                    DCAppFileInformation1->FProductVersion());
    Panel1->setText(Translate(QStringLiteral("Laddar hälsodeklarationsfrågorna")));
    if (PageControl1->currentIndex() == 0)
        Label2->setText(Translate(kPromptText + QLatin1Char('.')));
}

void TfrmHalsoDekMain::closeForIdle(bool questionnaireClosed)
{
    m_reopenPending = false;
    // As the close button's Yes: what was not saved goes, earlier saves stay.
    if (Questionnaire->DeclarationOpen())
        Questionnaire->DiscardAnswers();
    RestoreNormalCursor();
    returnToIdentification();
    if (questionnaireClosed)
        Label2->setText(kIdleClosedText);
}

void TfrmHalsoDekMain::PageControl1Change()
{
    if (PageControl1->currentIndex() == 1)
        Questionnaire->PageControl1Change(standardhalsodeklaration);
}

void TfrmHalsoDekMain::SpeedButton3Click()
{
    if (PageControl1->currentIndex() != 0)
        return;
    const IdleResetAction action(IdleReset);
    // Neither the search nor the building of the page counts as nobody being there.
    IdleSuspension searching(IdleWatch);
    struct CursorReset
    {
        ~CursorReset() { RestoreNormalCursor(); }
    } cursorReset;

    if (!Identification->Identify(&standardhalsodeklaration) || IdleReset->ClosePending())
        return;
    Label2->setText(Translate(QStringLiteral(
        "Fyll i hälsodeklarationen och tryck på Spara (knappen med blåa disketten på).")));
    TVNAdoQuery *patient = Queries->QKUNDER;
    Label1->setText(patient->FieldByName(QStringLiteral("F_RNAMN")).AsString() + QLatin1Char(' ') +
                    patient->FieldByName(QStringLiteral("EFTERNAMN")).AsString());
    PageControl1->setCurrentIndex(1);
    SpeedButton3->hide();
    SpeedButton2->show();
    TextSizeButton->setVisible(TextSizeButtonWanted());
    showTextScale();
    PageControl1Change();
}

bool TfrmHalsoDekMain::signDocument(const SignRequest &request, QByteArray *rtf)
{
    // A kiosk left at the signature is closed like any other: the capture dialog is a dialog
    // waiting for the patient, which the idle watch counts as idle time.
    wwDBRichEdit1->setReadOnly(false);
    if (request.document.isEmpty()) {
        // The document stays Swedish; a line tells in which language the patient read the
        // questions.
        const QString languageLine = DeclarationLanguageLine();
        wwDBRichEdit1->SetText(languageLine.isEmpty() ? request.placeholder
                                                      : request.placeholder + u'\n' + languageLine);
    } else {
        wwDBRichEdit1->LoadRtf(request.document);
    }
    wwDBRichEdit1->StoreCompressed = true;
    const bool signedAll =
        SignDeclaration(*wwDBRichEdit1, request.patientName, request.btext, request.malsman2);
    if (signedAll && rtf)
        *rtf = wwDBRichEdit1->SaveRtf();
    // The journal keeps the document; the window keeps nothing of it, its undo history neither.
    wwDBRichEdit1->clear();
    wwDBRichEdit1->setDocumentTitle(kSignatureDocumentCaption);
    wwDBRichEdit1->setReadOnly(true);
    return signedAll;
}

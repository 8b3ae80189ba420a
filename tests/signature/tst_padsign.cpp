/*
 * Tests the signature capture dialog TfrmePadSign, the pen settings dialog and the pad helpers:
 * colour parsing, stored settings, combining pads, decoding reports and the workstation pad list.
 * Each dialog test first builds a PadFixture. The fixture points settings at a temporary folder
 * and sets an installation key. It installs a pad factory that returns TScriptedPad objects filled
 * from the fixture's providers and configure hook, and it records every message shown. Tests then
 * feed strokes in one of three ways: directly through PadData, through a scripted pad's Replay, or
 * as mouse, touch and tablet events on the screen pad. They check the ink in the SignArea image
 * with inkBounds. The factory captures the fixture, so the fixture is declared before the dialogs
 * it serves and is destroyed after them.
 */
#include "dialogrecorder.h"
#include "signature/padlayer.h"
#include "signature/pensettings.h"
#include "signature/screenpad.h"
#include "signature/scriptedpad.h"
#include "signature/tfrmepadsettings.h"
#include "signature/tfrmepadsign.h"
#include "testrunner.h"
#include "toolkit/dialogs.h"
#include "toolkit/settings.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Class IDs of the two providers the scripted pads list; tests compare them back in combo item
// texts and in stored default settings.
const QString kPadA = QStringLiteral("{A1A1A1A1-0000-0000-0000-000000000001}");
const QString kPadB = QStringLiteral("{B2B2B2B2-0000-0000-0000-000000000002}");
// Six tabs separate a device label from its class ID in each combo item text.
const QString kTabs = QStringLiteral("\t\t\t\t\t\t");
// Settings section under which pen size, pen colour and the default device are read and written.
const QString kEpad = QStringLiteral("ePad");

QString itemText(const QString &description, int device, const QString &classId)
{
    return description + u':' + QString::number(device) + kTabs + u'\u00A4' + classId + u'\u00A4';
}

// Settings hives in a temporary folder, recorded dialogs, and a scripted pad that each test
// configures; everything is restored when the fixture ends.
class PadFixture
{
public:
    // The old registry directory and installation key are saved here so the destructor can put
    // them back; m_dir is declared before them, so its folder already exists when the body runs.
    PadFixture() : m_oldRegistryDir(qgetenv("VN_REGISTRY_DIR")), m_oldKey(InstallationKey())
    {
        // Settings hives go into the temporary folder, which QTemporaryDir removes when the
        // fixture ends.
        qputenv("VN_REGISTRY_DIR", QFile::encodeName(m_dir.path()));
        SetInstallationKey(QStringLiteral("C_Kiosk_Sign\\"));
        // Every pad the code asks for while the fixture lives is a TScriptedPad given the dialog
        // as parent. It copies providers as they are at that moment and is then adjusted by
        // configure. A test must therefore set both before constructing the dialog.
        m_oldFactory = SetPadFactory([this](QWidget *dialog, QWidget *) -> TGIIEPad * {
            auto *pad = new TScriptedPad(dialog);
            pad->providers = providers;
            if (configure)
                configure(*pad);
            // Kept as QPointer, so a pad deleted with its dialog, or released by it, reads as null
            // instead of dangling.
            pads.append(pad);
            return pad;
        });
    }
    // Restores in reverse order of setup. A variable that was missing before (a null qgetenv
    // result) is unset again rather than set to an empty value.
    ~PadFixture()
    {
        SetPadFactory(std::move(m_oldFactory));
        SetInstallationKey(m_oldKey);
        if (m_oldRegistryDir.isNull())
            qunsetenv("VN_REGISTRY_DIR");
        else
            qputenv("VN_REGISTRY_DIR", m_oldRegistryDir);
    }
    // A copy would share the factory's captured this, and a move would leave it dangling.
    Q_DISABLE_COPY_MOVE(PadFixture)

    TScriptedPad *pad() const { return pads.isEmpty() ? nullptr : pads.constLast().data(); }

    // By default there is one provider with one device; the tests treat a provider whose last
    // field is false as the failing one.
    QList<TScriptedPad::Provider> providers{{kPadA, QStringLiteral("Padda"), 1, true}};
    // Optional hook run on each new pad after providers are copied, used to set data ranges, queue
    // reports or limit successful opens.
    std::function<void(TScriptedPad &)> configure;
    QList<QPointer<TScriptedPad>> pads;
    // Captures the messages and hints the code under test shows; tests count and inspect its shown
    // list.
    DialogRecorder dialogs;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldRegistryDir;
    QString m_oldKey;
    // The factory in place before this fixture. The destructor restores it even when a test has
    // replaced the fixture's own factory through SetPadFactory.
    PadFactory m_oldFactory;
};

// Returns false if the window does not become active before QTest's timeout, so callers wrap it in
// QVERIFY.
bool showActive(TfrmePadSign &dialog)
{
    dialog.show();
    return QTest::qWaitForWindowActive(&dialog);
}

// The dialog becoming active again, as after a message box closes.
void activateAgain(TfrmePadSign &dialog)
{
    // A synthetic WindowActivate sent straight to the dialog runs its activation handling at once,
    // without a real focus change.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&dialog, &activate);
}

// Smallest rectangle covering every pixel whose RGB equals the pen colour exactly. The union
// starts from a null QRect, so a picture with no such pixel gives a null rect. Antialiased edges
// of another shade are not counted.
QRect inkBounds(const QImage &image, const QColor &pen)
{
    QRect bounds;
    const QRgb ink = pen.rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == ink)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// True when at least one pixel is exactly the pen colour.
bool hasInk(const QImage &image, const QColor &pen)
{
    return !inkBounds(image, pen).isNull();
}

// One stroke as the pad reports it: a hover at the start, two touching reports from start to end
// at the given pressure, then a lift. Two touching reports are needed, since a single one, like
// the tap in strokeStartsAfterPenLifted, leaves no ink.
void feedStroke(TfrmePadSign &dialog, QPoint from, QPoint to, int pressure)
{
    dialog.PadData(from.x(), from.y(), 0, false);
    dialog.PadData(from.x(), from.y(), pressure, true);
    dialog.PadData(to.x(), to.y(), pressure, true);
    dialog.PadData(to.x(), to.y(), 0, false);
}

// Runs `step` once a modal dialog of type T is up (polled, not waited for), then gives up after
// a generous bound so that a fault cannot hang the test run.
template <typename T> void whenModal(std::function<void(T *)> step)
{
    // Parented to qApp rather than to any dialog, so it survives the dialog it waits for.
    auto *timer = new QTimer(qApp);
    // Shared, so that the lambda copy the connection keeps counts across every timeout.
    auto polls = std::make_shared<int>(0);
    // Polled every 5 ms; the 2000-poll bound therefore gives up after about ten seconds.
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, polls, step] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before step runs, because step may open another modal dialog whose nested
            // loop would otherwise let this timer fire again.
            timer->deleteLater();
            timer->stop();
            step(dialog);
        } else if (++*polls > 2000) {
            timer->stop();
            timer->deleteLater();
            // Rejecting whatever modal dialog is up lets the blocked exec return, so the test
            // fails instead of hanging.
            if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                modal->reject();
        }
    });
    // Must be started before the call that opens the modal dialog, because that call blocks in its
    // own event loop until the dialog closes.
    timer->start();
}

} // namespace

// Each private slot is one test; a slot with a _data twin runs once for each row that twin adds.
class TstPadSign : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void penColorFromSetting_data();
    void penColorFromSetting();
    void penSettingsStored();
    void listsDevicesAndOpensDefault_data();
    void listsDevicesAndOpensDefault();
    void layoutAndTexts();
    void everyControlIsAFingertip_data();
    void everyControlIsAFingertip();
    void emptyRangeIgnored_data();
    void emptyRangeIgnored();
    void mapsIntoMiddle_data();
    void mapsIntoMiddle();
    void penWidthFromPressure_data();
    void penWidthFromPressure();
    void strokeStartsAfterPenLifted();
    void okRefusedWhileNothingDrawn();
    void cancelAndCloseAlwaysAllowed();
    void penSettingsClearAndReread_data();
    void penSettingsClearAndReread();
    void noPadFound();
    void providerFailingTellsOnce();
    void padSoftwareMissingTellsOnce();
    void padSoftwareLostAtPenSettings();
    void scriptedSigningEndToEnd();
    void screenPadDrawsUnderPointer_data();
    void screenPadDrawsUnderPointer();
    void screenPadStylusPressure();
    void combinedPadsRouteCalls();
    void makerReportArguments_data();
    void makerReportArguments();
    void screenPadWithoutMakerSoftware();
};

// The setting is read as an integer with red in the lowest byte. $00123456 gives red 0x56, green
// 0x34 and blue 0x12, and the top byte is dropped, so $FF123456 gives the same colour. Text that
// is not a whole number, is empty, is a lone $, is wider than 32 bits or is hexadecimal without
// the $ falls back to (0, 0, 250).
void TstPadSign::penColorFromSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QColor>("colour");
    const QColor fallback(0, 0, 250);
    QTest::newRow("hexadecimal default") << u"$00FA0000"_qs << fallback;
    QTest::newRow("decimal of the default") << u"16384000"_qs << fallback;
    QTest::newRow("red is the lowest byte") << u"255"_qs << QColor(255, 0, 0);
    QTest::newRow("hexadecimal green") << u"$0000FF00"_qs << QColor(0, 255, 0);
    QTest::newRow("lower-case hexadecimal") << u"$00123456"_qs << QColor(0x56, 0x34, 0x12);
    QTest::newRow("system-colour byte ignored") << u"$FF123456"_qs << QColor(0x56, 0x34, 0x12);
    QTest::newRow("blanks around") << u" 255 "_qs << QColor(255, 0, 0);
    QTest::newRow("not a number") << u"blå"_qs << fallback;
    QTest::newRow("empty") << QString() << fallback;
    QTest::newRow("dollar alone") << u"$"_qs << fallback;
    QTest::newRow("more than 32 bits") << u"$100000000"_qs << fallback;
    QTest::newRow("hexadecimal without dollar") << u"FA0000"_qs << fallback;
}

void TstPadSign::penColorFromSetting()
{
    QFETCH(QString, setting);
    QFETCH(QColor, colour);
    // QColor equality compares the colour spec as well as the channels, so the parsed colour must
    // be plain RGB.
    QCOMPARE(PenColorFromSetting(setting), colour);
}

// With nothing stored, size reads 2 and colour (0, 0, 250). A written colour is stored in decimal
// as red + green * 256 + blue * 65536.
void TstPadSign::penSettingsStored()
{
    PadFixture fixture;
    QCOMPARE(ReadPenSize(), 2);
    QCOMPARE(ReadPenColor(), QColor(0, 0, 250));

    WritePenSettings(4, QColor(1, 2, 3));
    QCOMPARE(ReadSetting(kEpad, u"PenSize"_qs), u"4"_qs);
    QCOMPARE(ReadSetting(kEpad, u"PenColor"_qs), u"197121"_qs); // 1 + 2 * 256 + 3 * 65536
    QCOMPARE(ReadPenSize(), 4);
    QCOMPARE(ReadPenColor(), QColor(1, 2, 3));

    // Text, zero and negative sizes are each rejected and read back as the default 2.
    for (const QString &bad : {u"tjock"_qs, u"0"_qs, u"-3"_qs}) {
        WriteSetting(kEpad, u"PenSize"_qs, bad);
        QCOMPARE(ReadPenSize(), 2);
    }
}

// Device numbers count from 0 while labels count from 1. Stored device 1 of kPadB is therefore the
// third item, labelled Tavla:2. A device that no longer exists, or the class of the failing
// provider, falls back to the first item.
void TstPadSign::listsDevicesAndOpensDefault_data()
{
    QTest::addColumn<QString>("storedClass");
    QTest::addColumn<QString>("storedDevice");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("openedClass");
    QTest::addColumn<int>("openedDevice");
    QTest::newRow("stored default is the second device") << kPadB << u"1"_qs << 2 << kPadB << 1;
    QTest::newRow("nothing stored opens the first") << QString() << QString() << 0 << kPadA << 0;
    QTest::newRow("stored device is gone") << kPadB << u"5"_qs << 0 << kPadA << 0;
    QTest::newRow("stored class of a failing provider") << u"{C}"_qs << u"0"_qs << 0 << kPadA << 0;
}

void TstPadSign::listsDevicesAndOpensDefault()
{
    QFETCH(QString, storedClass);
    QFETCH(QString, storedDevice);
    QFETCH(int, selected);
    QFETCH(QString, openedClass);
    QFETCH(int, openedDevice);

    PadFixture fixture;
    // The middle provider fails, so only Padda's single device and Tavla's two devices are
    // expected in the combo.
    fixture.providers = {{kPadA, u"Padda"_qs, 1, true},
                         {u"{C}"_qs, u"Trasig"_qs, 1, false},
                         {kPadB, u"Tavla"_qs, 2, true}};
    // These ranges are expected to be read back from whichever device is opened into g_xMin,
    // g_xMax, g_yMin and g_yMax.
    fixture.configure = [](TScriptedPad &pad) {
        pad.minX = 10, pad.maxX = 2010, pad.minY = 20, pad.maxY = 1020;
    };
    // In the nothing-stored row no value is written, so both settings start missing.
    if (!storedClass.isEmpty()) {
        WriteSetting(kEpad, u"BrevDefaultClass"_qs, storedClass);
        WriteSetting(kEpad, u"BrevDefaultDeviceNr"_qs, storedDevice);
    }

    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));

    QCOMPARE(dialog.ComboBox1->count(), 3);
    QCOMPARE(dialog.ComboBox1->itemText(0), itemText(u"Padda"_qs, 1, kPadA));
    QCOMPARE(dialog.ComboBox1->itemText(1), itemText(u"Tavla"_qs, 1, kPadB));
    QCOMPARE(dialog.ComboBox1->itemText(2), itemText(u"Tavla"_qs, 2, kPadB));
    // Item data holds the device index within its provider: 0, 0 and 1.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(dialog.ComboBox1->itemData(i).toInt(), i == 2 ? 1 : 0);
    QVERIFY(dialog.ComboBox1->isEnabled());
    QCOMPARE(dialog.ComboBox1->currentIndex(), selected);

    TScriptedPad *pad = fixture.pad();
    QVERIFY(pad);
    QCOMPARE(pad->openProvider, openedClass);
    QCOMPARE(pad->openDevice, openedDevice);
    QCOMPARE(dialog.g_xMin, 10.0);
    QCOMPARE(dialog.g_xMax, 2010.0);
    QCOMPARE(dialog.g_yMin, 20.0);
    QCOMPARE(dialog.g_yMax, 1020.0);
    // The opened device is written back as the new default, in the fallback rows too.
    QCOMPARE(ReadSetting(kEpad, u"BrevDefaultClass"_qs), openedClass);
    QCOMPARE(ReadSetting(kEpad, u"BrevDefaultDeviceNr"_qs), QString::number(openedDevice));
    QVERIFY(dialog.BitBtn2->isEnabled());
    // Skipping the failing provider while listing shows no message.
    QVERIFY(fixture.dialogs.shown.isEmpty());

    // Choosing another device closes the open one first and remembers the new one.
    pad->calls.clear();
    // In every row here this moves to index 1, a kPadB item that differs from the current one.
    dialog.ComboBox1->setCurrentIndex(selected == 1 ? 2 : 1);
    // Only the first two calls are compared: closing must come before whatever opening calls
    // follow.
    QCOMPARE(pad->calls.mid(0, 2), (QStringList{u"CloseProvider"_qs, u"CloseConnection"_qs}));
    QCOMPARE(pad->openProvider, kPadB);
    QCOMPARE(ReadSetting(kEpad, u"BrevDefaultClass"_qs), kPadB);
}

// Pins the window sizes and texts of both dialogs; the settings spin box limits the pen size to
// 1..5.
void TstPadSign::layoutAndTexts()
{
    PadFixture fixture;
    TfrmePadSign dialog;
    QCOMPARE(dialog.windowTitle(), u"Signera digital med ePad"_qs);
    // Taller than the area and its two button rows need no more; the area keeps its size.
    QCOMPARE(dialog.size(), QSize(575, 354));
    QCOMPARE(dialog.picSignArea->size(), QSize(575, 222));
    QCOMPARE(dialog.SignArea().size(), QSize(575, 222));
    QCOMPARE(dialog.StaticText1->text(), u"Ange Patientens signatur på ePaden"_qs);
    QCOMPARE(dialog.BitBtn1->text(), u"Börja om"_qs);
    QCOMPARE(dialog.BitBtn3->text(), u"Avbryt"_qs);
    // Large enough for a finger.
    for (QWidget *button :
         {static_cast<QWidget *>(dialog.BitBtn1), static_cast<QWidget *>(dialog.BitBtn2),
          static_cast<QWidget *>(dialog.BitBtn3)})
        QVERIFY2(button->height() >= 35 && button->width() >= 100,
                 qPrintable(button->objectName()));

    TfrmePadSettings settings;
    QCOMPARE(settings.windowTitle(), u"Redigera signaturegenskaper"_qs);
    QCOMPARE(settings.size(), QSize(314, 259));
    QCOMPARE(settings.SpinEdit1->minimum(), 1);
    QCOMPARE(settings.SpinEdit1->maximum(), 5);
    QCOMPARE(settings.Button1->text(), u"Ändra..."_qs);
}

void TstPadSign::everyControlIsAFingertip_data()
{
    QTest::addColumn<bool>("penSettings");
    QTest::newRow("signature") << false;
    QTest::newRow("pen settings") << true;
}

// Every button, list and number box the signer taps is at least 9 mm on a 10-inch tablet
// (48 pixels) both ways, with its text whole.
void TstPadSign::everyControlIsAFingertip()
{
    QFETCH(bool, penSettings);
    PadFixture fixture;
    // unique_ptr deletes either dialog through the QDialog base, whose destructor is virtual.
    const std::unique_ptr<QDialog> dialog(penSettings ? static_cast<QDialog *>(new TfrmePadSettings)
                                                      : new TfrmePadSign);
    // The dialog is never shown; activating its layout gives the children their real geometry.
    dialog->layout()->activate();
    QList<QWidget *> controls;
    // Only tappable kinds count, and only if they would be visible inside this dialog's own
    // window, so hidden children and children in separate windows are skipped.
    for (QWidget *child : dialog->findChildren<QWidget *>()) {
        if ((qobject_cast<QAbstractButton *>(child) || qobject_cast<QComboBox *>(child) ||
             qobject_cast<QAbstractSpinBox *>(child)) &&
            child->isVisibleTo(dialog.get()) && child->window() == dialog.get())
            controls << child;
    }
    // Guards against the filter finding nothing, which would let the loop pass with no checks.
    QVERIFY(controls.size() >= 3);
    QStringList faults;
    for (const QWidget *control : std::as_const(controls)) {
        if (control->width() < 48 || control->height() < 48)
            faults << u"%1 is %2 x %3"_qs.arg(control->objectName())
                          .arg(control->width())
                          .arg(control->height());
        const auto *button = qobject_cast<const QPushButton *>(control);
        // The text plus 8 pixels must fit within the button's width; anything wider counts as cut.
        if (button && button->fontMetrics().horizontalAdvance(button->text()) + 8 > button->width())
            faults << u"%1 cuts its text"_qs.arg(control->objectName());
    }
    // Faults are collected first, so one run names every offending control.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u", ")));
}

// Each row gives one axis a zero-length range, min 100 and max 100.
void TstPadSign::emptyRangeIgnored_data()
{
    QTest::addColumn<int>("maxX");
    QTest::addColumn<int>("maxY");
    QTest::newRow("no width") << 100 << 1000;
    QTest::newRow("no height") << 1000 << 100;
}

// With an empty range on either axis, the test expects replayed reports to leave no ink and to
// leave FSomeDatareceived false.
void TstPadSign::emptyRangeIgnored()
{
    QFETCH(int, maxX);
    QFETCH(int, maxY);
    PadFixture fixture;
    fixture.configure = [maxX, maxY](TScriptedPad &pad) {
        pad.minX = 100, pad.maxX = maxX, pad.minY = 100, pad.maxY = maxY;
        pad.reports = {{200, 200, 0, false},
                       {200, 200, 3, true},
                       {600, 600, 3, true},
                       {900, 900, 3, true},
                       {900, 900, 0, false}};
    };
    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));
    // Replay returning true shows the reports were sent, so the missing ink comes from the dialog
    // ignoring them.
    QVERIFY(fixture.pad()->Replay());
    QVERIFY(!dialog.FSomeDatareceived);
    QVERIFY(!hasInk(dialog.SignArea(), dialog.pencolor));
}

void TstPadSign::mapsIntoMiddle_data()
{
    // The area is 575 x 222; the pad's range is 0..460 across (0.8 * 575 = 460 pixels, so one
    // unit is one pixel) and 0..1000 down.
    QTest::addColumn<int>("absX");
    // Down, the range maps onto 80 % of 222 = 177.6 pixels, starting at 22.2. Pad y 500 of 1000
    // therefore lands at 22.2 + 88.8 = 111.
    QTest::addColumn<int>("absY");
    QTest::addColumn<QPoint>("point");
    QTest::newRow("range minimum at 10 %") << 0 << 0 << QPoint(58, 22);        // 57.5, 22.2
    QTest::newRow("range maximum at 90 %") << 460 << 1000 << QPoint(518, 200); // 517.5, 199.8
    QTest::newRow("half rounds down to even") << 1 << 500 << QPoint(58, 111);  // 58.5
    QTest::newRow("half rounds up to even") << 2 << 500 << QPoint(60, 111);    // 59.5
}

// PadToArea maps a pad point into the middle 80 % of the area, and the ink from a minimal stroke
// must cover the mapped pixel.
void TstPadSign::mapsIntoMiddle()
{
    QFETCH(int, absX);
    QFETCH(int, absY);
    QFETCH(QPoint, point);
    PadFixture fixture;
    fixture.configure = [](TScriptedPad &pad) {
        pad.minX = 0, pad.maxX = 460, pad.minY = 0, pad.maxY = 1000;
    };
    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));
    QCOMPARE(dialog.PadToArea(absX, absY), point);

    // The ink lands there: a dot-sized stroke of width 1 around the point.
    feedStroke(dialog, {absX, absY}, {absX, absY + 1}, 1);
    QVERIFY(dialog.FSomeDatareceived);
    const QRect bounds = inkBounds(dialog.SignArea(), dialog.pencolor);
    QVERIFY2(bounds.contains(point), qPrintable(u"%1,%2 %3x%4"_qs.arg(bounds.x())
                                                    .arg(bounds.y())
                                                    .arg(bounds.width())
                                                    .arg(bounds.height())));
    // One pad unit down is 0.1776 pixel here, so the stroke is nearly a dot; the bound allows for
    // rounding into neighbouring pixels.
    QVERIFY(bounds.width() <= 2 && bounds.height() <= 3);
}

// Pressures 1 to 5 set the line width directly. A pressure of 0, or anything above 5, uses the
// stored pen size, which is 4 here.
void TstPadSign::penWidthFromPressure_data()
{
    QTest::addColumn<int>("pressure");
    QTest::addColumn<int>("width");
    QTest::newRow("no pressure uses the pen size") << 0 << 4;
    QTest::newRow("pressure 1") << 1 << 1;
    QTest::newRow("pressure 3") << 3 << 3;
    QTest::newRow("pressure 5") << 5 << 5;
    QTest::newRow("pressure 6 uses the pen size") << 6 << 4;
}

void TstPadSign::penWidthFromPressure()
{
    QFETCH(int, pressure);
    QFETCH(int, width);
    PadFixture fixture;
    // Written before the dialog is built, so the dialog's pensize is 4 when the test checks it.
    WriteSetting(kEpad, u"PenSize"_qs, u"4"_qs);
    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));
    QCOMPARE(dialog.pensize, 4);

    // A horizontal line across the middle; its thickness in the middle column is the width.
    feedStroke(dialog, {2000, 5000}, {8000, 5000}, pressure);
    const QImage image = dialog.SignArea();
    // The copy is the area as it shows, pixel for pixel, 24 bits per pixel.
    QCOMPARE(image.format(), QImage::Format_RGB888);
    // grab renders picSignArea as shown; converting it to the same format turns QImage equality
    // into a pixel-for-pixel comparison.
    QCOMPARE(image, dialog.picSignArea->grab().toImage().convertToFormat(QImage::Format_RGB888));
    int thickness = 0;
    for (int y = 0; y < image.height(); ++y)
        thickness += image.pixel(image.width() / 2, y) == dialog.pencolor.rgb() ? 1 : 0;
    QCOMPARE(thickness, width);
}

void TstPadSign::strokeStartsAfterPenLifted()
{
    PadFixture fixture;
    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));

    // A tap draws nothing.
    dialog.PadData(5000, 5000, 0, false);
    dialog.PadData(5000, 5000, 0, true);
    dialog.PadData(5000, 5000, 0, false);
    QVERIFY(!dialog.FSomeDatareceived);

    // The first pen-down report of a freshly opened pad starts a stroke rather than drawing a
    // line from the corner.
    dialog.PadData(6000, 6000, 2, true);
    dialog.PadData(7000, 6000, 2, true);
    const QRect bounds = inkBounds(dialog.SignArea(), dialog.pencolor);
    // Ink starting past x = 300 shows that no line was drawn in from the area's left edge.
    QVERIFY(bounds.left() > 300);

    // Two strokes are not joined across the lift.
    dialog.StartOver();
    QVERIFY(!dialog.FSomeDatareceived);
    QVERIFY(!hasInk(dialog.SignArea(), dialog.pencolor));
    feedStroke(dialog, {1000, 1000}, {2000, 1000}, 2);
    feedStroke(dialog, {8000, 9000}, {9000, 9000}, 2);
    const QImage image = dialog.SignArea();
    // Pad (5000, 5000) is exactly halfway between the end of the first stroke (2000, 1000) and the
    // start of the second (8000, 9000). A joining line would pass through it, so it must stay
    // white.
    QVERIFY(image.pixel(dialog.PadToArea(5000, 5000)) == qRgb(255, 255, 255));
}

// OK with nothing drawn shows one hint, anchored at BitBtn2, and keeps the dialog open. After a
// stroke, OK accepts and closes with no further message, closing the provider before the
// connection.
void TstPadSign::okRefusedWhileNothingDrawn()
{
    PadFixture fixture;
    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));

    QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    QVERIFY(fixture.dialogs.shown.at(0).hint);
    QCOMPARE(fixture.dialogs.shown.at(0).hintTitle, u"Information"_qs);
    QCOMPARE(fixture.dialogs.shown.at(0).text, u"Ingen signatur detekterad!\r\rFörsök igen.\r"_qs);
    QCOMPARE(fixture.dialogs.shown.at(0).hintControl, dialog.BitBtn2);
    dialog.accept(); // the close rule holds whatever way OK comes
    QVERIFY(dialog.isVisible());

    // Pressure 0 still inks when the pen touches; the width then comes from the pen size.
    feedStroke(dialog, {2000, 2000}, {4000, 3000}, 0);
    TScriptedPad *pad = fixture.pad();
    // Cleared, so that only the calls made by accepting are compared.
    pad->calls.clear();
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
    QCOMPARE(accepted.size(), 1);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    QCOMPARE(pad->calls, (QStringList{u"CloseProvider"_qs, u"CloseConnection"_qs}));
}

// Cancel with nothing drawn, and closing the window after drawing, both reject with no prompt and
// leave the pad with no device open (openDevice -1).
void TstPadSign::cancelAndCloseAlwaysAllowed()
{
    PadFixture fixture;
    {
        TfrmePadSign dialog;
        QVERIFY(showActive(dialog));
        QTest::mouseClick(dialog.BitBtn3, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(fixture.pad()->openDevice, -1);
    }
    {
        TfrmePadSign dialog;
        QVERIFY(showActive(dialog));
        feedStroke(dialog, {2000, 2000}, {4000, 3000}, 0);
        // QWidget::close returns true only when the close event was accepted.
        QVERIFY(dialog.close());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(fixture.pad()->openDevice, -1);
    }
    QVERIFY(fixture.dialogs.shown.isEmpty());
}

void TstPadSign::penSettingsClearAndReread_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("closed with OK") << true;
    QTest::newRow("cancelled") << false;
}

void TstPadSign::penSettingsClearAndReread()
{
    QFETCH(bool, ok);
    PadFixture fixture;
    WriteSetting(kEpad, u"PenSize"_qs, u"3"_qs);
    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));
    feedStroke(dialog, {2000, 2000}, {4000, 3000}, 0);
    QVERIFY(dialog.FSomeDatareceived);

    // Captured inside the callback, because the settings dialog is gone once SpeedButton1Click
    // returns.
    int shownSize = 0;
    QColor shownColour;
    // Queued before SpeedButton1Click, which blocks in the settings dialog's modal loop until a
    // button there closes it.
    whenModal<TfrmePadSettings>([&](TfrmePadSettings *settings) {
        shownSize = settings->SpinEdit1->value();
        shownColour = settings->ShapeColor();
        if (ok) {
            // Queued before Button1 is clicked, so the colour dialog that click opens is found and
            // answered from within this callback's nested loop.
            whenModal<QColorDialog>([](QColorDialog *colours) {
                colours->setCurrentColor(QColor(0, 128, 0));
                colours->accept();
            });
            settings->Button1->click();
            settings->SpinEdit1->setValue(5);
            QTest::mouseClick(settings->BitBtn1, Qt::LeftButton);
        } else {
            // Changed elsewhere meanwhile: the capture dialog reads it afresh.
            WriteSetting(kEpad, u"PenColor"_qs, u"255"_qs);
            settings->SpinEdit1->setValue(1);
            QTest::mouseClick(settings->BitBtn2, Qt::LeftButton);
        }
    });
    dialog.SpeedButton1Click();

    QCOMPARE(shownSize, 3);
    // The settings dialog shows the stored size 3 and the default colour, since no colour had been
    // written.
    QCOMPARE(shownColour, QColor(0, 0, 250));
    // Either way, the drawing made before opening pen settings is cleared.
    QVERIFY(!dialog.FSomeDatareceived);
    QVERIFY(!hasInk(dialog.SignArea(), QColor(0, 0, 250)));
    if (ok) {
        QCOMPARE(dialog.pensize, 5);
        QCOMPARE(dialog.pencolor, QColor(0, 128, 0));
        QCOMPARE(ReadSetting(kEpad, u"PenSize"_qs), u"5"_qs);
        // 32768 is 128 * 256: green in the middle byte.
        QCOMPARE(ReadSetting(kEpad, u"PenColor"_qs), u"32768"_qs);
    } else {
        QCOMPARE(dialog.pensize, 3);
        // On cancel the capture dialog still rereads the settings. It picks up the red written
        // meanwhile and keeps size 3, since the 1 entered was discarded.
        QCOMPARE(dialog.pencolor, QColor(255, 0, 0));
        QCOMPARE(ReadSetting(kEpad, u"PenSize"_qs), u"3"_qs);
    }
    // The pad is open again and draws in the new colour.
    QVERIFY(fixture.pad());
    QCOMPARE(fixture.pad()->openDevice, 0);
    feedStroke(dialog, {2000, 2000}, {4000, 3000}, 0);
    QVERIFY(hasInk(dialog.SignArea(), dialog.pencolor));
    QVERIFY(fixture.dialogs.shown.isEmpty());
}

// With no providers, the combo holds a single disabled placeholder item and OK stays enabled;
// pressing OK only shows a hint.
void TstPadSign::noPadFound()
{
    PadFixture fixture;
    fixture.providers.clear();
    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));
    QCOMPARE(dialog.ComboBox1->count(), 1);
    QCOMPARE(dialog.ComboBox1->currentText(), u"Inga ePads funna!"_qs);
    QVERIFY(!dialog.ComboBox1->isEnabled());
    QVERIFY(dialog.BitBtn2->isEnabled());
    QVERIFY(fixture.dialogs.shown.isEmpty());

    QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    QVERIFY(fixture.dialogs.shown.at(0).hint);
}

void TstPadSign::providerFailingTellsOnce()
{
    PadFixture fixture;
    // Listed, but it cannot be opened to sign.
    fixture.configure = [](TScriptedPad &pad) { pad.openProviderSuccesses = 1; };
    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));
    // One information box rather than a hint, naming the class ID. No range is read and no default
    // is stored.
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    QCOMPARE(fixture.dialogs.shown.at(0).kind, DialogKind::Information);
    QVERIFY(!fixture.dialogs.shown.at(0).hint);
    QCOMPARE(fixture.dialogs.shown.at(0).text, u"Det gick inte att öppna "_qs + kPadA + u'!');
    QCOMPARE(dialog.g_xMax, 0.0);
    // kSettingMissing is what ReadSetting is compared against for a value never written.
    QVERIFY(ReadSetting(kEpad, u"BrevDefaultClass"_qs) == kSettingMissing);

    // The message closing makes the dialog active again: the drawing is cleared, not re-told.
    activateAgain(dialog);
    activateAgain(dialog);
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    // Reactivation creates no new pad, so the fixture still holds one.
    QCOMPARE(fixture.pads.size(), 1);

    fixture.pad()->reports = {{100, 100, 0, false}, {100, 100, 2, true}, {900, 900, 2, true}};
    fixture.pad()->Replay();
    // Reports arriving after the failed open still draw nothing.
    QVERIFY(!dialog.FSomeDatareceived);
}

void TstPadSign::padSoftwareMissingTellsOnce()
{
    PadFixture fixture;
    // Replaces the fixture's factory for this test; the fixture's destructor still restores the
    // factory from before the fixture.
    SetPadFactory([](QWidget *, QWidget *) -> TGIIEPad * {
        throw std::runtime_error("Klassen är inte registrerad");
    });
    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    QCOMPARE(fixture.dialogs.shown.at(0).kind, DialogKind::Error);
    // The error text ends with the exception's own message after two \r.
    QCOMPARE(fixture.dialogs.shown.at(0).text,
             u"Det gick inte att lista anslutna ePads!\r\rKontrollera att ePad-drivrutinerna är "
             "installerade och försök igen.\r\rKlassen är inte registrerad"_qs);
    // There is no pad object and OK is disabled, unlike the no-pad-found case, where OK stays
    // enabled.
    QVERIFY(!dialog.GIIEPad1);
    QVERIFY(!dialog.BitBtn2->isEnabled());

    activateAgain(dialog);
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    // Selecting does nothing without a pad; cancel still closes.
    dialog.ComboBox1Change();
    QTest::mouseClick(dialog.BitBtn3, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
}

// When pen settings close, the dialog asks the factory for pads again. Here that throws, so the
// old pad must already be gone, the combo empty and exactly one error shown.
void TstPadSign::padSoftwareLostAtPenSettings()
{
    PadFixture fixture;
    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));
    QCOMPARE(dialog.ComboBox1->count(), 1);
    // QPointer becomes null once the first pad is deleted.
    QPointer<TScriptedPad> first = fixture.pad();

    SetPadFactory([](QWidget *, QWidget *) -> TGIIEPad * { throw std::runtime_error("borta"); });
    whenModal<TfrmePadSettings>([](TfrmePadSettings *settings) { settings->reject(); });
    dialog.SpeedButton1Click();

    // The earlier pad was closed and released; its items went with it.
    QVERIFY(!first);
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    QCOMPARE(fixture.dialogs.shown.at(0).kind, DialogKind::Error);
    QVERIFY(fixture.dialogs.shown.at(0).text.endsWith(u"\r\rborta"_qs));
    QCOMPARE(dialog.ComboBox1->count(), 0);
    QVERIFY(!dialog.BitBtn2->isEnabled());
    activateAgain(dialog);
    QCOMPARE(fixture.dialogs.shown.size(), 1);
}

void TstPadSign::scriptedSigningEndToEnd()
{
    PadFixture fixture;
    fixture.configure = [](TScriptedPad &pad) {
        pad.minX = -500, pad.maxX = 500, pad.minY = -300, pad.maxY = 300;
        pad.reports = {{-400, -200, 0, false}, {-400, -200, 0, true}, {-100, 100, 0, true},
                       {200, -100, 0, true},   {400, 200, 0, true},   {400, 200, 0, false}};
    };
    TfrmePadSign dialog;
    dialog.StaticText1->setText(u"Ange Målsmans signatur på ePaden"_qs);

    // Polled from inside exec's loop until the pad has a device open. OK is then pressed once too
    // early, the strokes are replayed, and OK is pressed again.
    auto *poll = new QTimer(&dialog);
    poll->setInterval(5);
    // A stack variable captured by reference; the lambda runs only inside exec, within this
    // function, so the reference stays valid.
    int polls = 0;
    connect(poll, &QTimer::timeout, &dialog, [&] {
        TScriptedPad *pad = fixture.pad();
        if (pad && pad->openDevice >= 0) {
            poll->stop();
            QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton); // refused: nothing yet
            pad->Replay();
            QTest::mouseClick(dialog.BitBtn2, Qt::LeftButton);
        } else if (++polls > 2000) {
            // A bounded wait: rejecting makes the exec comparison fail instead of hanging the run.
            dialog.reject();
        }
    });
    poll->start();
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));

    // The one message is the refusal of the early OK.
    QCOMPARE(fixture.dialogs.shown.size(), 1);
    const QImage picture = dialog.SignArea();
    QCOMPARE(picture.format(), QImage::Format_RGB888);
    const QRect bounds = inkBounds(picture, QColor(0, 0, 250));
    // From (-400, -200) to (400, 200) of the pad: 20 % and 80 % of the range.
    const QPoint topLeft(int(0.1 * 575 + 0.8 * 575 * 0.1), qRound(0.1 * 222 + 0.8 * 222 / 6));
    QVERIFY(qAbs(bounds.left() - topLeft.x()) <= 1);
    // Pad x 400 sits as far from the right end as -400 does from the left, so the right edge
    // mirrors 103 to 472.
    QVERIFY(qAbs(bounds.right() - (575 - topLeft.x())) <= 1);
    QVERIFY(bounds.height() > 100);
    // The last two pad calls come from accepting: the provider is closed before the connection.
    QCOMPARE(fixture.pad()->calls.mid(fixture.pad()->calls.size() - 2),
             (QStringList{u"CloseProvider"_qs, u"CloseConnection"_qs}));
}

void TstPadSign::screenPadDrawsUnderPointer_data()
{
    QTest::addColumn<bool>("touch");
    QTest::newRow("mouse") << false;
    QTest::newRow("finger") << true;
}

void TstPadSign::screenPadDrawsUnderPointer()
{
    QFETCH(bool, touch);
    PadFixture fixture;
    // With an empty factory, the test expects the screen alone in the combo, as one device.
    SetPadFactory({});
    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));
    QCOMPARE(dialog.ComboBox1->count(), 1);
    QCOMPARE(dialog.ComboBox1->itemText(0), itemText(u"Skärmen"_qs, 1, TScreenPad::ClassID));
    QWidget *area = dialog.picSignArea;

    // Moving over the area without pressing draws nothing.
    QTest::mouseMove(area, QPoint(150, 100));
    QVERIFY(!dialog.FSomeDatareceived);

    const QList<QPoint> path{{100, 60}, {200, 120}, {300, 150}, {420, 90}};
    if (touch) {
        // The test owns the device; it unregisters itself when deleted.
        const std::unique_ptr<QPointingDevice> screen(QTest::createTouchDevice());
        QPointingDevice *device = screen.get();
        // Touch points are given in area coordinates, while the events go to the dialog's window.
        QTest::touchEvent(&dialog, device).press(0, path.first(), area);
        for (qsizetype i = 1; i < path.size(); ++i)
            QTest::touchEvent(&dialog, device).move(0, path.at(i), area);
        QTest::touchEvent(&dialog, device).release(0, path.last(), area);
    } else {
        QTest::mousePress(area, Qt::LeftButton, {}, path.first());
        for (qsizetype i = 1; i < path.size(); ++i)
            QTest::mouseMove(area, path.at(i));
        QTest::mouseRelease(area, Qt::LeftButton, {}, path.last());
    }
    QVERIFY(dialog.FSomeDatareceived);
    const QImage image = dialog.SignArea();
    // Every vertex of the path is inked exactly in the pen colour, so pointer and image
    // coordinates match one to one.
    for (const QPoint &point : path)
        QVERIFY2(image.pixel(point) == dialog.pencolor.rgb(),
                 qPrintable(u"%1,%2"_qs.arg(point.x()).arg(point.y())));
    const QRect bounds = inkBounds(image, dialog.pencolor);
    // Ink stays within 2 pixels of the path's extremes, allowing for the line's width.
    QVERIFY(bounds.left() >= 98 && bounds.right() <= 422);
    QVERIFY(bounds.top() >= 58 && bounds.bottom() <= 152);

    // After the lift, the next stroke is not joined to the last.
    dialog.StartOver();
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(400, 180));
    QTest::mouseMove(area, QPoint(450, 180));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(450, 180));
    // The new stroke at y 180 adds no ink above 178, while a line joined from the earlier end
    // point (420, 90) would.
    QCOMPARE(inkBounds(dialog.SignArea(), dialog.pencolor).top() >= 178, true);
}

void TstPadSign::screenPadStylusPressure()
{
    PadFixture fixture;
    SetPadFactory({});
    TfrmePadSign dialog;
    QVERIFY(showActive(dialog));
    QWidget *area = dialog.picSignArea;
    // A pen-type device with position and pressure; the last two arguments are at most 1 touch
    // point and 3 buttons.
    const QPointingDevice stylus(
        u"stylus"_qs, 7, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    // Sends one tablet event straight to the area and reports whether it was accepted. A true
    // result shows the area handled tablet input itself, rather than leaving Qt to synthesise
    // mouse events.
    const auto send = [&](QEvent::Type type, QPointF position, qreal pressure) {
        QTabletEvent event(type, &stylus, position, area->mapToGlobal(position), pressure, 0, 0, 0,
                           0, 0, {}, Qt::LeftButton,
                           type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
        QApplication::sendEvent(area, &event);
        return event.isAccepted();
    };
    // Light pressure: 0.55 of full is 3 of the pad's 5 steps, so a 3-pixel line.
    QVERIFY(send(QEvent::TabletPress, QPointF(100.4, 111), 0.55));
    QVERIFY(send(QEvent::TabletMove, QPointF(300, 111), 0.55));
    QVERIFY(send(QEvent::TabletMove, QPointF(450, 111), 0.55));
    QVERIFY(send(QEvent::TabletRelease, QPointF(450, 111), 0));
    const QImage image = dialog.SignArea();
    int thickness = 0;
    for (int y = 0; y < image.height(); ++y)
        thickness += image.pixel(200, y) == dialog.pencolor.rgb() ? 1 : 0;
    QCOMPARE(thickness, 3);
    // The press at x 100.4 inks pixel 100, so the line starts under the stylus.
    QCOMPARE(image.pixel(100, 111), dialog.pencolor.rgb());
}

// The combined pad lists its pads' providers in the given order, and each call after an open is
// checked to reach only the pad owning that provider.
void TstPadSign::combinedPadsRouteCalls()
{
    auto *first = new TScriptedPad;
    first->providers = {{kPadA, u"Padda"_qs, 2, true}};
    auto *second = new TScriptedPad;
    second->providers = {{kPadB, u"Tavla"_qs, 1, true}};
    second->maxX = 777;
    QObject owner;
    TGIIEPad *pad = CombinePads({first, second}, &owner);
    QCOMPARE(pad->GetNumProviders(), 2);
    QCOMPARE(pad->GetProviderClassID(0), kPadA);
    QCOMPARE(pad->GetProviderClassID(1), kPadB);
    // An index past the last provider gives an empty class ID.
    QCOMPARE(pad->GetProviderClassID(2), QString());
    QCOMPARE(pad->GetProviderDescription(kPadB), u"Tavla"_qs);

    QVERIFY(pad->OpenProvider(kPadA));
    QCOMPARE(pad->GetNumDevices(), 2);
    pad->CloseProvider();
    QVERIFY(pad->OpenProvider(kPadB));
    QVERIFY(pad->OpenConnection(0));
    QCOMPARE(second->openDevice, 0);
    QCOMPARE(first->openDevice, -1);
    // The range comes from second, the pad whose provider is open.
    QCOMPARE(pad->ConnGetDataRangeMaxX(), 777);
    // An unknown class ID opens nothing.
    QVERIFY(!pad->OpenProvider(u"{unknown}"_qs));

    // Reports raised by an inner pad reach the combined pad's own OnPadData signal.
    QSignalSpy reports(pad, &TGIIEPad::OnPadData);
    second->reports = {{1, 2, 3, true}};
    QVERIFY(second->Replay());
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).at(0).toInt(), 1);

    pad->CloseProvider();
    pad->CloseConnection();
    QCOMPARE(second->openDevice, -1);
    // Once closed, a range query gives 0.
    QCOMPARE(pad->ConnGetDataRangeMaxX(), 0);
}

void TstPadSign::makerReportArguments_data()
{
    QTest::addColumn<QList<qint64>>("arguments");
    QTest::addColumn<bool>("read");
    // abs_x, abs_y, abs_z, fTouch, fTap, bmButtonState, dwTimeStamp, dwSequenceNum
    const QList<qint64> report{1200, 340, 512, -1, 0, 2, 4000000000LL, 77};
    QTest::newRow("eight, as the control raises it") << report << true;
    // One leading extra value is taken as the sender and skipped. Seven values, ten values or none
    // are rejected.
    QTest::newRow("nine, with a sender in front") << (QList<qint64>{0x1234} + report) << true;
    QTest::newRow("seven") << report.mid(1) << false;
    QTest::newRow("ten") << (QList<qint64>{0, 0} + report) << false;
    QTest::newRow("none") << QList<qint64>() << false;
}

void TstPadSign::makerReportArguments()
{
    QFETCH(QList<qint64>, arguments);
    QFETCH(bool, read);
    const std::optional<PadReport> report = PadReportOf(arguments);
    QCOMPARE(report.has_value(), read);
    if (!read)
        return;
    QCOMPARE(report->absX, 1200);
    QCOMPARE(report->absY, 340);
    QCOMPARE(report->absZ, 512);
    QVERIFY(report->touch); // VARIANT_TRUE is -1
    QVERIFY(!report->tap);
    QCOMPARE(report->buttonState, 2);
    QCOMPARE(report->timeStamp, 4000000000u);
    QCOMPARE(report->sequenceNumber, 77u);
}

void TstPadSign::screenPadWithoutMakerSoftware()
{
    QWidget dialog;
    auto *area = new QWidget(&dialog);
    // The maker's software missing: the screen alone, without an error.
    TGIIEPad *pads = WorkstationPads(
        [](QWidget *) -> TGIIEPad * { throw std::runtime_error("Class not registered"); }, &dialog,
        area);
    // The factory throws, yet the result lists one provider, the screen, with one device, and no
    // message is involved.
    QCOMPARE(pads->GetNumProviders(), 1);
    QCOMPARE(pads->GetProviderDescription(pads->GetProviderClassID(0)), TScreenPad::Description);
    QVERIFY(pads->OpenProvider(pads->GetProviderClassID(0)));
    QCOMPARE(pads->GetNumDevices(), 1);

    // Installed: its pads, then the screen.
    TGIIEPad *both = WorkstationPads(
        [](QWidget *parent) {
            auto *maker = new TScriptedPad(parent);
            maker->providers = {{kPadA, u"Padda"_qs, 1, true}};
            // Casting makes the lambda's deduced return type TGIIEPad *, matching the factory
            // type.
            return static_cast<TGIIEPad *>(maker);
        },
        &dialog, area);
    QCOMPARE(both->GetNumProviders(), 2);
    QCOMPARE(both->GetProviderClassID(0), kPadA);
    QCOMPARE(both->GetProviderDescription(both->GetProviderClassID(1)), TScreenPad::Description);
}

// Registers the test class with the runner; the moc include provides the Q_OBJECT code for a class
// defined in a .cpp file.
VN_REGISTER_TEST(TstPadSign)
#include "tst_padsign.moc"

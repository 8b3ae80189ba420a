/*
 * Chooses and builds the signature pad for a capture dialog. CreatePad uses an installed factory
 * or the default, which on Windows tries the pad maker's control and otherwise falls back to the
 * screen pad. When the maker's control exists, TCombinedPad joins it and the screen pad and routes
 * provider and connection calls to whichever one owns the class ID. PadReportOf turns the
 * control's event arguments into a report.
 */
#include "signature/padlayer.h"

#include "signature/screenpad.h"

#include <QLoggingCategory>
#include <QWidget>
#include <stdexcept>

// With QtWarningMsg as the default level, the qCInfo message below is suppressed unless logging
// rules enable this category.
Q_LOGGING_CATEGORY(lcPads, "vn.signature.pads", QtWarningMsg)

#ifdef Q_OS_WIN
// padlayer_win.cpp: the pad maker's control; throws when its software is not installed.
TGIIEPad *CreateMakerPad(QWidget *dialog);
#endif

namespace {

// Relays every child's OnPadData signal, so whichever pad is connected reports through this one
// object.
class TCombinedPad final : public TGIIEPad
{
public:
    TCombinedPad(const QList<TGIIEPad *> &pads, QObject *parent) : TGIIEPad(parent), m_pads(pads)
    {
        for (TGIIEPad *pad : pads) {
            // Reparenting makes this object own the children, so they are deleted along with it.
            pad->setParent(this);
            connect(pad, &TGIIEPad::OnPadData, this, &TGIIEPad::OnPadData);
        }
    }

    int GetNumProviders() override
    {
        int count = 0;
        for (TGIIEPad *pad : std::as_const(m_pads))
            count += pad->GetNumProviders();
        return count;
    }

    // Maps a flat index across the pads. Example: counts 2 and 1; index 2 is not below 2, drops to
    // 0, and goes to the second pad's index 0.
    QString GetProviderClassID(int providerIndex) override
    {
        for (TGIIEPad *pad : std::as_const(m_pads)) {
            const int count = pad->GetNumProviders();
            if (providerIndex < count)
                return providerIndex >= 0 ? pad->GetProviderClassID(providerIndex) : QString();
            providerIndex -= count;
        }
        return {};
    }

    QString GetProviderDescription(const QString &classId) override
    {
        TGIIEPad *pad = owner(classId);
        return pad ? pad->GetProviderDescription(classId) : QString();
    }

    // Remembers the owning pad; OpenConnection and GetNumDevices go only to it.
    bool OpenProvider(const QString &classId) override
    {
        m_provider = owner(classId);
        return m_provider && m_provider->OpenProvider(classId);
    }

    int GetNumDevices() override { return m_provider ? m_provider->GetNumDevices() : 0; }

    void CloseProvider() override
    {
        for (TGIIEPad *pad : std::as_const(m_pads))
            pad->CloseProvider();
    }

    // The connection goes to the pad whose provider was opened last; with none open this fails.
    bool OpenConnection(int deviceNumber) override
    {
        m_connection = m_provider;
        return m_connection && m_connection->OpenConnection(deviceNumber);
    }

    // Closes on every pad, since the one that was connected is not tracked per pad.
    void CloseConnection() override
    {
        for (TGIIEPad *pad : std::as_const(m_pads))
            pad->CloseConnection();
        m_connection = nullptr;
    }

    int ConnGetDataRangeMinX() override
    {
        return m_connection ? m_connection->ConnGetDataRangeMinX() : 0;
    }
    int ConnGetDataRangeMaxX() override
    {
        return m_connection ? m_connection->ConnGetDataRangeMaxX() : 0;
    }
    int ConnGetDataRangeMinY() override
    {
        return m_connection ? m_connection->ConnGetDataRangeMinY() : 0;
    }
    int ConnGetDataRangeMaxY() override
    {
        return m_connection ? m_connection->ConnGetDataRangeMaxY() : 0;
    }

private:
    // Linear scan; the first pad listing the class ID wins if two pads share one.
    TGIIEPad *owner(const QString &classId)
    {
        for (TGIIEPad *pad : std::as_const(m_pads)) {
            const int count = pad->GetNumProviders();
            for (int i = 0; i < count; ++i) {
                if (pad->GetProviderClassID(i) == classId)
                    return pad;
            }
        }
        return nullptr;
    }

    QList<TGIIEPad *> m_pads;
    TGIIEPad *m_provider = nullptr;
    TGIIEPad *m_connection = nullptr;
};

TGIIEPad *createDefaultPad(QWidget *dialog, QWidget *drawingArea)
{
#ifdef Q_OS_WIN
    return WorkstationPads(CreateMakerPad, dialog, drawingArea);
#else
    return WorkstationPads({}, dialog, drawingArea);
#endif
}

// Function-local static, created on first use; an empty value means the default factory.
PadFactory &factorySlot()
{
    static PadFactory factory;
    return factory;
}

} // namespace

TGIIEPad *WorkstationPads(const MakerPadFactory &makerPad, QWidget *dialog, QWidget *drawingArea)
{
    TGIIEPad *maker = nullptr;
    if (makerPad) {
        try {
            // A throwing factory is logged and treated like an absent one, so the screen pad still
            // works.
            maker = makerPad(dialog);
        } catch (const std::exception &error) {
            qCInfo(lcPads) << "the pad maker's control is not available:" << error.what();
        }
    }
    // Alone, the screen pad takes the dialog as parent; joined, it starts without a parent and
    // CombinePads reparents it.
    if (!maker)
        return new TScreenPad(drawingArea, dialog);
    // The maker's pads first, as they were listed before the screen could be a pad.
    return CombinePads({maker, new TScreenPad(drawingArea, nullptr)}, dialog);
}

std::optional<PadReport> PadReportOf(const QList<qint64> &arguments)
{
    constexpr qsizetype kReportArguments = 8;
    if (arguments.size() != kReportArguments && arguments.size() != kReportArguments + 1)
        return std::nullopt;
    // Eight arguments give an offset of 0 and nine give 1, so any leading sender is skipped.
    const qsizetype first = arguments.size() - kReportArguments; // past a sender
    const auto arg = [&](int index) { return arguments.at(first + index); };
    PadReport report;
    report.absX = int(arg(0));
    report.absY = int(arg(1));
    report.absZ = int(arg(2));
    report.touch = arg(3) != 0;
    report.tap = arg(4) != 0;
    report.buttonState = int(arg(5));
    report.timeStamp = quint32(arg(6));
    report.sequenceNumber = quint32(arg(7));
    return report;
}

TGIIEPad *CombinePads(const QList<TGIIEPad *> &pads, QObject *parent)
{
    return new TCombinedPad(pads, parent);
}

PadFactory SetPadFactory(PadFactory factory)
{
    // Moves the current factory out before the new one goes in, so the caller can put it back
    // later.
    PadFactory old = std::move(factorySlot());
    factorySlot() = std::move(factory);
    return old;
}

TGIIEPad *CreatePad(QWidget *dialog, QWidget *drawingArea)
{
    const PadFactory &factory = factorySlot();
    TGIIEPad *pad = factory ? factory(dialog, drawingArea) : createDefaultPad(dialog, drawingArea);
    // A factory returning null counts as failure, so callers receive either a pad or an exception.
    if (!pad)
        throw std::runtime_error("Signaturplattans programvara svarar inte.");
    return pad;
}

#pragma once

// Helpers that the questionnaire page and the declaration saver share; not for other folders.

#include "db/vnadoquery.h"
#include "questionnaire/bettfyspanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QString>
#include <exception>

namespace vn::questionnaire {

// Between a sentence of a failure message and the failure's own text.
inline const QString kLineBreaks = QStringLiteral("\r\r");

inline QString messageOf(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

inline bool isEditing(const TVNAdoQuery *query)
{
    return query->State() == DataSetState::Edit || query->State() == DataSetState::Insert;
}

inline void cancelPending(TVNAdoQuery *query)
{
    if (isEditing(query))
        query->Cancel();
}

// The question rows of a group container, in child order.
inline QList<TBettFysPanel *> rowsOf(const QWidget *container)
{
    return container->findChildren<TBettFysPanel *>(Qt::FindDirectChildrenOnly);
}

// The hourglass while the page works; restored however the work ends.
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
    void restore()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
        m_active = false;
    }

private:
    bool m_active = true;
};

} // namespace vn::questionnaire

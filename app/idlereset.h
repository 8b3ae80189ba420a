#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

class QWidget;
class TIdleNotice;
class TIdleWatch;

// Closes what a patient left behind. When nobody has used the kiosk for the idle time, an open
// questionnaire is covered by the "Är du kvar?" notice; at the end of its countdown, and at once
// on the identification page, every open dialog is closed with its no or cancel answer, and once
// the action under way (a search, a save, the close button) has returned, the kiosk goes back to
// an empty identification page. A dialog waiting for a tap is idle time like any other.
class TIdleReset final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TIdleReset)

public:
    // How long the "Är du kvar?" notice counts down before the declaration is closed.
    static constexpr std::chrono::milliseconds kCountdown{30000};
    // Tests shorten the idle time (which otherwise comes from the settings) and the countdown;
    // production never does. No value restores the setting.
    static void SetDurations(std::optional<std::chrono::milliseconds> idleTime,
                             std::chrono::milliseconds countdown);
    static std::optional<std::chrono::milliseconds> IdleTimeOverride();

    // What the reset needs of the window it watches over.
    struct Hooks
    {
        // The questionnaire page shows (with a patient's name and answers).
        std::function<bool()> questionnaireShown;
        // At the end of the countdown, before the dialogs close: whatever runs must commit
        // nothing more (a save waiting for its signature), and the keyboard goes.
        std::function<void()> abandon;
        // Once no action runs any more: back to an empty identification page. The argument
        // tells whether a questionnaire was closed.
        std::function<void(bool questionnaireClosed)> close;
        // The idle time ran out on the identification page with nothing open: a number typed
        // and left goes.
        std::function<void()> clearUnsent;
    };

    // `window` is the kiosk's main window, which the notice covers and owns.
    TIdleReset(QWidget *window, Hooks hooks, QObject *parent = nullptr);
    ~TIdleReset() override;

    TIdleWatch *Watch() const { return m_watch; }
    // The notice while it counts down.
    TIdleNotice *Notice() const;
    bool ClosePending() const { return m_closePending; }

    // Button actions nest (a dialog's loop runs inside them); the close waits for the outermost
    // to return.
    void BeginAction();
    void EndAction();
    bool ActionRunning() const { return m_actionDepth > 0; }

Q_SIGNALS:
    // The outermost action returned and no close was pending.
    void ActionsEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void idleTimeElapsed();
    void showNotice();
    void closeForIdle();
    void finishClose();
    static void rejectOpenDialogs();
    static bool dialogOpen();

    QWidget *m_window;
    Hooks m_hooks;
    TIdleWatch *m_watch;
    QPointer<TIdleNotice> m_notice;
    bool m_closePending = false;
    bool m_questionnaireClosed = false;
    int m_actionDepth = 0;
};

// A button action for the lifetime of this object.
class IdleResetAction
{
public:
    explicit IdleResetAction(TIdleReset *reset) : m_reset(reset) { m_reset->BeginAction(); }
    ~IdleResetAction() { m_reset->EndAction(); }
    IdleResetAction(const IdleResetAction &) = delete;
    IdleResetAction &operator=(const IdleResetAction &) = delete;

private:
    TIdleReset *m_reset;
};

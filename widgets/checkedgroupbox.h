#pragma once

#include <QGroupBox>
#include <QRect>
#include <functional>

class QCheckBox;
class QPainter;

// A group box with a small check box beside its caption that switches the controls inside the
// box on and off. Caption and check box sit at the top-left or the bottom-left corner; the rule
// can be inverted (checked disables). The caption is the group box's title.
class TCheckedGroupBox : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCheckedGroupBox)

public:
    enum TCheckBoxPositions
    {
        cbpTopLeft,
        cbpBottomLeft
    };
    enum TCaptionPositions
    {
        cpTopLeft,
        cpBottomLeft
    };

    static constexpr int kCheckBoxSize = 15;
    static constexpr int kCheckBoxLeft = 8;

    explicit TCheckedGroupBox(QWidget *parent = nullptr);
    ~TCheckedGroupBox() override;

    // The check box's state. Setting another value counts as a click of it.
    bool Checked() const;
    void SetChecked(bool checked);
    // The check box's enabled state; false disables the contents whatever the rule says.
    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool CheckedDisables() const { return FCheckedDisables; }
    void SetCheckedDisables(bool disables);
    TCheckBoxPositions CheckBoxPosition() const { return FCBoxPos; }
    void SetCheckBoxPosition(TCheckBoxPositions position);
    TCaptionPositions CaptionPosition() const { return FCapPos; }
    void SetCaptionPosition(TCaptionPositions position);

    // Raised after every click of the check box, by the user or through SetChecked.
    std::function<void(TCheckedGroupBox *Sender)> OnCheckStateChanged;

    // Paints the box: through the style once the style hook is registered, else in the classic
    // look. The style hook's way in.
    void ritautskiten(QPainter &painter);
    // Where the caption is painted, for the current painting.
    QRect CaptionRect() const;

    QCheckBox *FCBox;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void checkBoxClicked();
    void applyRule();
    void setContentsEnabled(bool enabled);
    void placeCheckBox();
    bool checkBoxAtCaptionCorner() const;

    TCheckBoxPositions FCBoxPos = cbpTopLeft;
    TCaptionPositions FCapPos = cpTopLeft;
    bool FCheckedDisables = false;
};

// The toolkit registers the style hook at its start: from then on the boxes paint through the
// application's style. Without it they paint in the classic look.
void RegisterCheckedGroupBoxStyleHook();
void UnregisterCheckedGroupBoxStyleHook();
bool CheckedGroupBoxStyleHookRegistered();

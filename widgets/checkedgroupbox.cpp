/*
 * Implements the checked group box. Its check box's clicked signal runs checkBoxClicked, which
 * applies the enable rule to the box's child widgets and then raises OnCheckStateChanged. A resize
 * moves the check box again, because a bottom check box depends on the height. Painting goes
 * through ritautskiten, which picks the style or the classic look from a process-wide flag.
 */
#include "widgets/checkedgroupbox.h"

#include <QCheckBox>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// Caption offsets: beside the check box when it shares the caption's corner, else from the edge.
constexpr int kStyledBesideCheckBox = 26;
constexpr int kClassicBesideCheckBox = 27;
constexpr int kAwayFromCheckBox = 8;

bool &styleHookRegistered()
{
    // A single flag for the whole process, read at every paint and caption measurement.
    static bool registered = false;
    return registered;
}

} // namespace

void RegisterCheckedGroupBoxStyleHook()
{
    styleHookRegistered() = true;
}

void UnregisterCheckedGroupBoxStyleHook()
{
    styleHookRegistered() = false;
}

bool CheckedGroupBoxStyleHookRegistered()
{
    return styleHookRegistered();
}

TCheckedGroupBox::TCheckedGroupBox(QWidget *parent) : QGroupBox(parent)
{
    // The check box starts checked at the top-left corner; no rule is applied yet, so the contents
    // keep their own enabled state until a click or a setter.
    FCBox = new QCheckBox(this);
    FCBox->setObjectName(QStringLiteral("FCBox"));
    FCBox->setFixedSize(kCheckBoxSize, kCheckBoxSize);
    FCBox->setChecked(true);
    FCBox->move(kCheckBoxLeft, 0);
    connect(FCBox, &QCheckBox::clicked, this, &TCheckedGroupBox::checkBoxClicked);
}

TCheckedGroupBox::~TCheckedGroupBox() = default;

bool TCheckedGroupBox::Checked() const
{
    return FCBox->isChecked();
}

void TCheckedGroupBox::SetChecked(bool checked)
{
    if (checked == FCBox->isChecked())
        return;
    FCBox->setChecked(checked);
    // Runs the same path as a user click, so OnCheckStateChanged also fires for changes made in
    // code.
    checkBoxClicked();
    applyRule();
}

bool TCheckedGroupBox::Enabled() const
{
    return FCBox->isEnabled();
}

void TCheckedGroupBox::SetEnabled(bool enabled)
{
    if (enabled != FCBox->isEnabled())
        FCBox->setEnabled(enabled);
    // Re-enabling hands control back to the rule rather than enabling everything; disabling
    // overrides the rule.
    if (enabled)
        applyRule();
    else
        setContentsEnabled(false);
    update();
}

void TCheckedGroupBox::SetCheckedDisables(bool disables)
{
    if (disables == FCheckedDisables)
        return;
    FCheckedDisables = disables;
    // While the box is disabled the contents stay off, and the new rule applies at the next
    // SetEnabled(true).
    if (Enabled())
        applyRule();
}

void TCheckedGroupBox::SetCheckBoxPosition(TCheckBoxPositions position)
{
    if (position == FCBoxPos)
        return;
    FCBoxPos = position;
    placeCheckBox();
    update();
}

void TCheckedGroupBox::SetCaptionPosition(TCaptionPositions position)
{
    if (position == FCapPos)
        return;
    FCapPos = position;
    update();
}

void TCheckedGroupBox::checkBoxClicked()
{
    applyRule();
    if (OnCheckStateChanged)
        OnCheckStateChanged(this);
}

void TCheckedGroupBox::applyRule()
{
    // The contents are on when the check state differs from the inversion: checked and not
    // inverted gives true, checked and inverted gives false.
    setContentsEnabled(FCBox->isChecked() != FCheckedDisables);
}

void TCheckedGroupBox::setContentsEnabled(bool enabled)
{
    const QList<QWidget *> children = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (child == FCBox)
            continue;
        if (auto *box = qobject_cast<TCheckedGroupBox *>(child)) {
            // Its own rule governs its contents.
            box->SetEnabled(enabled);
            box->FCBox->setEnabled(enabled);
            continue;
        }
        child->setEnabled(enabled);
        // Every descendant of a plain child is set directly, not just the child itself.
        for (QWidget *below : child->findChildren<QWidget *>())
            below->setEnabled(enabled);
    }
}

void TCheckedGroupBox::placeCheckBox()
{
    FCBox->move(kCheckBoxLeft, FCBoxPos == cbpTopLeft ? 0 : height() - FCBox->height());
}

bool TCheckedGroupBox::checkBoxAtCaptionCorner() const
{
    // True when both sit at the top or both at the bottom; only then does the caption move aside
    // for the check box.
    return (FCBoxPos == cbpTopLeft) == (FCapPos == cpTopLeft);
}

QRect TCheckedGroupBox::CaptionRect() const
{
    const QString caption = title();
    if (caption.isEmpty())
        return {};
    const QFontMetrics metrics(font());
    const QSize size = metrics.size(Qt::TextSingleLine, caption);
    const bool styled = CheckedGroupBoxStyleHookRegistered();
    const int left = checkBoxAtCaptionCorner()
                         ? (styled ? kStyledBesideCheckBox : kClassicBesideCheckBox)
                         : kAwayFromCheckBox;
    const int textHeight = styled ? size.height() : metrics.height();
    const int top = FCapPos == cpTopLeft ? 0 : height() - textHeight;
    return {left, top, size.width(), size.height()};
}

void TCheckedGroupBox::ritautskiten(QPainter &painter)
{
    const QRect caption = CaptionRect();
    const bool enabled = Enabled();
    if (CheckedGroupBoxStyleHookRegistered()) {
        QStyleOptionFrame frame;
        frame.initFrom(this);
        // The frame starts half a caption height down, so its top line meets the caption's middle;
        // the clip keeps that line out from behind the text.
        frame.rect = rect().adjusted(0, caption.height() / 2, 0, 0);
        frame.lineWidth = 1;
        frame.features = QStyleOptionFrame::None;
        frame.state.setFlag(QStyle::State_Enabled, enabled);
        painter.save();
        QRegion outside(rect());
        outside -= QRegion(caption);
        painter.setClipRegion(outside);
        style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, this);
        painter.restore();
        if (!caption.isEmpty())
            style()->drawItemText(&painter, caption, Qt::AlignLeft | Qt::TextSingleLine, palette(),
                                  enabled, title(), QPalette::WindowText);
        return;
    }

    const int h = QFontMetrics(font()).height();
    QRect frame(QPoint(0, h / 2 - 1), QPoint(width() - 1, height() - 1));
    // The embossed frame: a light line inside a dark one.
    frame.adjust(1, 1, 0, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    frame.translate(-1, -1);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    if (caption.isEmpty())
        return;
    // Filling the caption's rectangle first erases any frame line under the text.
    painter.fillRect(caption, palette().color(QPalette::Window));
    if (enabled) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(caption, Qt::AlignLeft | Qt::TextSingleLine, title());
    } else {
        // Disabled text is drawn light and shifted one pixel, then dark on top, giving an engraved
        // look.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(caption.translated(1, 1), Qt::AlignLeft | Qt::TextSingleLine, title());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(caption, Qt::AlignLeft | Qt::TextSingleLine, title());
    }
}

void TCheckedGroupBox::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    // QGroupBox's own painting is not called, so only ritautskiten draws the frame and the title.
    QPainter painter(this);
    ritautskiten(painter);
}

void TCheckedGroupBox::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    // A bottom check box must follow the new height.
    placeCheckBox();
}

/*
 * A pair of arrow buttons stacked inside a focusable frame. Clicks, held repeats and the Up and
 * Down keys all become a stepped signal of -1 or +1. The buttons never take focus, so the
 * container holds it and paints a focus frame in its margin while it has it.
 */
#include "interval_arrows.h"

#include "focus_frame.h"

#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace qova::desktop {
namespace {

constexpr int kFocusMargin = 2;

// Auto-repeat makes a held button emit clicked again and again, and with no focus of its own a
// click leaves focus where it was.
QToolButton* MakeArrow(Qt::ArrowType type, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setArrowType(type);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    button->setFixedWidth(18);
    return button;
}

} // namespace

IntervalArrows::IntervalArrows(QWidget* parent)
    : QWidget(parent), up_(MakeArrow(Qt::UpArrow, this)), down_(MakeArrow(Qt::DownArrow, this)) {
    setObjectName(QStringLiteral("intervalArrows"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    // A frame's width around the arrows, where the focus frame shows.
    layout->setContentsMargins(kFocusMargin, kFocusMargin, kFocusMargin, kFocusMargin);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    up_->setAccessibleName(QStringLiteral("One minute more"));
    down_->setAccessibleName(QStringLiteral("One minute less"));
    connect(up_, &QToolButton::clicked, this, [this] { emit stepped(-1); });
    connect(down_, &QToolButton::clicked, this, [this] { emit stepped(+1); });
}

// Paints only the focus frame, because the buttons paint themselves; the focus-in and focus-out
// handlers call update so the frame appears and goes.
void IntervalArrows::paintEvent(QPaintEvent* /*event*/) {
    if (hasFocus()) {
        QPainter painter(this);
        DrawFocusFrame(painter, rect(), palette());
    }
}

void IntervalArrows::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void IntervalArrows::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void IntervalArrows::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        emit stepped(-1);
        break;
    case Qt::Key_Down:
        emit stepped(+1);
        break;
    default:
        // Any other key goes to QWidget, which ignores it so the parent can take it.
        QWidget::keyPressEvent(event);
    }
}

} // namespace qova::desktop

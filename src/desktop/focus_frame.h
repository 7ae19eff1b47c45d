#pragma once

#include <QProxyStyle>

class QPainter;
class QPalette;
class QRect;

namespace qova::desktop {

// A dotted frame inside `rect`, in the text colour: the sign of keyboard
// focus on controls whose style shows none of its own.
void DrawFocusFrame(QPainter& painter, const QRect& rect, const QPalette& palette);

// The application's style, with the focus frame drawn on push buttons: the
// default button's highlighted border looks the same with and without focus,
// so Enter's target could not be told from Tab's.
class FocusFrameStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

} // namespace qova::desktop

/*
 * A widget that carries out the LoadChart calls on its ChartModel and paints what the model lays
 * out. Setters that change bars, scale, label count or sides forward to the model and then repaint
 * at once through Redraw. Label text and label width also refit the label column to the font.
 * SetLabel and ClearSamples leave the repaint to a later call. Each paint asks the model for a
 * layout of the whole widget and fills its background, then its labels, then its bars.
 */
#include "load_chart.h"

#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QRect>
#include <QScreen>
#include <algorithm>

namespace qova::desktop {
namespace {

QRect ToQRect(const ChartRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

QColor ToQColor(const ChartColor& c) {
    return QColor(c.red, c.green, c.blue);
}

} // namespace

CLoadChart::CLoadChart(QWidget* parent) : CLoadChart(PrimaryScreenWidth(), parent) {}

CLoadChart::CLoadChart(int capacity, QWidget* parent) : QWidget(parent), model_(capacity) {
    // Every pixel is painted each time, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Returns 0 when there is no primary screen, and that 0 becomes the ring's capacity.
int CLoadChart::PrimaryScreenWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->size().width() : 0;
}

void CLoadChart::AddSample(double value, double errorFlag) {
    model_.AddSample(value, errorFlag);
    Redraw();
}

void CLoadChart::SetMax(double maximum) {
    model_.SetMax(maximum);
    Redraw();
}

void CLoadChart::SetLabel(int index, const std::string& text) {
    model_.SetLabel(index, text);
    FitLabelColumn();
}

void CLoadChart::SetLabelWidth(int pixels) {
    askedLabelWidth_ = pixels;
    FitLabelColumn();
    Redraw();
}

void CLoadChart::FitLabelColumn() {
    // The statistics ask for a fixed 50 pixels, which a scale of five digits
    // in a larger font overflows; a margin on each side keeps the newest bar
    // from touching the text.
    const QFontMetrics metrics(font());
    const int margin = metrics.averageCharWidth();
    int widest = 0;
    for (int i = 0; i < model_.LabelCount(); ++i) {
        const std::string& text = model_.Label(i);
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromLocal8Bit(
                                      text.data(), static_cast<qsizetype>(text.size()))));
    }
    // Example: an average character of 7 pixels and a widest label of 40 give 54, which beats an
    // asked 50; with no labels, or only empty ones, the asked width stands.
    const int needed = widest > 0 ? widest + 2 * margin : 0;
    model_.SetLabelWidth(std::max(askedLabelWidth_, needed));
}

void CLoadChart::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        FitLabelColumn();
        // update rather than Redraw, so the new font shows at the next scheduled paint.
        update();
    }
}

void CLoadChart::SetLabelCount(int count) {
    model_.SetLabelCount(count);
    FitLabelColumn();
    Redraw();
}

void CLoadChart::SetLabelsOnLeft(int flag) {
    model_.SetLabelsOnLeft(flag);
    Redraw();
}

void CLoadChart::SetLeftToRight(int flag) {
    model_.SetLeftToRight(flag);
    Redraw();
}

void CLoadChart::ClearSamples() {
    model_.ClearSamples();
}

void CLoadChart::Redraw() {
    repaint();
}

void CLoadChart::paintEvent(QPaintEvent* /*event*/) {
    const ChartPaint paint = model_.Layout({0, 0, width(), height()});
    QPainter painter(this);
    for (const ChartFill& f : paint.background) {
        painter.fillRect(ToQRect(f.rect), ToQColor(f.color));
    }
    painter.setFont(font());
    painter.setPen(ToQColor(kChartLabelText));
    for (const ChartLabel& label : paint.labels) {
        const QRect box = ToQRect(label.box);
        // The clip keeps a label inside its box, and restore drops that clip before the next label
        // and the bars.
        painter.save();
        painter.setClipRect(box);
        painter.drawText(
            box, Qt::AlignCenter | Qt::TextSingleLine,
            QString::fromLocal8Bit(label.text.data(), static_cast<qsizetype>(label.text.size())));
        painter.restore();
    }
    // Bars are filled last, so they cover any label whose box they overlap.
    for (const ChartFill& f : paint.bars) {
        painter.fillRect(ToQRect(f.rect), ToQColor(f.color));
    }
}

} // namespace qova::desktop

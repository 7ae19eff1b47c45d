/*
 * Draws the application's status icons as seven bars on a rounded black square, all on a 32-unit
 * grid scaled to the size asked. LookFor maps an icon id to a bar colour and an optional missing
 * bar. IconForResource wraps that look in a scalable icon engine, while IconPixmap and IconImage
 * paint the same picture once at a fixed size. Unknown ids, and for the fixed-size forms a size of
 * zero or less, give null results.
 */
#include "icons.h"

#include "ids.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <array>

namespace qova::desktop {
namespace {

// The picture is laid out on a 32 by 32 grid and scaled to the size asked for.
constexpr double kGrid = 32.0;
// Bar n starts at 2.5 + 4n, so the last bar spans 26.5 to 29.5, leaving 2.5 units on each side.
// Bars rise from y = 29; the tallest (25) tops out at 4.
constexpr int kBars = 7;
constexpr double kBarLeft = 2.5;
constexpr double kBarPitch = 4.0;
constexpr double kBarWidth = 3.0;
constexpr double kBarBottom = 29.0;
constexpr std::array<double, kBars> kBarHeights = {11, 17, 8, 21, 14, 25, 18};

struct IconLook {
    QColor bars;
    int missingBar = -1; // 0-based; -1 when all seven are drawn
};

bool LookFor(int iconId, IconLook* look) {
    if (iconId == ids::kIconNormal) {
        *look = {QColor(0, 230, 0), -1};
        return true;
    }
    // In the progress range the missing bar is the offset from the first progress id: the first id
    // hides bar 0, the next hides bar 1, and so on.
    if (iconId >= ids::kIconProgressFirst && iconId <= ids::kIconProgressLast) {
        *look = {QColor(0, 230, 0), iconId - ids::kIconProgressFirst};
        return true;
    }
    if (iconId == ids::kIconAttention) {
        *look = {QColor(240, 0, 0), -1};
        return true;
    }
    if (iconId == ids::kIconOffline) {
        *look = {QColor(140, 140, 140), -1};
        return true;
    }
    return false;
}

void PaintBars(QPainter* painter, const QRectF& rect, const IconLook& look) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(rect.topLeft());
    // The scale maps the grid onto `rect`; a rect that is not square stretches the picture.
    painter->scale(rect.width() / kGrid, rect.height() / kGrid);
    painter->setPen(Qt::NoPen);

    QPainterPath background;
    background.addRoundedRect(QRectF(0, 0, kGrid, kGrid), 4, 4);
    // Corner radius is 4 grid units at any size.
    painter->fillPath(background, Qt::black);

    for (int bar = 0; bar < kBars; ++bar) {
        if (bar == look.missingBar) {
            continue;
        }
        double height = kBarHeights[static_cast<size_t>(bar)];
        painter->fillRect(
            QRectF(kBarLeft + bar * kBarPitch, kBarBottom - height, kBarWidth, height), look.bars);
    }
    painter->restore();
}

// Draws at whatever size is asked; the default pixmap() of the base class
// paints through paint() into a transparent pixmap.
class BarsIconEngine : public QIconEngine {
  public:
    explicit BarsIconEngine(IconLook look) : look_(std::move(look)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        IconLook look = look_;
        // In disabled mode the bars turn to the grey of their own luminance; the black background
        // is unchanged.
        if (mode == QIcon::Disabled) {
            int grey = qGray(look.bars.rgb());
            look.bars = QColor(grey, grey, grey);
        }
        PaintBars(painter, rect, look);
    }
    // The clone copies look_ as stored, not the greyed copy made in paint().
    QIconEngine* clone() const override { return new BarsIconEngine(look_); }
    QString key() const override { return QStringLiteral("qova-bars"); }
    // Hosts that export pictures of fixed sizes ask for this list.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(16, 16), QSize(22, 22), QSize(24, 24),  QSize(32, 32),
                QSize(48, 48), QSize(64, 64), QSize(128, 128)};
    }

  private:
    IconLook look_;
};

} // namespace

QIcon IconForResource(int iconId) {
    IconLook look;
    if (!LookFor(iconId, &look)) {
        return {};
    }
    return QIcon(new BarsIconEngine(look));
}

QPixmap IconPixmap(int iconId, int size) {
    IconLook look;
    if (!LookFor(iconId, &look) || size <= 0) {
        return {};
    }
    QPixmap pixmap(size, size);
    // Transparent fill lets the rounded corners show whatever lies behind the icon.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PaintBars(&painter, QRectF(0, 0, size, size), look);
    return pixmap;
}

QImage IconImage(int iconId, int size) {
    IconLook look;
    if (!LookFor(iconId, &look) || size <= 0) {
        return {};
    }
    // An alpha format, filled transparent below, so the corners outside the rounded square stay
    // see-through.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintBars(&painter, QRectF(0, 0, size, size), look);
    return image;
}

} // namespace qova::desktop

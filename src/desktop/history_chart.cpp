/*
 * Paints the history chart's buckets on a log10 time axis. It draws grid lines and labels at each
 * power of ten up to the slowest bucket's max, then three times under the plot, then for each
 * bucket a background tint, the min-max band and the median mark. SetBuckets replaces the data and
 * schedules a repaint, and paintEvent reads nothing but buckets_ and the widget size.
 */
#include "history_chart.h"

#include <QDateTime>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace qova::desktop {
namespace {

const QColor kBackground(0, 0, 0);
const QColor kGrid(0, 64, 0);
const QColor kBar(0, 255, 0);
const QColor kBand(0, 110, 0);
const QColor kFailed(255, 0, 0);
const QColor kOffline(128, 128, 128);
const QColor kText(0, 200, 0);

} // namespace

CHistoryChart::CHistoryChart(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole rect black before anything else, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 140);
}

void CHistoryChart::SetBuckets(std::vector<ChartBucket> buckets) {
    buckets_ = std::move(buckets);
    update();
}

void CHistoryChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    const int left = 48;
    const int timeRow = 14; // the times under the plot
    const QRect plot(left, 6, width() - left - 6, height() - 12 - timeRow);
    // Starting at 1.0 keeps log10 at zero or above; only buckets with a median count. Example: a
    // largest max of 2500 ms gives log10 3.4, so decades is 4 and the grid runs 1 ms, 10 ms, 100
    // ms, 1 s, 10 s.
    double top = 1.0;
    for (const ChartBucket& b : buckets_) {
        if (b.median) {
            top = std::max(top, b.max);
        }
    }
    // Powers of ten up to the largest time: the log scale's grid lines.
    const double decades = std::max(1.0, std::ceil(std::log10(top)));
    // Times below 1 ms sit on the bottom line. With decades 4, 100 ms gives v = 0.5, half the plot
    // height above the bottom.
    auto y = [&](double ms) {
        double v = std::log10(std::max(1.0, ms)) / decades;
        return plot.bottom() - static_cast<int>(v * plot.height());
    };
    p.setFont(QFont(p.font().family(), 7));
    for (int d = 0; d <= static_cast<int>(decades); ++d) {
        int gy = y(std::pow(10.0, d));
        p.setPen(kGrid);
        p.drawLine(plot.left(), gy, plot.right(), gy);
        p.setPen(kText);
        const double ms = std::pow(10.0, d);
        // For example 1000 gives "1 s" and 100 gives "100 ms".
        QString label =
            ms >= 1000 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
        p.drawText(QRect(0, gy - 7, left - 4, 14), Qt::AlignRight | Qt::AlignVCenter, label);
    }
    // The grid and its labels are drawn before this check, so an empty chart still shows its
    // scale.
    if (buckets_.empty()) {
        p.setPen(kText);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("No polls in this span"));
        return;
    }
    const double step = static_cast<double>(plot.width()) / static_cast<double>(buckets_.size());
    // The start of the first, the middle and the last bucket, in local time.
    p.setPen(kText);
    // Buckets spanning more than two days show only the date; shorter spans show month, day and
    // time.
    const QString pattern =
        buckets_.size() > 1 &&
                buckets_.back().startMs - buckets_.front().startMs > 2 * 86400 * 1000LL
            ? QStringLiteral("yyyy-MM-dd")
            : QStringLiteral("MM-dd HH:mm");
    // With a single bucket all three marks are index 0 and print the same time.
    const size_t marks[] = {0, buckets_.size() / 2, buckets_.size() - 1};
    const Qt::Alignment aligns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int m = 0; m < 3; ++m) {
        const int x = plot.left() + static_cast<int>(step * static_cast<double>(marks[m]));
        QRect box(x - 60, plot.bottom() + 2, 120, timeRow);
        // The outer labels are pinned to the plot's edges so they never run past its left or right
        // side.
        if (m == 0) {
            box.moveLeft(plot.left());
        } else if (m == 2) {
            box.moveRight(plot.right());
        }
        p.drawText(box, aligns[m] | Qt::AlignVCenter,
                   QDateTime::fromMSecsSinceEpoch(buckets_[marks[m]].startMs).toString(pattern));
    }
    for (size_t i = 0; i < buckets_.size(); ++i) {
        const ChartBucket& b = buckets_[i];
        // Flooring both edges makes neighbouring bars meet without overlap; when a bucket is wider
        // than 3 px, one pixel is left as a gap.
        const int x0 = plot.left() + static_cast<int>(std::floor(step * static_cast<double>(i)));
        const int x1 =
            plot.left() + static_cast<int>(std::floor(step * static_cast<double>(i + 1)));
        const int w = std::max(1, x1 - x0 - (step > 3 ? 1 : 0));
        // A bucket with no polls keeps the plain background.
        if (b.polls == 0) {
            continue;
        }
        // Any failed poll tints the column dark red; grey only when every poll was offline.
        if (b.down > 0) {
            p.fillRect(x0, plot.top(), w, plot.height(), QColor(90, 0, 0));
        } else if (b.offline == b.polls) {
            p.fillRect(x0, plot.top(), w, plot.height(), QColor(50, 50, 50));
        }
        if (b.median) {
            // The band is at least 1 px tall; the median mark is 3 px tall, centred on the median.
            p.fillRect(x0, y(b.max), w, std::max(1, y(b.min) - y(b.max)), kBand);
            p.fillRect(x0, y(*b.median) - 1, w, 3, b.down > 0 ? kFailed : kBar);
        } else {
            // A bucket without a median gets only a short marker on the bottom line.
            p.fillRect(x0, plot.bottom() - 3, w, 4, b.down > 0 ? kFailed : kOffline);
        }
    }
}

} // namespace qova::desktop

#pragma once

#include "history/history_summary.h"

#include <QWidget>
#include <vector>

namespace qova::desktop {

// The history view's time chart: per bucket the median load time as a bar over
// its min-max band; a bucket with failed polls is red, one with only offline
// polls grey. Drawn with QPainter like the load-time chart, on a log scale so
// a slow hour does not flatten the rest.
class CHistoryChart : public QWidget {
  public:
    explicit CHistoryChart(QWidget* parent = nullptr);
    void SetBuckets(std::vector<ChartBucket> buckets);
    QSize sizeHint() const override { return {520, 180}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<ChartBucket> buckets_;
};

} // namespace qova::desktop

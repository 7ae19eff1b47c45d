#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QButtonGroup;
class QLabel;
class QTableWidget;

namespace qova {
class HistoryStore;
}

namespace qova::desktop {

class CHistoryChart;

// Monitor > History...: what the history knows of the address shown, over a
// span the user picks: uptime, polls and percentiles as large figures, the
// time chart and the incidents, newest first. Long spans are read from the
// hourly roll-ups on the window's thread, which takes a few milliseconds even
// for a year; Refresh() follows each new poll.
class CHistoryDlg : public QDialog {
    Q_OBJECT

  public:
    // Spans the switch offers, in hours.
    static constexpr int kSpanHours[] = {24, 7 * 24, 30 * 24, 365 * 24};

    CHistoryDlg(QString address, std::string historyPath, QWidget* parent = nullptr);
    ~CHistoryDlg() override;

    // Reads the history again (after a poll, or another span).
    void Refresh();
    void SelectSpan(int index);
    // The time "now" for tests; the system clock by default.
    void SetNow(std::function<std::int64_t()> now) { now_ = std::move(now); }

    QLabel* Figure(int index) const { return figures_[index]; }
    QTableWidget* Incidents() const { return incidents_; }
    CHistoryChart* Chart() const { return chart_; }

  private:
    QString address_;
    std::string path_;
    std::unique_ptr<HistoryStore> store_;
    std::function<std::int64_t()> now_;
    int span_ = 0;
    QButtonGroup* spans_ = nullptr;
    QLabel* figures_[5] = {};
    CHistoryChart* chart_ = nullptr;
    QTableWidget* incidents_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace qova::desktop

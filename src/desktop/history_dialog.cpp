/*
 * Builds the history dialog and fills it from the history file. The constructor lays out the span
 * buttons, five figure labels, the chart, the incidents table and a status line, then calls
 * Refresh. SelectSpan keeps the span index and the checked button in step before refreshing.
 * Refresh opens the store once the file exists, summarises the chosen span ending at now_(), and
 * pushes the figures, chart buckets and incidents into the widgets.
 */
#include "history_dialog.h"

#include "history/history_store.h"
#include "history/history_summary.h"
#include "history/history_time.h"
#include "app/mask_password.h"
#include "history_chart.h"
#include "ids.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <unistd.h>

namespace qova::desktop {
namespace {

const char* const kSpanNames[] = {"24 hours", "7 days", "30 days", "1 year"};
const char* const kFigureNames[] = {"Uptime", "Polls", "p50", "p95", "p99"};

// Rounded to whole milliseconds: 12.6 gives "13 ms".
QString Ms(double ms) {
    return QStringLiteral("%1 ms").arg(ms, 0, 'f', 0);
}

// Examples: 90 gives "1 min 30 s", 3725 gives "1 h 2 min", 90000 gives "1 d 1 h".
QString Duration(std::int64_t s) {
    if (s < 3600) {
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    }
    if (s < 86400) {
        return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60);
    }
    return QStringLiteral("%1 d %2 h").arg(s / 86400).arg(s / 3600 % 24);
}

// Stored times are UTC milliseconds; they are shown in local time.
QString LocalTime(std::int64_t utcMs) {
    return QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

CHistoryDlg::CHistoryDlg(QString address, std::string historyPath, QWidget* parent)
    : QDialog(parent), address_(std::move(address)), path_(std::move(historyPath)),
      now_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("historyDialog"));
    setWindowTitle(QStringLiteral("QOVA - History"));
    auto* outer = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    auto* addressLabel = new QLabel(address_.isEmpty() ? QStringLiteral("(no address)") : address_);
    addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    head->addWidget(addressLabel, 1);
    spans_ = new QButtonGroup(this);
    // Button ids 0 to 3 are the indexes into kSpanNames and kSpanHours; idClicked hands the id to
    // SelectSpan.
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(QString::fromLatin1(kSpanNames[i]));
        button->setCheckable(true);
        // Without this, a focused span button would become the dialog's default and take Enter.
        button->setAutoDefault(false);
        spans_->addButton(button, i);
        head->addWidget(button);
    }
    // Matches span_'s starting value of 0, the 24-hour span.
    spans_->button(0)->setChecked(true);
    connect(spans_, &QButtonGroup::idClicked, this, &CHistoryDlg::SelectSpan);
    outer->addLayout(head);

    auto* figures = new QGridLayout;
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * 2.0);
    big.setBold(true);
    for (int i = 0; i < 5; ++i) {
        auto* name = new QLabel(QString::fromLatin1(kFigureNames[i]));
        name->setAlignment(Qt::AlignCenter);
        figures_[i] = new QLabel(QStringLiteral("-"));
        figures_[i]->setFont(big);
        figures_[i]->setAlignment(Qt::AlignCenter);
        figures->addWidget(figures_[i], 0, i);
        figures->addWidget(name, 1, i);
    }
    outer->addLayout(figures);

    chart_ = new CHistoryChart(this);
    outer->addWidget(chart_, 1);

    incidents_ = new QTableWidget(0, 3, this);
    incidents_->setHorizontalHeaderLabels(
        {QStringLiteral("Start"), QStringLiteral("Duration"), QStringLiteral("Cause")});
    incidents_->horizontalHeader()->setStretchLastSection(true);
    incidents_->verticalHeader()->hide();
    incidents_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    incidents_->setSelectionBehavior(QAbstractItemView::SelectRows);
    incidents_->setMinimumHeight(110);
    outer->addWidget(incidents_);

    status_ = new QLabel(this);
    outer->addWidget(status_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    resize(640, 520);
    Refresh();
}

CHistoryDlg::~CHistoryDlg() = default;

void CHistoryDlg::SelectSpan(int index) {
    // Clamping keeps span_ a valid index into kSpanHours and the button group (7 gives 3).
    // Checking the button keeps the switch in step when the span is chosen from code and not by a
    // click.
    span_ = std::clamp(index, 0, 3);
    if (auto* button = spans_->button(span_)) {
        button->setChecked(true);
    }
    Refresh();
}

void CHistoryDlg::Refresh() {
    // A history that does not exist yet is shown empty rather than created here.
    if (!store_ && ::access(path_.c_str(), F_OK) == 0) {
        store_ = std::make_unique<HistoryStore>(path_);
    }
    const std::int64_t now = now_();
    // For the 7-day span this reaches 168 hours back from now.
    const std::int64_t from = now - static_cast<std::int64_t>(kSpanHours[span_]) * kHourMs;
    // The store is queried with the trimmed, password-masked address, not the raw text shown in
    // the label.
    const std::string address = MaskPassword(address_.trimmed().toStdString());
    HistorySummary s;
    std::vector<ChartBucket> buckets;
    if (store_ && store_->IsOpen()) {
        s = Summarize(*store_, address, from, now, now);
        // The last argument is 96 for the 24-hour span and 168 for the others. With equal buckets
        // that is 15 minutes each for a day, and an hour each for 7 days.
        buckets = ChartSeries(*store_, address, from, now, span_ == 0 ? 96 : 168);
        status_->clear();
    } else {
        // With no readable store, s and buckets stay default-constructed, so the figures and chart
        // below are reset.
        status_->setText(store_ ? QString::fromStdString(store_->LastError())
                                : QStringLiteral("No polls have been kept yet."));
    }
    // Uptime is shown with three decimals, e.g. "99.875 %"; "-" when the summary has no uptime.
    figures_[0]->setText(s.uptimePercent ? QStringLiteral("%1 %").arg(*s.uptimePercent, 0, 'f', 3)
                                         : QStringLiteral("-"));
    figures_[1]->setText(QString::number(s.polls));
    figures_[2]->setText(s.load ? Ms(s.load->p50) : QStringLiteral("-"));
    figures_[3]->setText(s.load ? Ms(s.load->p95) : QStringLiteral("-"));
    figures_[4]->setText(s.load ? Ms(s.load->p99) : QStringLiteral("-"));
    chart_->SetBuckets(std::move(buckets));

    // The table is sized first, then filled from the back of the list, so the last incident in the
    // summary becomes row 0.
    incidents_->setRowCount(static_cast<int>(s.incidents.size()));
    int row = 0;
    for (auto it = s.incidents.rbegin(); it != s.incidents.rend(); ++it, ++row) {
        QString duration = Duration(it->durationS);
        // An incident with no end time is marked as still open.
        if (!it->endMs) {
            duration += QStringLiteral(" (still open)");
        }
        incidents_->setItem(row, 0, new QTableWidgetItem(LocalTime(it->startMs)));
        incidents_->setItem(row, 1, new QTableWidgetItem(duration));
        incidents_->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(it->cause)));
    }
    incidents_->resizeColumnsToContents();
}

} // namespace qova::desktop

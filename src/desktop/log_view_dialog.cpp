#include "log_view_dialog.h"

#include "dialog_hooks.h"
#include "help.h"
#include "ids.h"
#include "log_rows_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace qova::desktop {
namespace {

// Batches between the loader and the view: one being taken, one ready.
constexpr int kBatchesInFlight = 2;
constexpr int kLoaderStartsAtLatestMs = 100;

} // namespace

// Turns the loader's results into the dialog's signals, on the loader's thread.
class CLogViewDlg::Sink : public LogRowsSink {
  public:
    Sink(CLogViewDlg* dialog, quint64 run) : dialog_(dialog), run_(run) {}
    void Opened(const std::string& fullPath) override {
        emit dialog_->LogOpened(run_, QString::fromStdString(fullPath));
    }
    void Rows(std::vector<std::uint64_t> starts, std::uint64_t end) override {
        emit dialog_->RowsRead(run_, starts, end);
    }

  private:
    CLogViewDlg* dialog_;
    quint64 run_;
};

CLogViewDlg::CLogViewDlg(std::string logPath, QWidget* parent)
    : QDialog(parent), logPath_(std::move(logPath)), text_(new LogRowsView),
      pathField_(new QLineEdit), refresh_(new QPushButton(QStringLiteral("Refresh"))),
      clearLog_(new QPushButton(QStringLiteral("Clear Log"))),
      close_(new QPushButton(QStringLiteral("Close"))) {
    setWindowTitle(QStringLiteral("Log"));
    // Blocks only the main window: the tray icon and its menu keep working.
    setWindowModality(Qt::WindowModal);
    SetHelpContext(this, ids::kLogViewDialog);

    text_->setObjectName(QStringLiteral("logText"));
    text_->setMinimumSize(640, 380);
    pathField_->setReadOnly(true);

    auto* label = new QLabel(QStringLiteral("Current log file:"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(label);
    pathRow->addWidget(pathField_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(refresh_);
    buttons->addWidget(clearLog_);
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_, 1);
    layout->addLayout(pathRow);
    layout->addLayout(buttons);

    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &CLogViewDlg::accept);
    connect(refresh_, &QPushButton::clicked, this, &CLogViewDlg::OnRefresh);
    connect(clearLog_, &QPushButton::clicked, this, &CLogViewDlg::OnClearLog);

    connect(this, &CLogViewDlg::LogOpened, this, &CLogViewDlg::ShowOpened, Qt::QueuedConnection);
    connect(this, &CLogViewDlg::LogNotOpened, this, &CLogViewDlg::ShowNotOpened,
            Qt::QueuedConnection);
    connect(this, &CLogViewDlg::RowsRead, this, &CLogViewDlg::AppendRows, Qt::QueuedConnection);
    connect(this, &CLogViewDlg::LoaderDone, this, &CLogViewDlg::FinishRun, Qt::QueuedConnection);
    connect(text_, &LogRowsView::rowsPainted, this, &CLogViewDlg::StartLoader);
}

CLogViewDlg::~CLogViewDlg() {
    StopLoader();
}

void CLogViewDlg::ViewLog(const std::string& path, QWidget* parent) {
    CLogViewDlg dialog(path, parent);
    do {
        dialog.exec();
    } while (dialog.RefreshRequested());
}

void CLogViewDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!started_) {
        OnInitDialog();
    }
}

void CLogViewDlg::OnInitDialog() {
    started_ = true;
    refreshRequested_ = false;
    text_->Reset(logPath_);
    pathField_->clear();
    text_->setFocus();

    // The loader starts once the empty view is on screen: its batches come as
    // fast as they are taken, and a window not yet exposed would wait behind
    // them. A window that is never painted (minimised) starts it a little later.
    ++run_;
    loading_ = true;
    loaderDue_ = true;
    QTimer::singleShot(kLoaderStartsAtLatestMs, this, [this, run = run_] {
        if (run == run_) {
            StartLoader();
        }
    });
}

void CLogViewDlg::StartLoader() {
    if (!loaderDue_ || !started_) {
        return;
    }
    loaderDue_ = false;
    const quint64 run = run_;
    gate_ = std::make_shared<BatchGate>(kBatchesInFlight);
    loader_ = std::jthread([this, run, gate = gate_, path = logPath_](const std::stop_token& stop) {
        Sink sink(this, run);
        if (IndexLog(path, stop, *gate, sink) == LogReadEnd::CouldNotOpen) {
            emit LogNotOpened(run);
        }
        emit LoaderDone(run);
        loading_ = false;
    });
}

void CLogViewDlg::StopLoader() {
    loaderDue_ = false;
    if (loader_.joinable()) {
        loader_.request_stop();
        loader_.join();
    }
    loading_ = false;
}

void CLogViewDlg::done(int result) {
    StopLoader();
    started_ = false;
    QDialog::done(result);
}

void CLogViewDlg::OnRefresh() {
    refreshRequested_ = true;
    done(QDialog::Accepted);
}

void CLogViewDlg::OnClearLog() {
    if (!MessageBoxes::AskYesNo(this,
                                QStringLiteral("The log will be permanently deleted, Continue?"))) {
        return;
    }
    // The viewer's own loader holds the log's lock while it reads; it is ours
    // to end, so Clear Log stops it rather than report the log as held. A lock
    // held by anyone else (the log writer, another program) still fails it.
    const bool wasLoading = loading_;
    StopLoader();
    if (ClearLog(logPath_)) {
        ++run_; // rows still queued from the loader belong to the old file
        text_->Reset(logPath_);
        return;
    }
    MessageBoxes::Inform(this, QStringLiteral("Could not clear log file'") +
                                   QString::fromStdString(logPath_) + "'");
    if (wasLoading) {
        OnInitDialog(); // the log is whole still: show all of it again
    }
}

void CLogViewDlg::ShowOpened(quint64 run, const QString& fullPath) {
    if (run == run_ && started_) {
        pathField_->setText(fullPath);
    }
}

void CLogViewDlg::ShowNotOpened(quint64 run) {
    if (run == run_ && started_) {
        text_->ShowMessage(QStringLiteral("Could not open log '") +
                           QString::fromStdString(logPath_) + "'");
    }
}

void CLogViewDlg::AppendRows(quint64 run, const std::vector<std::uint64_t>& starts,
                             std::uint64_t end) {
    if (run != run_ || !started_) {
        return; // a batch of a stopped run
    }
    text_->AppendRows(starts, end);
    gate_->Leave();
}

void CLogViewDlg::FinishRun(quint64 run) {
    if (run == run_ && started_) {
        emit LogShown();
    }
}

} // namespace qova::desktop

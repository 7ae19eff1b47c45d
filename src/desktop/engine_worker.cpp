#include "engine_worker.h"

#include "app/address_history.h"
#include "app/clock.h"
#include "app/record_settings.h"
#include "app/settings_store.h"
#include "engine/monitor_record.h"
#include "engine/poll_cycle.h"
#include "engine/probe.h"
#include "engine/probe_address.h"
#include "engine/probe_text.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "ids.h"
#include "load_chart.h"
#include "logs/log_writer.h"
#include "mail/smtp_mailer.h"
#include "mail/smtp_settings.h"
#include "monitor_dlg.h"
#include "net/deadline.h"
#include "notify/webhook.h"
#include "stats/statistics_view.h"

#include <QCoreApplication>
#include <QThread>
#include <QTime>
#include <QTimer>

namespace qova::desktop {

void ChartCall::ApplyTo(LoadChart& chart) const {
    switch (kind) {
    case AddSample:
        chart.AddSample(a, b);
        break;
    case SetMax:
        chart.SetMax(a);
        break;
    case SetLabel:
        chart.SetLabel(index, text.toStdString());
        break;
    case SetLabelWidth:
        chart.SetLabelWidth(index);
        break;
    case SetLabelCount:
        chart.SetLabelCount(index);
        break;
    case SetLabelsOnLeft:
        chart.SetLabelsOnLeft(index);
        break;
    case SetLeftToRight:
        chart.SetLeftToRight(index);
        break;
    case ClearSamples:
        chart.ClearSamples();
        break;
    case Redraw:
        chart.Redraw();
        break;
    }
}

// Tells the window that a probe starts, so a slow site shows as a poll in
// progress rather than as nothing happening.
class AnnouncingProbe : public SiteProbe {
  public:
    AnnouncingProbe(SiteProbe& probe, EngineWorker& front) : probe_(probe), front_(front) {}
    ProbeResult Probe(const std::string& address, const ProbeOptions& options) override {
        emit front_.pollStatusChanged(QStringLiteral("Polling ") +
                                      QString::fromStdString(OneLineText(ShownAddress(address))) +
                                      QChar(0x2026));
        return probe_.Probe(address, options);
    }

  private:
    SiteProbe& probe_;
    EngineWorker& front_;
};

// The engine's side of the thread. It stands in for every part of the window
// the poll cycle talks to, and turns each call into a signal of the worker,
// which Qt queues to the window's thread in the order of the calls.
class Engine : public QObject,
               public AddressSource,
               public AddressListView,
               public LoadChart,
               public PollTray,
               public WindowTitle,
               public StatisticsView,
               public PollScheduler,
               public SetupPrompt,
               public PollObserver {
  public:
    // Without a mailer, the SMTP client on the record's settings.
    Engine(EngineWorker& front, SettingsStore& store, SiteProbe& probe, Mailer* mailer,
           const net::CancelSignal& cancel)
        : front_(front), store_(store), probe_(probe), mailer_(mailer), cancel_(cancel),
          announcing_(probe, front), log_(record_, clock_) {
        if (!mailer_) {
            // The server and login as stored at the moment of each mail, as
            // qova-cli monitor does: a change made by another program counts.
            ownMailer_ = std::make_unique<SmtpMailer>([this] { return ReadSmtpSettings(store_); },
                                                      SmtpLimits{}, &cancel_);
            mailer_ = ownMailer_.get();
        }
        // Values the store kept in memory while another program held its lock
        // are written from here, off the window's thread, once it is free.
        flushTimer_.setInterval(2000);
        QObject::connect(&flushTimer_, &QTimer::timeout, this, [this] {
            if (store_.HasPendingWrites()) {
                store_.Flush(std::chrono::milliseconds(200));
            }
        });
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::CoarseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            if (cycle_) {
                // Who gets the notices, and whether there is a server at all,
                // also as stored now.
                ReloadMailSettings();
                cycle_->PollSite();
                emit front_.polled();
            }
        });
    }

    void Begin(const EngineStart& start, const std::vector<Notifier*>& notifiers) {
        LoadRecordSettings(record_, store_, start.logFolder);
        record_.addressText = start.addressText.toStdString();
        record_.interval = start.interval;
        addressText_ = record_.addressText;

        PollSurroundings around{*this, *this,  *this,       *this,    *this, *this, *this,
                                *this, clock_, announcing_, *mailer_, log_,  store_};
        PollOptions options;
        options.cancel = &cancel_;
        options.routes = &routes_;
        cycle_ = std::make_unique<PollCycle>(record_, around, options);
        // The history is written on this thread after the logs; it never holds a poll up.
        history_ = std::make_unique<HistoryStore>(HistoryStore::DefaultPath());
        recorder_ = std::make_unique<HistoryRecorder>(
            *history_, [this] { return store_.GetProfileInt("Settings", "HistoryDays", 400); },
            [this](const std::string& message) {
                emit front_.historyTrouble(QString::fromStdString(message));
            });
        cycle_->AddObserver(*recorder_);
        cycle_->AddObserver(*this);
        cycle_->AddNotifier(webhook_);
        for (Notifier* channel : notifiers) {
            cycle_->AddNotifier(*channel);
        }

        AddressHistory& history = cycle_->history();
        history.Load(store_);
        if (auto entry = history.StartSelection(start.numOpen)) {
            SelectEntry(*entry);
            addressText_ = history.BoxList().at(static_cast<size_t>(*entry));
        }
        cycle_->statistics().StartUp(addressText_);
        cycle_->Start();
        flushTimer_.start();
    }

    void Finish(QThread* home) {
        timer_.stop();
        flushTimer_.stop();
        if (cycle_) {
            cycle_->history().Store(store_);
            cycle_.reset();
        }
        recorder_.reset();
        history_.reset();
        // Handed back so that the window's thread may delete it once this
        // thread has ended; the thread ends after this message, not before.
        moveToThread(home);
        QThread::currentThread()->quit();
    }

    PollCycle* Cycle() { return cycle_.get(); }
    void SetAddressText(std::string text) { addressText_ = std::move(text); }

    void ReloadMailSettings() {
        // Only the mail, probe and alerting settings: the run-time state stays.
        LoadMailSettings(record_, store_);
    }

    void ReloadSettings() {
        // The dialogs write what they change to the store; only the mail and
        // log settings are taken over, the run-time state stays. An emptied
        // log path stays empty until the next start, as the dialog shows it.
        ReloadMailSettings();
        LoadLogSettings(record_, store_);
    }

    void SendMail(const std::string& sender, const std::string& recipient,
                  const std::string& subject, const std::string& body) {
        mailer_->SendMail(sender, recipient, subject, body);
    }

    const MonitorRecord& Record() const { return record_; }

    // PollObserver: the window's line of phases, reason and certificate days
    void PollRecorded(const PollReport& report) override {
        emit front_.statisticTextChanged(ids::kLastPollText,
                                         QString::fromStdString(PollDetailsLine(report.result)));
    }

    // AddressSource
    std::string AddressText() override { return addressText_; }
    // AddressListView
    void AppendEntry(const std::string& text) override {
        emit front_.addressAppended(QString::fromStdString(text));
    }
    void RemoveEntry(int index) override { emit front_.addressRemoved(index); }
    void SelectEntry(int index) override { emit front_.addressSelected(index); }
    // LoadChart
    void AddSample(double value, double errorFlag) override {
        Chart({ChartCall::AddSample, value, errorFlag, 0, {}});
    }
    void SetMax(double maximum) override { Chart({ChartCall::SetMax, maximum, 0, 0, {}}); }
    void SetLabel(int index, const std::string& text) override {
        Chart({ChartCall::SetLabel, 0, 0, index, QString::fromStdString(text)});
    }
    void SetLabelWidth(int pixels) override { Chart({ChartCall::SetLabelWidth, 0, 0, pixels, {}}); }
    void SetLabelCount(int count) override { Chart({ChartCall::SetLabelCount, 0, 0, count, {}}); }
    void SetLabelsOnLeft(int flag) override { Chart({ChartCall::SetLabelsOnLeft, 0, 0, flag, {}}); }
    void SetLeftToRight(int flag) override { Chart({ChartCall::SetLeftToRight, 0, 0, flag, {}}); }
    void ClearSamples() override { Chart({ChartCall::ClearSamples, 0, 0, 0, {}}); }
    void Redraw() override { Chart({ChartCall::Redraw, 0, 0, 0, {}}); }
    // PollTray
    void ChangeIconAndTip(int icon, const std::string& tip) override {
        emit front_.trayChanged(icon, QString::fromStdString(tip));
    }
    // WindowTitle
    void SetTitle(const std::string& title) override {
        emit front_.titleChanged(QString::fromStdString(title));
    }
    // StatisticsView
    void SetStatisticText(int controlId, const std::string& text) override {
        emit front_.statisticTextChanged(controlId, QString::fromStdString(text));
    }
    // PollScheduler
    void Arm(std::chrono::milliseconds delay) override {
        timer_.start(static_cast<int>(delay.count()));
        const QTime due = QTime::currentTime().addMSecs(static_cast<int>(delay.count()));
        emit front_.pollStatusChanged(QStringLiteral("Next poll at ") +
                                      due.toString(QStringLiteral("HH:mm:ss")));
    }
    void Stop() override {
        timer_.stop();
        emit front_.pollStatusChanged(QString());
    }
    // SetupPrompt
    void OpenEmailSetup() override { emit front_.setupPromptRequested(); }

  private:
    void Chart(const ChartCall& call) { emit front_.chartCalled(call); }

    EngineWorker& front_;
    SettingsStore& store_;
    SiteProbe& probe_;
    Mailer* mailer_;
    std::unique_ptr<Mailer> ownMailer_;
    const net::CancelSignal& cancel_;
    AnnouncingProbe announcing_;
    MonitorRecord record_;
    SystemClock clock_;
    LogWriter log_;
    QTimer timer_{this};
    std::unique_ptr<HistoryStore> history_;
    std::unique_ptr<HistoryRecorder> recorder_;
    ProcRouteSource routes_;
    WebhookNotifier webhook_{[this] {
                                 return WebhookSettings{record_.webhookUrl, record_.webhookFormat};
                             },
                             WebhookLimits{}, &cancel_};
    QTimer flushTimer_{this};
    std::unique_ptr<PollCycle> cycle_;
    std::string addressText_;
};

EngineWorker::EngineWorker(SettingsStore& store, std::unique_ptr<SiteProbe> probe,
                           std::unique_ptr<Mailer> mailer, QObject* parent)
    : QObject(parent), store_(store), probe_(std::move(probe)), mailer_(std::move(mailer)),
      cancel_(std::make_unique<net::CancelSignal>()) {
    qRegisterMetaType<ChartCall>();
    if (!probe_) {
        probe_ = std::make_unique<HttpSiteProbe>();
    }
}

EngineWorker::~EngineWorker() {
    Stop();
}

void EngineWorker::Connect(CMonitorDlg& window) {
    window.SetEngine(this);
    connect(this, &EngineWorker::chartCalled, &window,
            [&window](const ChartCall& call) { call.ApplyTo(*window.Chart()); });
    connect(this, &EngineWorker::statisticTextChanged, &window, &CMonitorDlg::ShowStatisticText);
    connect(this, &EngineWorker::trayChanged, &window, &CMonitorDlg::ShowTray);
    connect(this, &EngineWorker::titleChanged, &window, &CMonitorDlg::ShowTitle);
    connect(this, &EngineWorker::addressAppended, &window, &CMonitorDlg::AppendAddress);
    connect(this, &EngineWorker::addressRemoved, &window, &CMonitorDlg::RemoveAddress);
    connect(this, &EngineWorker::addressSelected, &window, &CMonitorDlg::SelectAddress);
    connect(this, &EngineWorker::pollStatusChanged, &window, &CMonitorDlg::ShowPollStatus);
}

void EngineWorker::Start(const EngineStart& start) {
    if (thread_) {
        return;
    }
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("engine"));
    engine_ = new Engine(*this, store_, *probe_, mailer_.get(), *cancel_);
    engine_->moveToThread(thread_);
    thread_->start();
    Post([start, notifiers = notifiers_](Engine& engine) { engine.Begin(start, notifiers); });
}

void EngineWorker::Stop() {
    if (!thread_) {
        return;
    }
    // A probe or a mail waiting on a server ends at once; the poll it belongs
    // to is abandoned without logging or mailing anything.
    cancel_->Raise();
    QThread* home = thread();
    Post([home](Engine& engine) { engine.Finish(home); });
    thread_->wait();
    delete engine_;
    engine_ = nullptr;
    delete thread_;
    thread_ = nullptr;
}

void EngineWorker::Post(std::function<void(Engine&)> message) {
    if (!engine_) {
        return;
    }
    Engine* engine = engine_;
    QMetaObject::invokeMethod(
        engine, [engine, message = std::move(message)] { message(*engine); }, Qt::QueuedConnection);
}

void EngineWorker::PollNow() {
    Post([](Engine& engine) {
        if (PollCycle* cycle = engine.Cycle()) {
            cycle->PollNow();
        }
    });
}

void EngineWorker::AddressTextChanged(const QString& text) {
    Post([text = text.toStdString()](Engine& engine) { engine.SetAddressText(text); });
}

void EngineWorker::IntervalChanged(int minutes) {
    Post([minutes](Engine& engine) {
        if (PollCycle* cycle = engine.Cycle()) {
            cycle->IntervalChanged(minutes);
        }
    });
}

void EngineWorker::SettingsAccepted() {
    Post([](Engine& engine) { engine.ReloadSettings(); });
}

void EngineWorker::ResetStatistics() {
    Post([](Engine& engine) {
        if (PollCycle* cycle = engine.Cycle()) {
            cycle->statistics().ResetStatistics(engine.AddressText());
        }
    });
}

void EngineWorker::SendMailLater(const std::string& sender, const std::string& recipient,
                                 const std::string& subject, const std::string& body) {
    Post([=](Engine& engine) { engine.SendMail(sender, recipient, subject, body); });
}

} // namespace qova::desktop

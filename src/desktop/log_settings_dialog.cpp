/*
 * A dialog that edits whether the access and error logs are written and where. It holds a
 * MonitorRecord and a SettingsStore by reference, so both must outlive it. The constructor loads
 * the check boxes and path fields from the record, and Browse only fills a field with a chosen
 * name. Only accept writes back: it copies the four values into the record, saves them to the
 * store under the Settings section, then closes. Cancel leaves record and store as they were.
 */
#include "log_settings_dialog.h"

#include "dialog_hooks.h"
#include "help.h"
#include "ids.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qova::desktop {
namespace {

const QString kAllFilesFilter = QStringLiteral("All Files (*.*)");

// One group: check box, label, path field and its Browse button.
QGroupBox* LogGroup(const QString& title, QCheckBox* check, const QString& label, QLineEdit* path,
                    QPushButton* browse) {
    // Rows: the check box across both columns, the label under it, then the path field, which
    // takes the spare width from the column stretch, beside its Browse button.
    auto* group = new QGroupBox(title);
    auto* grid = new QGridLayout(group);
    grid->addWidget(check, 0, 0, 1, 2);
    grid->addWidget(new QLabel(label), 1, 0, 1, 2);
    grid->addWidget(path, 2, 0);
    grid->addWidget(browse, 2, 1);
    grid->setColumnStretch(0, 1);
    return group;
}

} // namespace

CLogSettingsDlg::CLogSettingsDlg(MonitorRecord& record, SettingsStore& store, QWidget* parent)
    : QDialog(parent), record_(record), store_(store),
      doAccessLog_(new QCheckBox(QStringLiteral("Log all transactions"))),
      accessLogPath_(new QLineEdit), browseAccessLog_(new QPushButton(QStringLiteral("Browse"))),
      doErrorLog_(new QCheckBox(QStringLiteral("Log errors"))), errorLogPath_(new QLineEdit),
      browseErrorLog_(new QPushButton(QStringLiteral("Browse"))),
      ok_(new QPushButton(QStringLiteral("OK"))),
      cancel_(new QPushButton(QStringLiteral("Cancel"))) {
    setWindowTitle(QStringLiteral("Logs"));
    // Blocks only the main window: the tray icon and its menu keep working.
    setWindowModality(Qt::WindowModal);
    SetHelpContext(this, ids::kLogSettingsDialog);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LogGroup(QStringLiteral("Access Log"), doAccessLog_,
                               QStringLiteral("Access log file name"), accessLogPath_,
                               browseAccessLog_));
    layout->addWidget(LogGroup(QStringLiteral("Error Log"), doErrorLog_,
                               QStringLiteral("Error log file name"), errorLogPath_,
                               browseErrorLog_));
    layout->addLayout(buttons);
    setMinimumWidth(540);

    // OK is the default button, so Enter in a path field accepts the dialog.
    ok_->setDefault(true);
    // The tab chain runs down each group in turn, then OK, then Cancel.
    setTabOrder(doAccessLog_, accessLogPath_);
    setTabOrder(accessLogPath_, browseAccessLog_);
    setTabOrder(browseAccessLog_, doErrorLog_);
    setTabOrder(doErrorLog_, errorLogPath_);
    setTabOrder(errorLogPath_, browseErrorLog_);
    setTabOrder(browseErrorLog_, ok_);
    setTabOrder(ok_, cancel_);

    // Any nonzero flag in the record shows as checked.
    doAccessLog_->setChecked(record_.doAccessLog != 0);
    doErrorLog_->setChecked(record_.doErrorLog != 0);
    accessLogPath_->setText(QString::fromStdString(record_.accessLogPath));
    errorLogPath_->setText(QString::fromStdString(record_.errorLogPath));

    connect(browseAccessLog_, &QPushButton::clicked, this, &CLogSettingsDlg::OnBrowseAccessLog);
    connect(browseErrorLog_, &QPushButton::clicked, this, &CLogSettingsDlg::OnBrowseErrorLog);
    connect(ok_, &QPushButton::clicked, this, &CLogSettingsDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CLogSettingsDlg::reject);
}

void CLogSettingsDlg::OnBrowseAccessLog() {
    Browse(accessLogPath_, QStringLiteral("Access Log Files (*.log)"));
}

void CLogSettingsDlg::OnBrowseErrorLog() {
    Browse(errorLogPath_, QStringLiteral("Error Log Files (*.log)"));
}

// The filter list puts the log filter first, then all files, joined by ';;' as Qt file dialogs
// separate filters.
void CLogSettingsDlg::Browse(QLineEdit* target, const QString& logFilter) {
    // Only the name goes into the field; the file is neither created nor
    // touched, and the choice counts only if the dialog ends with OK.
    QString chosen =
        FileDialogs::GetSaveFileName(this, QStringLiteral("Save As"), QString(),
                                     logFilter + ";;" + kAllFilesFilter, QStringLiteral("log"));
    // An empty result leaves the field as it was.
    if (!chosen.isEmpty()) {
        target->setText(chosen);
    }
}

// The record is updated first and the store written from it, flags as 0 or 1 and paths as the
// fields' text; QDialog::accept then closes with Accepted.
void CLogSettingsDlg::accept() {
    record_.accessLogPath = accessLogPath_->text().toStdString();
    record_.errorLogPath = errorLogPath_->text().toStdString();
    record_.doAccessLog = doAccessLog_->isChecked() ? 1 : 0;
    record_.doErrorLog = doErrorLog_->isChecked() ? 1 : 0;
    store_.WriteProfileInt("Settings", "DoAccessLog", record_.doAccessLog);
    store_.WriteProfileInt("Settings", "DoErrorLog", record_.doErrorLog);
    store_.WriteProfileString("Settings", "AccessLogFile", record_.accessLogPath);
    store_.WriteProfileString("Settings", "ErrorLogFile", record_.errorLogPath);
    QDialog::accept();
}

} // namespace qova::desktop

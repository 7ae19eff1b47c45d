/*
 * A dialog for the mail settings, which works on the dialog's own copy of them. The constructor
 * copies the record's fields into members, builds the controls and fills them, and from then on
 * the alert recipient's edits are copied into the recovery and return fields until focus first
 * enters each of them. OK checks the text fields, then the threshold, then the alerting block, and
 * only when all of them pass are the control texts written back to the record and the store. The
 * test mail runs the same text checks, then sends the values in the controls off the window's
 * thread and shows a one-line outcome.
 */
#include "email_setup_dialog.h"

#include "alerting_group.h"
#include "app/settings_store.h"
#include "dialog_hooks.h"
#include "ids.h"
#include "mail/address_list.h"
#include "mail/outcome_text.h"
#include "mail/smtp_mailer.h"
#include "mail/test_notice.h"
#include "send_off_thread.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <iterator>
#include <memory>

namespace qova::desktop {
namespace {

// Both ends are inclusive; parsing and the refusal message use the same pair.
constexpr int kThresholdMin = 0;
constexpr int kThresholdMax = 999999;
// Store section that all nine mail values are written under.
const char* const kSection = "Settings";

// Right alignment is also what BuildControls looks for when it sizes the shared label column.
QLabel* RightLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The object name comes from the control number, so ControlName(id) finds this edit later.
QLineEdit* Edit(int id, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(CEmailSetupDlg::ControlName(id));
    return edit;
}

// Addresses and host names never hold control characters. One that came in
// by a paste is refused, not cleaned: cleaning could join two lines into an
// address the user never typed.
bool HasControl(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Three outcomes, so a non-number and a number out of range get different messages.
enum class IntegerCheck { NotInteger, OutOfRange, Ok };

// An optional sign and decimal digits, blanks around allowed. A well-formed
// number too large for any int is out of range rather than "not an integer".
IntegerCheck ParseThreshold(const QString& text, int* value) {
    // Example: " +250 " trims to "+250", the sign is dropped, and 250 is returned Ok; "-5" is
    // OutOfRange; "1e3" and a bare "+" are NotInteger; "-0" gives 0 and is Ok.
    QString digits = text.trimmed();
    bool negative = false;
    if (!digits.isEmpty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove(0, 1);
    }
    if (digits.isEmpty()) {
        return IntegerCheck::NotInteger;
    }
    long long magnitude = 0;
    for (QChar c : digits) {
        if (c < '0' || c > '9') {
            return IntegerCheck::NotInteger;
        }
        // The clamp at kThresholdMax + 1 stops a string of any length of digits from overflowing,
        // and still leaves the value outside the range, so it is reported as OutOfRange.
        magnitude = std::min<long long>(magnitude * 10 + (c.unicode() - '0'), kThresholdMax + 1LL);
    }
    long long number = negative ? -magnitude : magnitude;
    if (number < kThresholdMin || number > kThresholdMax) {
        return IntegerCheck::OutOfRange;
    }
    *value = static_cast<int>(number);
    return IntegerCheck::Ok;
}

// Shown as one line: a reply may span several, and a control character in it
// has no business on the screen. A mail sent to some of several recipients
// says which the server refused.
QString OutcomeText(const MailOutcome& outcome) {
    // A failed mail shows FailureText's wording; a sent one simply shows "sent".
    QString text = QString::fromStdString(outcome.sent ? "sent" : FailureText(outcome));
    // One refused recipient of one is the failure itself, already said.
    if (std::string refused = RefusedText(outcome);
        !refused.empty() && (outcome.sent || outcome.refused.size() > 1)) {
        text += QStringLiteral("; refused: ") + QString::fromStdString(refused);
    }
    // Stripping control characters also removes line breaks, so a reply of several lines becomes
    // one line.
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return text;
}

} // namespace

// The settings are captured by value, so the mailer uses exactly the values passed in. The notice
// is stamped with the current time and sent from the return address to the alert recipient, and
// LastOutcome reports how it went.
MailOutcome SendTestNoticeBySmtp(const MonitorRecord& values) {
    SmtpSettings settings = SmtpSettingsOf(values);
    SmtpMailer mailer([settings] { return settings; });
    NoticeText notice = TestNotice(std::time(nullptr));
    mailer.SendMail(values.returnAddress, values.alertRecipient, notice.subject, notice.body);
    return mailer.LastOutcome();
}

// ControlName(7), for example, gives "control7".
QString CEmailSetupDlg::ControlName(int id) {
    return QStringLiteral("control%1").arg(id);
}

CEmailSetupDlg::CEmailSetupDlg(MonitorRecord& record, SettingsStore& store, QWidget* parent,
                               TestMailSender sendTestMail)
    : QDialog(parent), record_(record), store_(store), sendTestMail_(std::move(sendTestMail)) {
    // The members are the dialog's working copy; FillControls shows them, and only accept writes
    // them back.
    auth_ = record.smtpAuth;
    server_ = QString::fromStdString(record.smtpServer);
    userName_ = QString::fromStdString(record.smtpUsername);
    password_ = QString::fromStdString(record.smtpPassword);
    senderName_ = QString::fromStdString(record.smtpName);
    returnAddress_ = QString::fromStdString(record.returnAddress);
    alertRecipient_ = QString::fromStdString(record.alertRecipient);
    recoveryRecipient_ = QString::fromStdString(record.recoveryRecipient);
    threshold_ = record.slowThreshold;

    // Controls must exist before they can be filled, and EnableAuthControls reads auth_, which is
    // already set above.
    BuildControls();
    FillControls();
    EnableAuthControls();
    // A recovery recipient or return address that was already saved counts as touched, so opening
    // the dialog never lets alert edits overwrite it; an empty one follows the alert recipient.
    recoveryTouched_ = recoveryRecipient_.isEmpty() ? 0 : 1;
    returnTouched_ = returnAddress_.isEmpty() ? 0 : 1;

    // Only edits made from here on copy the alert recipient.
    connect(alertEdit_, &QLineEdit::textChanged, this, &CEmailSetupDlg::OnAlertRecipientChanged);
    connect(authCheck_, &QCheckBox::clicked, this, &CEmailSetupDlg::OnAuthClicked);
    connect(okButton_, &QPushButton::clicked, this, &CEmailSetupDlg::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &CEmailSetupDlg::reject);
    connect(testMailButton_, &QPushButton::clicked, this, &CEmailSetupDlg::SendTestMail);
    // The filter marks a field as touched when it first gets focus.
    recoveryEdit_->installEventFilter(this);
    returnEdit_->installEventFilter(this);
    alertEdit_->setFocus();
}

void CEmailSetupDlg::BuildControls() {
    setWindowTitle(QStringLiteral("Email Setup"));
    // Blocks only the main window: the tray icon and its menu keep working.
    setWindowModality(Qt::WindowModal);
    setObjectName(ControlName(ids::kEmailSetupDialog));

    auto* important = new QGroupBox(QStringLiteral("Important"), this);
    auto* importantLayout = new QVBoxLayout(important);
    for (const char* line :
         {"Use this dialog to enter the information to be used for the Alert and Recovery notices.",
          "Alert notices are automatically sent by QOVA to the email address specified below when "
          "there is a failure reaching a site.",
          "Recovery notices are automatically sent by QOVA when there is a successful contact with "
          "a site after a failure had occurred."}) {
        auto* label = new QLabel(QString::fromLatin1(line), important);
        label->setWordWrap(true);
        importantLayout->addWidget(label);
    }

    auto* addresses = new QGroupBox(this);
    auto* grid = new QGridLayout(addresses);
    alertEdit_ = Edit(ids::kEmailAlertRecipient, addresses);
    recoveryEdit_ = Edit(ids::kEmailRecoveryRecipient, addresses);
    senderNameEdit_ = Edit(ids::kEmailSenderName, addresses);
    // Though hidden, the sender name is still filled, checked (an empty one becomes "QOVA") and
    // stored.
    senderNameEdit_->hide();
    returnEdit_ = Edit(ids::kEmailReturnAddress, addresses);
    serverEdit_ = Edit(ids::kEmailServer, addresses);
    thresholdEdit_ = Edit(ids::kEmailThreshold, addresses);
    // Wide enough for about ten digits plus a 12-pixel margin, which is more than the six digits
    // that kThresholdMax needs.
    thresholdEdit_->setMaximumWidth(thresholdEdit_->fontMetrics().horizontalAdvance("0") * 10 + 12);
    auto* serverHint = new QLabel(
        QStringLiteral("Add \":587\" or \":465\" to the server for a port other than 25."),
        addresses);
    serverHint->setEnabled(false);
    auto* thresholdRow = new QHBoxLayout;
    thresholdRow->addWidget(thresholdEdit_);
    thresholdRow->addWidget(new QLabel(QStringLiteral("milliseconds"), addresses));
    thresholdRow->addStretch();
    auto* thresholdNote = new QLabel(
        QStringLiteral("(If site takes longer to respond a warning will be sent.)"), addresses);
    thresholdNote->setAlignment(Qt::AlignCenter);

    grid->addWidget(RightLabel(QStringLiteral("Alert recipient email:"), addresses), 0, 0);
    grid->addWidget(alertEdit_, 0, 1);
    grid->addWidget(RightLabel(QStringLiteral("Recovery recipient email:"), addresses), 1, 0);
    grid->addWidget(recoveryEdit_, 1, 1);
    grid->addWidget(senderNameEdit_, 1, 2);
    grid->addWidget(RightLabel(QStringLiteral("Return email address:"), addresses), 2, 0);
    grid->addWidget(returnEdit_, 2, 1);
    grid->addWidget(RightLabel(QStringLiteral("Outgoing Server (SMTP):"), addresses), 3, 0);
    grid->addWidget(serverEdit_, 3, 1);
    grid->addWidget(serverHint, 4, 1);
    grid->addWidget(RightLabel(QStringLiteral("Slow response warning threshold:"), addresses), 5,
                    0);
    grid->addLayout(thresholdRow, 5, 1);
    grid->addWidget(thresholdNote, 6, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* login = new QGroupBox(this);
    auto* loginGrid = new QGridLayout(login);
    userNameLabel_ = RightLabel(QStringLiteral("Username:"), login);
    userNameLabel_->setObjectName(ControlName(ids::kEmailUserNameLabel));
    passwordLabel_ = RightLabel(QStringLiteral("Password:"), login);
    passwordLabel_->setObjectName(ControlName(ids::kEmailPasswordLabel));
    userNameEdit_ = Edit(ids::kEmailUserName, login);
    passwordEdit_ = Edit(ids::kEmailPassword, login);
    passwordEdit_->setEchoMode(QLineEdit::Password);
    authCheck_ = new QCheckBox(QStringLiteral("Server requires authentication"), login);
    authCheck_->setObjectName(ControlName(ids::kEmailAuthCheck));
    loginGrid->addWidget(userNameLabel_, 0, 0);
    loginGrid->addWidget(userNameEdit_, 0, 1);
    loginGrid->addWidget(passwordLabel_, 1, 0);
    loginGrid->addWidget(passwordEdit_, 1, 1);
    loginGrid->addWidget(authCheck_, 2, 1);
    loginGrid->setColumnStretch(2, 1);
    // One label column across both groups, so the edits line up.
    int labelWidth = 0;
    // findChildren searches the whole tree, so labels from both groups are measured; only the
    // right-aligned ones made by RightLabel count, not the hint, the note or the wrapped text at
    // the top.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->alignment() & Qt::AlignRight) {
            labelWidth = std::max(labelWidth, label->sizeHint().width());
        }
    }
    grid->setColumnMinimumWidth(0, labelWidth);
    loginGrid->setColumnMinimumWidth(0, labelWidth);

    testMailButton_ = new QPushButton(QStringLiteral("Send test mail"), this);
    testMailButton_->setObjectName(ControlName(ids::kEmailSendTestMail));
    // Without auto-default, Enter while the button has focus still goes to OK instead of sending a
    // test.
    testMailButton_->setAutoDefault(false);
    // The server's reply is shown as it came: never as rich text.
    testMailStatus_ = new QLabel(this);
    testMailStatus_->setObjectName(ControlName(ids::kEmailTestMailStatus));
    testMailStatus_->setTextFormat(Qt::PlainText);
    testMailStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testMailStatus_->setWordWrap(true);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(testMailButton_);
    testRow->addWidget(testMailStatus_, 1);
    // With no sender, the button and status stay hidden, and SendTestMail returns at once.
    testMailButton_->setVisible(static_cast<bool>(sendTestMail_));
    testMailStatus_->setVisible(static_cast<bool>(sendTestMail_));

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(important);
    layout->addWidget(addresses);
    layout->addWidget(login);
    layout->addLayout(testRow);
    // The alerting block reads the current control values through this callback, not the values
    // saved in the record.
    alerting_ = new AlertingGroup(
        record_, [this] { return ValuesInControls(); }, this);
    layout->addWidget(alerting_);
    layout->addLayout(buttons);

    QWidget* order[] = {alertEdit_,  recoveryEdit_,   senderNameEdit_, returnEdit_,
                        serverEdit_, thresholdEdit_,  userNameEdit_,   passwordEdit_,
                        authCheck_,  testMailButton_, okButton_,       cancelButton_};
    // Chains the twelve widgets pairwise, eleven calls, following the grid from top to bottom.
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

void CEmailSetupDlg::FillControls() {
    authCheck_->setChecked(auth_ != 0);
    passwordEdit_->setText(password_);
    serverEdit_->setText(server_);
    userNameEdit_->setText(userName_);
    returnEdit_->setText(returnAddress_);
    senderNameEdit_->setText(senderName_);
    alertEdit_->setText(alertRecipient_);
    recoveryEdit_->setText(recoveryRecipient_);
    thresholdEdit_->setText(QString::number(threshold_));
}

void CEmailSetupDlg::EnableAuthControls() {
    // The labels are disabled together with the edits, so the whole login row greys out.
    bool enabled = auth_ != 0;
    for (QWidget* control : std::initializer_list<QWidget*>{userNameLabel_, userNameEdit_,
                                                            passwordEdit_, passwordLabel_}) {
        control->setEnabled(enabled);
    }
}

void CEmailSetupDlg::OnAuthClicked(bool checked) {
    // auth_ is set at once so EnableAuthControls sees the new state; accept reads the box again
    // anyway.
    auth_ = checked ? 1 : 0;
    EnableAuthControls();
}

void CEmailSetupDlg::OnAlertRecipientChanged(const QString& text) {
    // This runs on every textChanged, including setText calls made by CheckTexts on the alert
    // field.
    if (recoveryTouched_ == 0) {
        recoveryEdit_->setText(text);
    }
    if (returnTouched_ == 0) {
        returnEdit_->setText(text);
    }
}

// Turning to the recovery recipient or the return address ends its copying:
// what the user types there is never overwritten by later edits of the alert
// recipient.
bool CEmailSetupDlg::eventFilter(QObject* watched, QEvent* event) {
    // Any way of reaching the field, by Tab or by click, counts; the event is still passed to the
    // base class.
    if (event->type() == QEvent::FocusIn) {
        if (watched == recoveryEdit_) {
            recoveryTouched_ = 1;
        } else if (watched == returnEdit_) {
            returnTouched_ = 1;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Focus moves to the offending field before the message is shown; the return value is always
// false, so callers can return it directly.
bool CEmailSetupDlg::Refuse(QLineEdit* edit, const QString& message) {
    edit->setFocus();
    MessageBoxes::Inform(this, message);
    // A refused number is selected, ready to be typed over.
    if (edit == thresholdEdit_) {
        edit->selectAll();
    }
    return false;
}

bool CEmailSetupDlg::CheckTexts() {
    struct Check {
        QLineEdit* edit;
        const char* message; // nullptr: an empty text becomes "QOVA"
    };
    const Check checks[] = {
        {alertEdit_, "Please enter an email address for the recipient of QOVA alerts."},
        {recoveryEdit_,
         "Please enter an email address for the recipient of QOVA recovery notices."},
        {senderNameEdit_, nullptr},
        {returnEdit_,
         "Please enter a return email address in case some notices are undeliverable."},
        {serverEdit_,
         "Please enter the host name or IP of your SMTP server, if you do not know it, "
         "consult your system administrator."},
    };
    // Fields are checked in table order and the first refusal stops the check. Because the alert
    // field comes first, its trimmed text is copied into any untouched recovery or return field
    // before those are checked.
    for (const Check& check : checks) {
        QString text = check.edit->text().trimmed();
        if (HasControl(text)) {
            return Refuse(check.edit,
                          QStringLiteral("Please enter the text without control characters."));
        }
        // Rewriting only when trimming changed something avoids a needless textChanged.
        if (text != check.edit->text()) {
            check.edit->setText(text);
        }
        // A recipient field may list several addresses; separators alone are blank.
        bool list = check.edit == alertEdit_ || check.edit == recoveryEdit_;
        // A recipient text that splits into no addresses is treated as empty, so it gets the
        // "please enter" message; the edit itself keeps the text.
        if (list && SplitAddressList(text.toStdString()).empty()) {
            text.clear();
        }
        // The server's form is checked only when the field is not empty; an empty one gets the
        // "please enter" message instead.
        if (check.edit == serverEdit_ && !text.isEmpty() &&
            !ParseSmtpServer(text.toStdString()).valid) {
            return Refuse(check.edit, QString::fromLatin1(kSmtpServerFormMessage));
        }
        if (!text.isEmpty()) {
            continue;
        }
        // A blank sender name is filled in rather than refused.
        if (check.message == nullptr) {
            check.edit->setText(QStringLiteral("QOVA"));
            continue;
        }
        return Refuse(check.edit, QString::fromLatin1(check.message));
    }
    return true;
}

bool CEmailSetupDlg::CheckThreshold() {
    int value = 0;
    switch (ParseThreshold(thresholdEdit_->text(), &value)) {
    case IntegerCheck::NotInteger:
        return Refuse(thresholdEdit_, QStringLiteral("Please enter an integer."));
    case IntegerCheck::OutOfRange:
        return Refuse(thresholdEdit_, QStringLiteral("Please enter an integer between %1 and %2.")
                                          .arg(kThresholdMin)
                                          .arg(kThresholdMax));
    case IntegerCheck::Ok:
        threshold_ = value;
        return true;
    }
    // Reached only by a value outside the three enumerators.
    return false;
}

void CEmailSetupDlg::accept() {
    // Nothing is written until every check has passed, so a refusal, like Cancel, leaves the
    // record and the store untouched.
    if (!CheckTexts() || !CheckThreshold()) {
        return;
    }
    QString refused;
    if (QLineEdit* edit = alerting_->Refusal(&refused)) {
        Refuse(edit, refused);
        return;
    }
    // Read back after the checks, so what is stored is the trimmed text and the "QOVA" default.
    auth_ = authCheck_->isChecked() ? 1 : 0;
    password_ = passwordEdit_->text();
    server_ = serverEdit_->text();
    userName_ = userNameEdit_->text();
    returnAddress_ = returnEdit_->text();
    senderName_ = senderNameEdit_->text();
    alertRecipient_ = alertEdit_->text();
    recoveryRecipient_ = recoveryEdit_->text();
    // The record and the store get the mail values first, then the alerting block stores its own.
    StoreValues();
    alerting_->Store(record_, store_);
    QDialog::accept();
}

void CEmailSetupDlg::StoreValues() {
    record_.smtpAuth = auth_;
    record_.smtpServer = server_.toStdString();
    record_.smtpUsername = userName_.toStdString();
    record_.smtpPassword = password_.toStdString();
    record_.smtpName = senderName_.toStdString();
    record_.returnAddress = returnAddress_.toStdString();
    record_.alertRecipient = alertRecipient_.toStdString();
    record_.recoveryRecipient = recoveryRecipient_.toStdString();
    record_.slowThreshold = threshold_;

    // Each field goes under its own key in the Settings section; auth and threshold are written as
    // integers.
    store_.WriteProfileString(kSection, "SMTPName", record_.smtpName);
    store_.WriteProfileString(kSection, "SMTPEmail", record_.returnAddress);
    store_.WriteProfileString(kSection, "SMTPUsername", record_.smtpUsername);
    store_.WriteProfileString(kSection, "SMTPPassword", record_.smtpPassword);
    store_.WriteProfileString(kSection, "SMTP", record_.smtpServer);
    store_.WriteProfileInt(kSection, "SMTPAuth", record_.smtpAuth);
    store_.WriteProfileString(kSection, "SMTPAlert", record_.alertRecipient);
    store_.WriteProfileString(kSection, "SMTPRecovery", record_.recoveryRecipient);
    store_.WriteProfileInt(kSection, "SMTPWarn", record_.slowThreshold);
}

// Reads the live text, trimmed only if CheckTexts has already run; the threshold is threshold_,
// the last value accepted, not the edit's current text.
MonitorRecord CEmailSetupDlg::ValuesInControls() const {
    MonitorRecord values;
    values.smtpAuth = authCheck_->isChecked() ? 1 : 0;
    values.smtpServer = serverEdit_->text().toStdString();
    values.smtpUsername = userNameEdit_->text().toStdString();
    values.smtpPassword = passwordEdit_->text().toStdString();
    values.smtpName = senderNameEdit_->text().toStdString();
    values.returnAddress = returnEdit_->text().toStdString();
    values.alertRecipient = alertEdit_->text().toStdString();
    values.recoveryRecipient = recoveryEdit_->text().toStdString();
    values.slowThreshold = threshold_;
    return values;
}

// The exchange may take as long as the mail client's time limits allow, so it
// runs off the window's thread; a dialog closed meanwhile simply never hears
// the outcome.
void CEmailSetupDlg::SendTestMail() {
    // The text checks refuse and trim fields just as OK does; the threshold is not checked, since
    // the test does not use the edit's text.
    if (!sendTestMail_ || !CheckTexts()) {
        return;
    }
    // The button stays disabled until the outcome is shown, so only one test runs at a time.
    testMailButton_->setEnabled(false);
    testMailStatus_->setText(QStringLiteral("Sending..."));
    // Both callbacks share the outcome: the first fills it, the second shows it. The first owns a
    // copy of the sender and a snapshot of the values, so it touches nothing in the dialog.
    auto outcome = std::make_shared<MailOutcome>();
    SendOffThread(
        this,
        [send = sendTestMail_, values = ValuesInControls(), outcome] { *outcome = send(values); },
        [this, outcome] { ShowTestMailOutcome(*outcome); });
}

void CEmailSetupDlg::ShowTestMailOutcome(const MailOutcome& outcome) {
    // The button is enabled again so another test can be sent.
    testMailStatus_->setText(OutcomeText(outcome));
    testMailButton_->setEnabled(true);
}

} // namespace qova::desktop

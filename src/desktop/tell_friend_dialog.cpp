/*
 * Shows a form for mailing a friend about the program, prefilled from the settings store, and
 * sends it through the given Mailer. TellAFriend builds and runs the dialog and calls
 * SendAndRemember only after OK. Before that, accept refuses any empty field, or an address that
 * holds a control character. On sending, the header fields lose their control bytes and the body
 * gets CRLF line ends, plus a trailer naming the product page unless it already does. From,
 * Subject and the body are then written back as the next opening's defaults.
 */
#include "tell_friend_dialog.h"

#include "about_dialog.h"
#include "app/friend_text.h"
#include "dialog_hooks.h"
#include "help.h"
#include "ids.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace qova::desktop {
namespace {

const char* const kSection = "Settings";

// The text the body is searched for: the page's address without its scheme
// and without the first label of its host ("halvorind.com/qova/").
std::string ProductPageMention() {
    std::string page = kProductPage.toStdString();
    auto scheme = page.find("://");
    std::string rest = scheme == std::string::npos ? page : page.substr(scheme + 3);
    auto slash = rest.find('/');
    auto dot = rest.find('.');
    // A dot counts only in the host, before the first slash, so a host without dots keeps all its
    // text even when the path holds a dot.
    if (dot != std::string::npos && (slash == std::string::npos || dot < slash)) {
        rest.erase(0, dot + 1);
    }
    return rest;
}

// A single-line field as it goes into an envelope address or a header: the
// user's text, less any control character a paste may have brought in.
std::string HeaderText(const QLineEdit* field) {
    std::string text = field->text().toStdString();
    // Only C0 controls and DEL go; bytes of 0x80 and up, the parts of UTF-8 letters, stay.
    std::erase_if(text, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    return text;
}

QLabel* RightLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

std::string DefaultFriendBody() {
    return qova::DefaultFriendBody();
}

std::string FriendMailBody(const std::string& body) {
    // A body that already names the page goes out unchanged; any other gets three blank lines, a
    // rule of 62 equals signs and a line naming the page, all with CRLF line ends.
    if (body.find(ProductPageMention()) != std::string::npos) {
        return body;
    }
    return body + "\r\n\r\n\r\n" + std::string(62, '=') + "\r\n" + "Check out QOVA at " +
           kProductPage.toStdString();
}

CTellFriendDlg::CTellFriendDlg(const MonitorRecord& record, SettingsStore& store, QWidget* parent)
    : QDialog(parent), store_(store), to_(new QLineEdit), subject_(new QLineEdit),
      body_(new QPlainTextEdit), ok_(new QPushButton(QStringLiteral("OK"))),
      cancel_(new QPushButton(QStringLiteral("Cancel"))), from_(new QLineEdit) {
    setWindowTitle(QStringLiteral("Tell a friend"));
    // Blocks only the main window: the tray icon and its menu keep working.
    setWindowModality(Qt::WindowModal);
    SetHelpContext(this, ids::kTellFriendDialog);

    auto* addresses = new QGroupBox;
    auto* grid = new QGridLayout(addresses);
    grid->addWidget(RightLabel(QStringLiteral("From:")), 0, 0);
    grid->addWidget(from_, 0, 1);
    grid->addWidget(RightLabel(QStringLiteral("To:")), 1, 0);
    grid->addWidget(to_, 1, 1);
    grid->addWidget(RightLabel(QStringLiteral("Subject:")), 2, 0);
    grid->addWidget(subject_, 2, 1);

    auto* message = new QGroupBox;
    auto* messageLayout = new QVBoxLayout(message);
    messageLayout->addWidget(body_);
    // No wrapping, so the lines the user sees are the lines the mail gets.
    body_->setLineWrapMode(QPlainTextEdit::NoWrap);
    body_->setTabChangesFocus(true);
    body_->setMinimumSize(460, 170);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(addresses);
    layout->addWidget(message, 1);
    layout->addLayout(buttons);

    // The keyboard starts in To, the one field that is empty every time.
    ok_->setDefault(true);
    // The order runs To, Subject, body, OK, Cancel and then From, leaving the prefilled From for
    // last; Tab can leave the body because of setTabChangesFocus above.
    setTabOrder(to_, subject_);
    setTabOrder(subject_, body_);
    setTabOrder(body_, ok_);
    setTabOrder(ok_, cancel_);
    setTabOrder(cancel_, from_);
    to_->setFocus();

    // From falls back to the record's return address until a send has stored one.
    from_->setText(QString::fromStdString(
        store_.GetProfileString(kSection, "LastFriendFrom", record.returnAddress)));
    subject_->setText(QString::fromStdString(
        store_.GetProfileString(kSection, "LastFriendSubject", "Check out QOVA!")));
    std::string body = store_.GetProfileString(kSection, "LastFriendBody", DefaultFriendBody());
    // The store holds CRLF line ends, as Body writes them, while the editor works with bare LF.
    body_->setPlainText(QString::fromStdString(body).replace(QStringLiteral("\r\n"), "\n"));

    connect(ok_, &QPushButton::clicked, this, &CTellFriendDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CTellFriendDlg::reject);
}

void CTellFriendDlg::TellAFriend(const MonitorRecord& record, SettingsStore& store, Mailer& mailer,
                                 QWidget* parent) {
    CTellFriendDlg dialog(record, store, parent);
    // Cancel, Escape or closing the dialog sends nothing and stores nothing.
    if (dialog.exec() == QDialog::Accepted) {
        dialog.SendAndRemember(mailer);
    }
}

void CTellFriendDlg::accept() {
    struct Check {
        QWidget* field;
        QString text;
        const char* message;
    };
    // Checked from the top of the form, so the first empty field gets the focus and its message; a
    // text of spaces alone counts as empty.
    const Check checks[] = {
        {from_, from_->text(), "Please enter your email address"},
        {to_, to_->text(), "Please enter your friend's email address"},
        {subject_, subject_->text(), "Please enter the email's subject"},
        {body_, body_->toPlainText(), "Please enter the email's body"},
    };
    for (const Check& check : checks) {
        if (check.text.trimmed().isEmpty()) {
            check.field->setFocus();
            MessageBoxes::Inform(this, QString::fromLatin1(check.message));
            return;
        }
    }
    // An address with a control character is refused, never cleaned into an
    // address the user did not type.
    for (QLineEdit* address : {from_, to_}) {
        const QString text = address->text();
        // Other_Control covers the C0 and C1 controls, tab included.
        if (std::any_of(text.begin(), text.end(),
                        [](QChar c) { return c.category() == QChar::Other_Control; })) {
            address->setFocus();
            MessageBoxes::Inform(
                this, QStringLiteral("Please enter the text without control characters."));
            return;
        }
    }
    QDialog::accept();
}

// A NUL cannot travel in a mail nor stand in the store's text: dropped.
std::string CTellFriendDlg::Body() const {
    // LF becomes CRLF, the line end that both the mail and the stored body use.
    return body_->toPlainText()
        .remove(QChar(u'\0'))
        .replace('\n', QStringLiteral("\r\n"))
        .toStdString();
}

bool CTellFriendDlg::SendAndRemember(Mailer& mailer) {
    // The envelope and headers get the cleaned text, while the store below keeps the fields as
    // typed.
    std::string from = HeaderText(from_);
    std::string body = Body();
    bool sent = mailer.SendMail(from, HeaderText(to_), HeaderText(subject_), FriendMailBody(body));
    // The fields are stored whether or not the send worked, and the body is stored without the
    // trailer that FriendMailBody adds.
    store_.WriteProfileString(kSection, "LastFriendFrom", from_->text().toStdString());
    store_.WriteProfileString(kSection, "LastFriendSubject", subject_->text().toStdString());
    store_.WriteProfileString(kSection, "LastFriendBody", body);
    return sent;
}

} // namespace qova::desktop

/*
 * Message boxes and save-file dialogs that can be answered from queues in place of the user. Each
 * text passed to Inform or AskYesNo is appended to a process-wide list, which TakeShown hands back
 * and empties. SetNextAnswers replaces the queue of answers, and each box then consumes one
 * answer, showing nothing, until the queue is empty. SetNextSaveName works the same way for a
 * single save-file name, used once. Only when nothing is queued does a real window-modal dialog
 * open.
 */
#include "dialog_hooks.h"

#include <QFileDialog>
#include <QFileInfo>

namespace qova::desktop {
namespace {

// Function-local statics, created on first use; they keep their contents across calls until
// replaced or cleared.
std::deque<bool>& QueuedAnswers() {
    static std::deque<bool> answers;
    return answers;
}

QStringList& ShownTexts() {
    static QStringList texts;
    return texts;
}

std::optional<QString>& QueuedSaveName() {
    static std::optional<QString> name;
    return name;
}

const QString kTitle = QStringLiteral("QOVA");

} // namespace

void MessageBoxes::Inform(QWidget* parent, const QString& text) {
    ShownTexts().append(text);
    // Any queued answer, yes or no, stands in for the OK click; it is still consumed so that the
    // next box gets the next answer.
    if (!QueuedAnswers().empty()) {
        QueuedAnswers().pop_front();
        return;
    }
    QMessageBox box(QMessageBox::Information, kTitle, text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

bool MessageBoxes::AskYesNo(QWidget* parent, const QString& text) {
    ShownTexts().append(text);
    if (!QueuedAnswers().empty()) {
        bool answer = QueuedAnswers().front();
        QueuedAnswers().pop_front();
        return answer;
    }
    QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    // No is the default, so pressing Enter on a question declines it.
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::WindowModal);
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxes::SetNextAnswers(std::deque<bool> answers) {
    QueuedAnswers() = std::move(answers);
}

QStringList MessageBoxes::TakeShown() {
    QStringList texts = ShownTexts();
    ShownTexts().clear();
    return texts;
}

QString FileDialogs::GetSaveFileName(QWidget* parent, const QString& caption, const QString& start,
                                     const QString& filters, const QString& defaultSuffix) {
    if (QueuedSaveName().has_value()) {
        QString name = *QueuedSaveName();
        QueuedSaveName().reset();
        // A queued "report" with suffix "csv" becomes "report.csv"; "report.txt" is kept as given,
        // and an empty name stays empty, as a cancelled dialog returns.
        if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty() && !defaultSuffix.isEmpty()) {
            name += "." + defaultSuffix;
        }
        return name;
    }
    QFileDialog dialog(parent, caption, start, filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setDefaultSuffix(defaultSuffix);
    // With the option off, the dialog asks before overwriting an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first();
}

void FileDialogs::SetNextSaveName(std::optional<QString> name) {
    QueuedSaveName() = std::move(name);
}

} // namespace qova::desktop

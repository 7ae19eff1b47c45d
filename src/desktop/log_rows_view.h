#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace qova::desktop {

// The log viewer's text: a read-only view over the log file rather than a
// copy of it. It holds only where each row starts (one number per row, from
// the indexer), reads the bytes of the rows on screen from the file when it
// paints them, and lays out only those rows, so a log of any size or line
// length opens at once and scrolls without stalls. A row that continues a
// long line is marked in the left margin. The font has a fixed pitch, so a
// paint lays out only the columns in sight.
class LogRowsView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit LogRowsView(QWidget* parent = nullptr);

    // Empties the view; `path` is the file that the rows to come index.
    void Reset(const std::string& path);
    // The next rows, as the indexer gives them (see IndexLog).
    void AppendRows(const std::vector<std::uint64_t>& starts, std::uint64_t end);
    // Shows a message instead of rows ("Could not open log '...'").
    void ShowMessage(const QString& message);

    int RowCount() const { return static_cast<int>(starts_.size()); }
    int FirstShownRow() const;
    // The text of row `row` as shown; empty when the file cannot be read.
    QString RowText(int row);
    // Every line of the log (continued rows joined), each followed by "\n";
    // or the message. Reads the whole file: for small logs and tests.
    QString toPlainText();
    bool isReadOnly() const { return true; }
    // The text of rows `first` to `last`, as toPlainText gives it.
    QString TextOfRows(int first, int last);
    // Ctrl+C: the selected rows (a click, Shift+click or a drag selects whole
    // rows; Ctrl+A all of them) go to the clipboard as lines of the log.
    void CopySelection();

  signals:
    // A paint drew `rows` rows of the log, 0 for a paint of none.
    void rowsPainted(int rows);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    std::uint64_t RowStart(int row) const;
    std::uint64_t RowEnd(int row) const;
    bool Continued(int row) const;
    // The bytes from `from` to `to`, from the cache or the file; false when
    // the file cannot be read now (the writer holds it for a moment).
    bool Bytes(std::uint64_t from, std::uint64_t to, std::string& out);
    int RowHeight() const;
    int RowsOnScreen() const;
    int Margin() const;
    int CharWidth() const;
    int RowAt(int y) const;
    void UpdateScrollBars();

    std::string path_;
    std::vector<std::uint64_t> starts_;
    std::uint64_t end_ = 0;
    QString message_;
    // The bytes last read from the file, from cacheFrom_ on.
    std::uint64_t cacheFrom_ = 0;
    std::string cache_;
    bool retryQueued_ = false;
    QElapsedTimer painted_; // since the last paint of rows
    int paintedRows_ = 0;
    int anchor_ = -1;             // the selected rows run from anchor_ to cursor_
    int cursor_ = -1;             // rows the last paint showed
    qsizetype widestColumns_ = 0; // the widest row painted so far
};

} // namespace qova::desktop

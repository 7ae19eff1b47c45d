/*
 * A scroll area that shows a log file through row offsets alone. AppendRows adds each row's start
 * from the indexer, and each paint reads only the visible rows' bytes through Bytes, which keeps
 * one window of the file in cache_. Rows are drawn in a fixed-pitch font, tabs expanded, and only
 * the columns in sight. The widest row seen later sets the horizontal range. Mouse and keys keep a
 * whole-row selection that CopySelection reads back from the file. Reset must come first, since it
 * sets the path every read uses.
 */
#include "log_rows_view.h"

#include "logs/log_reader.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace qova::desktop {
namespace {

// Marks a row that continues the line of the row above it.
const QString kContinuationMark = QStringLiteral("\u21b3");
constexpr int kTextFlags =
    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs | Qt::TextDontClip;
// A log writer holds the file only for the moment of one write: try again
// this soon when a paint found it held.
constexpr int kRetryMs = 20;
// The most a copy takes from the log.
constexpr std::uint64_t kCopyLimit = 64 * 1024 * 1024;
// While rows come in, the view paints at least this often.
constexpr qint64 kPaintEveryMs = 40;

constexpr int kTabColumns = 8;

QString Decode(const std::string& bytes) {
    const std::string text = LogRowText(bytes);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The row as columns of the fixed-pitch font: tabs become spaces up to the
// next tab stop.
QString ColumnsOf(const QString& text) {
    if (!text.contains(u'\t')) {
        return text;
    }
    QString columns;
    columns.reserve(text.size() + kTabColumns);
    for (QChar c : text) {
        if (c == u'\t') {
            // Pads to the next multiple of kTabColumns from the columns written so far: in "ab\tc"
            // the tab becomes 6 spaces, putting c at column 8, and a tab already at column 8
            // becomes a full 8 spaces.
            columns.append(QString(kTabColumns - columns.size() % kTabColumns, u' '));
        } else {
            columns.append(c);
        }
    }
    return columns;
}

} // namespace

LogRowsView::LogRowsView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The viewport fills nothing itself, since paintEvent fills every pixel with the base colour
    // first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    UpdateScrollBars();
}

void LogRowsView::Reset(const std::string& path) {
    path_ = path;
    starts_ = {};
    end_ = 0;
    anchor_ = -1;
    cursor_ = -1;
    message_.clear();
    cache_.clear();
    cacheFrom_ = 0;
    widestColumns_ = 0;
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void LogRowsView::AppendRows(const std::vector<std::uint64_t>& starts, std::uint64_t end) {
    if (starts.empty()) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // A view parked at the very end follows the rows as they come; anywhere
    // else it stays where the user put it.
    const bool follow = bar->value() > 0 && bar->value() == bar->maximum();
    const int before = RowCount();
    starts_.insert(starts_.end(), starts.begin(), starts.end());
    end_ = end;
    UpdateScrollBars();
    if (follow) {
        bar->setValue(bar->maximum());
    }
    // The loader's batches come as fast as they are taken, and a pending paint
    // would wait behind them: a screen that is not full yet is painted at
    // once, and a following view whenever its last paint is old.
    const bool screenShort = paintedRows_ < std::min(RowCount() - bar->value(), RowsOnScreen());
    // When the old rows did not reach past the bottom of the screen, the new ones may be in sight;
    // rows added far below it need no paint.
    if (follow || screenShort || before <= bar->value() + RowsOnScreen()) {
        viewport()->update();
        if (screenShort || !painted_.isValid() || painted_.hasExpired(kPaintEveryMs)) {
            // Sending the posted update request paints the window now rather than after the queued
            // batches.
            QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
        }
    }
}

void LogRowsView::ShowMessage(const QString& message) {
    // Keeps the path but drops rows, selection and cache; the message then takes the rows' place
    // in paintEvent and toPlainText.
    Reset(path_);
    message_ = message;
    viewport()->update();
}

int LogRowsView::FirstShownRow() const {
    return verticalScrollBar()->value();
}

std::uint64_t LogRowsView::RowStart(int row) const {
    // Masks off the kContinuedRow flag to leave the byte offset.
    return starts_[static_cast<std::size_t>(row)] & ~kContinuedRow;
}

std::uint64_t LogRowsView::RowEnd(int row) const {
    return row + 1 < RowCount() ? RowStart(row + 1) : end_;
}

bool LogRowsView::Continued(int row) const {
    return (starts_[static_cast<std::size_t>(row)] & kContinuedRow) != 0;
}

bool LogRowsView::Bytes(std::uint64_t from, std::uint64_t to, std::string& out) {
    const bool cached = from >= cacheFrom_ && to <= cacheFrom_ + cache_.size();
    if (!cached) {
        // A screen above and below the rows asked for, so that scrolling by a
        // line or a page mostly finds them in memory.
        const int first = FirstShownRow();
        const int page = RowsOnScreen() + 1;
        // Example: first row 100 and 30 rows on screen give page 31, so the read runs from row
        // 69's start to row 162's end, widened if from or to lie outside.
        const std::uint64_t readFrom = std::min(from, RowStart(std::max(0, first - page)));
        const std::uint64_t readTo =
            std::max(to, RowEnd(std::min(RowCount() - 1, first + 2 * page)));
        std::optional<std::string> bytes = ReadLogBytes(path_, readFrom, readTo);
        if (!bytes) {
            return false;
        }
        cacheFrom_ = readFrom;
        cache_ = std::move(*bytes);
    }
    // A file that has shrunk since it was indexed gives what is left.
    const std::size_t at =
        static_cast<std::size_t>(std::min<std::uint64_t>(from - cacheFrom_, cache_.size()));
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(to - from, cache_.size() - at));
    out.assign(cache_, at, length);
    return true;
}

QString LogRowsView::RowText(int row) {
    std::string bytes;
    if (row < 0 || row >= RowCount() || !Bytes(RowStart(row), RowEnd(row), bytes)) {
        return {};
    }
    return Decode(bytes);
}

QString LogRowsView::toPlainText() {
    if (!message_.isEmpty()) {
        return message_;
    }
    return TextOfRows(0, RowCount() - 1);
}

QString LogRowsView::TextOfRows(int first, int last) {
    if (first < 0 || last >= RowCount() || first > last) {
        return {};
    }
    const std::uint64_t base = RowStart(first);
    const std::string bytes = ReadLogBytes(path_, base, RowEnd(last)).value_or(std::string());
    QString text;
    for (int row = first; row <= last; ++row) {
        const auto from = std::min<std::size_t>(RowStart(row) - base, bytes.size());
        const auto to = std::min<std::size_t>(RowEnd(row) - base, bytes.size());
        text += Decode(bytes.substr(from, to - from));
        // A line break follows only a row whose next row does not continue it, so the pieces of
        // one long line come out joined.
        if (row + 1 == RowCount() || !Continued(row + 1)) {
            text += u'\n';
        }
    }
    return text;
}

void LogRowsView::CopySelection() {
    if (anchor_ < 0 || RowCount() == 0) {
        return;
    }
    int first = std::min(anchor_, cursor_);
    int last = std::max(anchor_, cursor_);
    // A whole log of hundreds of megabytes would not fit the clipboard.
    while (last > first && RowEnd(last) - RowStart(first) > kCopyLimit) {
        last = first + (last - first) / 2;
    }
    QGuiApplication::clipboard()->setText(TextOfRows(first, last));
}

int LogRowsView::RowAt(int y) const {
    // Example: row height 16, first shown row 100 and y = 40 give row 102; the clamp puts clicks
    // beyond the rows on a real row.
    return std::clamp(FirstShownRow() + y / RowHeight(), 0, std::max(0, RowCount() - 1));
}

void LogRowsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || RowCount() == 0) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const int row = RowAt(event->position().toPoint().y());
    // Shift+click extends from the existing anchor; a plain click, or a Shift+click with no anchor
    // yet, starts a new selection.
    if (!(event->modifiers() & Qt::ShiftModifier) || anchor_ < 0) {
        anchor_ = row;
    }
    cursor_ = row;
    viewport()->update();
}

void LogRowsView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && anchor_ >= 0) {
        cursor_ = RowAt(event->position().toPoint().y());
        viewport()->update();
    }
}

int LogRowsView::RowHeight() const {
    // At least 1, since RowAt and RowsOnScreen divide by it.
    return std::max(1, fontMetrics().lineSpacing());
}

int LogRowsView::RowsOnScreen() const {
    return std::max(1, viewport()->height() / RowHeight());
}

int LogRowsView::CharWidth() const {
    // One character's advance is a column of the fixed-pitch font; at least 1, since paintEvent
    // divides by it.
    return std::max(1, fontMetrics().horizontalAdvance(u'M'));
}

int LogRowsView::Margin() const {
    return fontMetrics().horizontalAdvance(kContinuationMark) + 4;
}

void LogRowsView::UpdateScrollBars() {
    const int page = RowsOnScreen();
    QScrollBar* v = verticalScrollBar();
    // The vertical bar counts rows and stops where the last page is full: 100 rows with 30 on
    // screen give a range of 0 to 70.
    v->setRange(0, std::max(0, RowCount() - page));
    v->setPageStep(page);
    v->setSingleStep(1);
    QScrollBar* h = horizontalScrollBar();
    const int width = viewport()->width();
    const qsizetype widest = widestColumns_ * CharWidth();
    // The horizontal bar counts pixels: a margin of 14, 200 columns of 8 pixels and a viewport 800
    // wide give a range of 0 to 814.
    h->setRange(0, static_cast<int>(std::clamp<qsizetype>(Margin() + widest - width, 0, INT_MAX)));
    h->setPageStep(std::max(1, width));
    h->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 4));
}

void LogRowsView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, palette().base());
    painter.setPen(palette().text().color());
    const int height = RowHeight();
    const int margin = Margin();
    if (!message_.isEmpty()) {
        painter.drawText(QRect(margin, 0, area.width() - margin, height), kTextFlags, message_);
        return;
    }
    const int first = FirstShownRow();
    const int last = std::min(RowCount(), first + RowsOnScreen() + 1);
    paintedRows_ = 0;
    if (first >= last) {
        emit rowsPainted(0);
        return;
    }
    std::string bytes;
    if (!Bytes(RowStart(first), RowEnd(last - 1), bytes)) {
        // retryQueued_ keeps repeated failed paints to one pending timer.
        if (!retryQueued_) {
            retryQueued_ = true;
            QTimer::singleShot(kRetryMs, this, [this] {
                retryQueued_ = false;
                viewport()->update();
            });
        }
        return;
    }
    // The font has a fixed pitch, so only the columns in sight are laid out:
    // a row of a few thousand characters costs no more than a short one.
    const std::uint64_t base = RowStart(first);
    const int shift = horizontalScrollBar()->value();
    const int column = CharWidth();
    // Example: scrolled 20 pixels with 8-pixel columns, drawing starts at column 2 at x = margin -
    // 4, and the clip hides what falls in the margin; the 2 extra columns cover part-columns at
    // both edges.
    const qsizetype firstColumn = shift / column;
    const qsizetype columns = area.width() / column + 2;
    qsizetype widest = widestColumns_;
    painter.setClipRect(QRect(margin, 0, area.width() - margin, area.height()));
    const int selectedFirst = anchor_ < 0 ? -1 : std::min(anchor_, cursor_);
    // With no selection the bounds are -1 and -2, a range that no row falls in.
    const int selectedLast = anchor_ < 0 ? -2 : std::max(anchor_, cursor_);
    for (int row = first; row < last; ++row) {
        const int top = (row - first) * height;
        const bool selected = row >= selectedFirst && row <= selectedLast;
        if (selected) {
            painter.fillRect(QRect(margin, top, area.width() - margin, height),
                             palette().highlight());
        }
        painter.setPen(selected ? palette().highlightedText().color() : palette().text().color());
        const auto from = static_cast<std::size_t>(RowStart(row) - base);
        const auto to = std::min(static_cast<std::size_t>(RowEnd(row) - base), bytes.size());
        const QString text =
            from < to ? ColumnsOf(Decode(bytes.substr(from, to - from))) : QString();
        widest = std::max(widest, text.size());
        if (text.size() > firstColumn) {
            const int x = margin + static_cast<int>(firstColumn) * column - shift;
            painter.drawText(QRect(x, top, static_cast<int>(columns) * column, height), kTextFlags,
                             text.mid(firstColumn, columns));
        }
    }
    painter.setClipping(false);
    painter.setPen(palette().placeholderText().color());
    for (int row = first; row < last; ++row) {
        if (Continued(row)) {
            painter.drawText(QRect(1, (row - first) * height, margin - 2, height), kTextFlags,
                             kContinuationMark);
        }
    }
    if (widest != widestColumns_) {
        widestColumns_ = widest;
        // Not while painting: the new range may scroll, which paints again.
        QTimer::singleShot(0, this, [this] { UpdateScrollBars(); });
    }
    // These feed the timing and screen-short tests in AppendRows; a failed read returns before
    // this and leaves paintedRows_ at 0.
    painted_.start();
    paintedRows_ = last - first;
    emit rowsPainted(last - first);
}

void LogRowsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void LogRowsView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateScrollBars();
        viewport()->update();
    }
}

void LogRowsView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    if (event == QKeySequence::Copy) {
        CopySelection();
    } else if (event == QKeySequence::SelectAll) {
        anchor_ = 0;
        cursor_ = RowCount() - 1;
        viewport()->update();
    } else if (event == QKeySequence::MoveToStartOfDocument) {
        v->setValue(v->minimum());
        h->setValue(h->minimum());
    } else if (event == QKeySequence::MoveToEndOfDocument) {
        v->setValue(v->maximum());
        h->setValue(h->minimum());
    } else if (event == QKeySequence::MoveToStartOfLine) {
        h->setValue(h->minimum());
    } else if (event == QKeySequence::MoveToEndOfLine) {
        h->setValue(h->maximum());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace qova::desktop

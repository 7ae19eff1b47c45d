/*
 * Shows notices as desktop notifications through the freedesktop Notifications service on the
 * D-Bus session bus. For each address, Send remembers the id of the popup shown for an alert or
 * reminder, so a later alert, reminder or recovery replaces that popup instead of stacking a new
 * one. A delivered recovery forgets the id. NotificationImage and its operators marshal the
 * program icon in the struct the "image-data" hint expects, and the constructor registers that
 * type before any call streams it.
 */
#include "desktop_notifier.h"

#include "app/duration_text.h"
#include "icons.h"
#include "ids.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QImage>
#include <QStringList>
#include <QVariantMap>

namespace {

// The "image-data" hint: raw RGBA rows, in the layout notification servers read.
struct NotificationImage {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

// The field order is fixed by the hint's (iiibiiay) signature: width, height, row stride, alpha,
// bits per sample, channels, bytes.
QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& image) {
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha
             << image.bitsPerSample << image.channels << image.data;
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType needs both directions, even though only sending is used.
const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage& image) {
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >>
        image.bitsPerSample >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(NotificationImage)

namespace qova::desktop {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Values from the notification spec: urgency 1 is normal and 2 is critical; timeout 0 never
// expires and -1 leaves it to the server.
constexpr unsigned char kUrgencyNormal = 1;
constexpr unsigned char kUrgencyCritical = 2;
constexpr int kNeverExpires = 0;
constexpr int kServerDefault = -1;
constexpr int kImageSize = 48;

// Alerts and reminders get critical urgency and never expire, and their ids are remembered for
// replacement.
bool AboutTheOutage(NoticeKind kind) {
    return kind == NoticeKind::Alert || kind == NoticeKind::Reminder;
}

QVariant ProgramImage() {
    // Painted into a QImage, which unlike a pixmap may be made off the GUI thread.
    QImage image = IconImage(ids::kIconNormal, kImageSize).convertToFormat(QImage::Format_RGBA8888);
    NotificationImage data;
    data.width = image.width();
    data.height = image.height();
    // The stride comes from the image, since rows may be padded beyond width * 4 bytes.
    data.rowStride = static_cast<int>(image.bytesPerLine());
    data.data = QByteArray(reinterpret_cast<const char*>(image.constBits()),
                           static_cast<qsizetype>(image.sizeInBytes()));
    return QVariant::fromValue(data);
}

} // namespace

DesktopNotifier::DesktopNotifier(std::function<bool()> enabled) : enabled_(std::move(enabled)) {
    qDBusRegisterMetaType<NotificationImage>();
}

QString DesktopNotifier::BodyOf(const Notice& notice) {
    QString body = QString::fromStdString(notice.text);
    // Only a recovery with a known down time gets the suffix, giving "<text> (down for
    // <duration>)".
    if (notice.kind == NoticeKind::Recovery && notice.downSeconds) {
        body += QStringLiteral(" (down for %1)")
                    .arg(QString::fromStdString(DurationText(*notice.downSeconds)));
    }
    return body;
}

ChannelResult DesktopNotifier::Send(const Notice& notice) {
    ChannelResult result{notice.kind, Channel(), false, {}};
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        result.detail = "no session bus";
        return result;
    }
    // Send calls are serialized, so looking up and updating shown_ happen as one step even when
    // channels are used from worker threads.
    std::lock_guard<std::mutex> hold(lock_);
    // A replaces id of 0 asks the server for a new notification; test notices and warnings always
    // get one.
    uint replaces = 0;
    const bool outage = AboutTheOutage(notice.kind);
    if (outage || notice.kind == NoticeKind::Recovery) {
        auto found = shown_.find(notice.address);
        replaces = found == shown_.end() ? 0 : found->second;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue<uchar>(outage ? kUrgencyCritical : kUrgencyNormal));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("qova"));
    hints.insert(QStringLiteral("image-data"), ProgramImage());

    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The arguments follow Notify's order: app name, replaces id, app icon, summary, body, actions
    // (none), hints, timeout.
    call << QStringLiteral("QOVA") << replaces << QStringLiteral("qova")
         << QString::fromStdString(notice.subject) << BodyOf(notice) << QStringList() << hints
         << (outage ? kNeverExpires : kServerDefault);
    QDBusMessage reply = bus.call(call, QDBus::Block, kCallLimitMs);
    // An error reply, or one without the new id, is undelivered; without an error name the service
    // is taken to be absent.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        result.detail = reply.errorName().isEmpty() ? std::string("no notification service")
                                                    : reply.errorName().toStdString();
        return result;
    }
    // The recovery has already replaced the outage popup by its id; erasing that id makes the next
    // outage start a fresh popup.
    const uint id = reply.arguments().constFirst().toUInt();
    if (outage) {
        shown_[notice.address] = id;
    } else if (notice.kind == NoticeKind::Recovery) {
        shown_.erase(notice.address);
    }
    result.delivered = true;
    return result;
}

} // namespace qova::desktop

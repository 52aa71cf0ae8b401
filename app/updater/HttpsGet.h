#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <optional>

// One HTTPS GET into memory, as the template updater needs it: TLS 1.2 only, the server's
// certificate and host name always verified, redirects followed to https addresses only, a
// capped body, a time-out without data, and an abort as soon as `cancel` turns true. Runs its
// own event loop on the calling thread, so it may be called from any thread.
struct HttpsGetOptions {
    // The certificate authorities trusted; empty for the system's.
    QList<QSslCertificate> caCertificates;
    qint64 maxBody = 32 * 1024 * 1024;
    int maxRedirects = 10;
    std::chrono::milliseconds transferTimeout{30000};
};

struct HttpsGetResult {
    enum class Kind {
        Ok,
        Connection,  // the server could not be reached
        HttpStatus,  // the server answered with an error status
        Other,       // anything else: TLS, a refused redirect, a body too large, cancelled
    };
    Kind kind = Kind::Other;
    int status = 0;
    QString message;  // reason phrase for HttpStatus, the failure's text for Other
    QByteArray body;
};

HttpsGetResult httpsGet(const QUrl& url, const HttpsGetOptions& options, const std::atomic<bool>& cancel);

// The status line and headers of a response, as far as the client needs them.
struct HttpHead {
    int status = 0;
    QByteArray reason;
    std::optional<qint64> contentLength;
    bool chunked = false;
    QByteArray location;
};

// The status line and headers before the blank line; nothing when they do not parse.
std::optional<HttpHead> parseHttpHead(const QByteArray& head);

// The body of a response sent in chunks; nothing when the framing is broken or incomplete.
std::optional<QByteArray> decodeChunked(const QByteArray& raw);

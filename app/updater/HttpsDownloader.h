#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <memory>

class QEventLoop;
class QNetworkAccessManager;

// What one download may take.
struct DownloadLimits {
    qint64 maxBody = 32 * 1024 * 1024;
    int maxRedirects = 10;
    // Without a byte from the server, at any stage: connecting, the handshake, the head or the body.
    std::chrono::milliseconds stall{30000};
    // For the whole file, redirects included: a server dripping a byte at a time never stalls.
    std::chrono::milliseconds total{600000};
};

struct DownloadResult {
    enum class Kind {
        Ok,
        Connection,  // the server could not be reached, or shares no TLS version with us
        HttpStatus,  // the server answered with an error status
        Other,       // anything else: TLS, a refused redirect, a limit reached, cancelled
    };
    Kind kind = Kind::Other;
    int status = 0;
    QString message;  // reason phrase for HttpStatus, the failure's text for Other
    QByteArray body;
};

// HTTPS GETs into memory through Qt's network access manager, run by an event loop of the calling
// thread: TLS 1.2 only, the server's certificate and host name always verified, redirects
// followed to https addresses only, the body as the server stores it (no content encoding). Made, used and
// destroyed on one thread.
class HttpsDownloader {
public:
    // `caCertificates`: the authorities trusted; empty for the system's.
    HttpsDownloader(const QList<QSslCertificate>& caCertificates, DownloadLimits limits);
    ~HttpsDownloader();
    HttpsDownloader(const HttpsDownloader&) = delete;
    HttpsDownloader& operator=(const HttpsDownloader&) = delete;

    // Returns within kCancelPoll of `cancel` turning true, the transfer aborted.
    DownloadResult Get(const QUrl& url, const std::atomic<bool>& cancel);

    static constexpr std::chrono::milliseconds kCancelPoll{50};

private:
    // First: a thread that Qt did not start gets its event dispatcher with it.
    std::unique_ptr<QEventLoop> loop_;
    std::unique_ptr<QNetworkAccessManager> manager_;
    QSslConfiguration tls_;
    DownloadLimits limits_;
};

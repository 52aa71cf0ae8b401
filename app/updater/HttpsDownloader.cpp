/*
 * Runs one HTTPS GET at a time through Qt's network access manager, driving it from an event loop
 * that the downloader owns. The constructor sets the TLS settings once. Get builds one request for
 * each hop, connects the reply's signals to lambdas that fill a local buffer and restart a stall
 * timer, and runs the loop until the reply finishes or a failure is recorded. A total deadline, a
 * cancellation poll and a stall watchdog all end through the same fail path. After each hop the
 * result is checked for TLS errors, transport errors, redirects, status, size and content
 * encoding, in that order.
 */
#include "app/updater/HttpsDownloader.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QStringList>
#include <QTimer>
#include <optional>

namespace {

// These errors count as the server not being reached, which lets the caller tell Kind::Connection
// apart from Kind::Other.
bool isConnectionFailure(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return true;
        default:
            return false;
    }
}

// Rounded up, so a limit of 1500 ms is shown as 2 s and not as 1.
QString seconds(std::chrono::milliseconds limit) {
    return QString::number(std::chrono::ceil<std::chrono::seconds>(limit).count());
}

}  // namespace

HttpsDownloader::HttpsDownloader(const QList<QSslCertificate>& caCertificates, DownloadLimits limits)
    : loop_(std::make_unique<QEventLoop>()),
      manager_(std::make_unique<QNetworkAccessManager>()),
      tls_(QSslConfiguration::defaultConfiguration()),
      limits_(limits) {
    // TLS 1.2 and no other version: a server that offers only another one is not reached.
    tls_.setProtocol(QSsl::TlsV1_2);
    tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // With an empty list the default configuration's authorities stay in place.
    if (!caCertificates.isEmpty()) tls_.setCaCertificates(caCertificates);
}

HttpsDownloader::~HttpsDownloader() = default;

DownloadResult HttpsDownloader::Get(const QUrl& url, const std::atomic<bool>& cancel) {
    DownloadResult result;
    const QString tooLarge = QStringLiteral("Arquivo maior que o máximo de %1 bytes").arg(limits_.maxBody);
    // The reply in flight, and the first of our own reasons to end the transfer (it is then aborted).
    QNetworkReply* reply = nullptr;
    std::optional<QString> failure;
    // Only the first reason is kept. A timer that fires after the abort finds failure set and
    // returns, so the message keeps naming the first cause.
    auto fail = [&](const QString& why) {
        if (failure) return;
        failure = why;
        if (reply != nullptr && !reply->isFinished()) reply->abort();
        loop_->quit();
    };
    QTimer total;
    total.setSingleShot(true);
    // Each timer is a local of Get, so its connection ends when Get returns.
    QObject::connect(&total, &QTimer::timeout, loop_.get(), [&] {
        fail(QStringLiteral("Tempo máximo de %1 s esgotado para o arquivo").arg(seconds(limits_.total)));
    });
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, loop_.get(), [&] {
        if (cancel.load()) fail(QStringLiteral("Transferência interrompida pelo encerramento do programa"));
    });
    QTimer stall;
    stall.setSingleShot(true);
    QObject::connect(&stall, &QTimer::timeout, loop_.get(),
                     [&] { fail(QStringLiteral("Tempo esgotado sem dados do servidor")); });
    // Started once, before the redirect loop, so the total limit covers every hop together.
    total.start(limits_.total);
    cancelPoll.start(kCancelPoll);

    // Redirects are followed here, each checked before anything is asked of it: https only, and
    // at most maxRedirects.
    QUrl current = url;
    // redirects counts the hops already followed. With maxRedirects 10, the eleventh redirect
    // answer is refused at the check further down.
    for (int redirects = 0;; ++redirects) {
        if (current.scheme() != u"https" || current.host().isEmpty()) {
            result.message =
                redirects == 0
                    ? QStringLiteral("Endereço não seguro recusado: %1").arg(current.toDisplayString())
                    : QStringLiteral("Redirecionamento para endereço não seguro recusado: %1")
                          .arg(current.toDisplayString());
            return result;
        }
        QNetworkRequest request(current);
        request.setSslConfiguration(tls_);
        // Manual policy: Qt hands back each redirect answer so its target can be checked here
        // before any request is made to it.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Ruriruzeredi"));
        // The file as it is stored: asked for so, Qt decodes nothing, and no compressed stream
        // can swell in memory or be taken for the file.
        request.setRawHeader("Accept-Encoding", "identity");
        // Owned for one hop only: the reply is deleted when the loop goes round again or Get
        // returns, and reply is pointed at the new one each time.
        const std::unique_ptr<QNetworkReply> owned(manager_->get(request));
        reply = owned.get();
        QStringList sslErrors;
        QByteArray body;
        // Any byte from the server, the handshake's included, shows the transfer alive.
        auto alive = [&] { stall.start(limits_.stall); };
        QObject::connect(reply, &QNetworkReply::encrypted, loop_.get(), alive);
        QObject::connect(reply, &QNetworkReply::sslErrors, loop_.get(), [&](const QList<QSslError>& errors) {
            // Never ignored: the handshake fails with these as its reason.
            for (const QSslError& e : errors)
                sslErrors << e.errorString();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, loop_.get(), [&] {
            alive();
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            // A declared length over the limit fails the transfer before any of the body is read.
            if (length.isValid() && length.toLongLong() > limits_.maxBody) fail(tooLarge);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, loop_.get(), [&] {
            alive();
            // Reads no more than one byte past the limit: with maxBody 100 and 95 bytes held it
            // asks for at most 6, so body grows to 101 at most, enough to show the excess.
            body += reply->read(limits_.maxBody + 1 - body.size());
            if (body.size() > limits_.maxBody) fail(tooLarge);
        });
        QObject::connect(reply, &QNetworkReply::finished, loop_.get(), [&] { loop_->quit(); });
        alive();
        // The reply may already be finished, or a failure already set. A quit made before exec
        // does not stop exec, so the loop would wait with nothing left to end it.
        if (!reply->isFinished() && !failure) loop_->exec();
        if (failure) {
            result.message = *failure;
            return result;
        }
        // Picks up bytes that arrived between the last readyRead and finished, under the same cap.
        body += reply->read(limits_.maxBody + 1 - body.size());

        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Qt reports an error status through an error of its own; only then is the status the
        // server's. Any other error fails the transfer, whatever the status said.
        const bool errorStatus =
            status.isValid() && status.toInt() >= 400 &&
            ((error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
             error == QNetworkReply::ProtocolInvalidOperationError ||
             (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError));
        // Checked before the transport error because failed verification also ends as an error;
        // the collected reasons name the certificate problem.
        if (!sslErrors.isEmpty()) {
            result.message =
                QStringLiteral("Conexão segura recusada: %1").arg(sslErrors.join(QStringLiteral("; ")));
            return result;
        }
        if (error == QNetworkReply::SslHandshakeFailedError) {
            // No certificate to blame: the server speaks no TLS version or cipher of ours (one that
            // offers only TLS 1.3, say), so no connection could be made.
            result.kind = DownloadResult::Kind::Connection;
            result.message = reply->errorString();
            return result;
        }
        // A missing status means no HTTP answer came. Only then can a transport error be counted
        // as Connection.
        if ((error != QNetworkReply::NoError && !errorStatus) || !status.isValid()) {
            if (isConnectionFailure(error) && !status.isValid())
                result.kind = DownloadResult::Kind::Connection;
            result.message = reply->errorString();
            return result;
        }
        result.status = status.toInt();
        const QByteArray location = reply->rawHeader("Location");
        const bool redirect = result.status == 301 || result.status == 302 || result.status == 303 ||
                              result.status == 307 || result.status == 308;
        // A redirect status with no Location is not followed; being outside 200 to 299, it ends as
        // HttpStatus below.
        if (redirect && !location.isEmpty()) {
            if (redirects == limits_.maxRedirects) {
                result.message = QStringLiteral("Mais de %1 redirecionamentos").arg(limits_.maxRedirects);
                return result;
            }
            // A relative Location is resolved against the current address, and the top of the loop
            // checks the result before it is requested.
            current = current.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
            continue;
        }
        if (result.status < 200 || result.status > 299) {
            result.kind = DownloadResult::Kind::HttpStatus;
            result.message = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            return result;
        }
        // The final read can still bring the body to maxBody+1 when no Content-Length gave it away
        // earlier.
        if (body.size() > limits_.maxBody) {
            result.message = tooLarge;
            return result;
        }
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed();
        // Accept-Encoding only asks; a server may still encode the body. left(64) keeps the quoted
        // header short in the message.
        if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0) {
            result.message = QStringLiteral("Resposta com codificação não pedida: %1")
                                 .arg(QString::fromLatin1(encoding.left(64)));
            return result;
        }
        result.kind = DownloadResult::Kind::Ok;
        result.body = std::move(body);
        return result;
    }
}

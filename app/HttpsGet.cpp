/*
 * Fetches one resource over HTTPS synchronously: a private network manager and a local event loop
 * run in the calling thread until the reply finishes. Handlers on the reply refuse non-HTTPS
 * redirects, collect TLS errors, append the body under a size cap and note the first reason this
 * side aborted, while a timer polls the cancel flag. After the loop ends, the outcome is sorted in
 * a fixed order into a result kind and a Portuguese message; the body is kept only on success.
 */
#include "app/HttpsGet.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace {

// Failures where the server could not be reached or the link dropped; only these get kind
// Connection, other errors get just a message.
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

// Offers TLS 1.2 only and verifies the peer; CA certificates given in the options replace the
// default set, otherwise the defaults stay.
QSslConfiguration tlsConfiguration(const HttpsGetOptions& options) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options.caCertificates.isEmpty()) tls.setCaCertificates(options.caCertificates);
    return tls;
}

}  // namespace

HttpsGetResult httpsGet(const QUrl& url, const HttpsGetOptions& options, const std::atomic<bool>& cancel) {
    HttpsGetResult result;
    // Any scheme other than https is refused before anything touches the network.
    if (url.scheme() != u"https") {
        result.message = QStringLiteral("Endereço não seguro recusado: %1").arg(url.toDisplayString());
        return result;
    }

    QNetworkAccessManager manager;
    // The reply is owned by the unique_ptr below and, declared after the manager, is destroyed
    // first.
    manager.setAutoDeleteReplies(false);
    QNetworkRequest request(url);
    request.setSslConfiguration(tlsConfiguration(options));
    // Each hop waits for redirectAllowed, emitted by the redirected handler only after the target
    // was checked to be https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(options.maxRedirects);
    // Qt takes this as milliseconds; the transfer aborts after that long without data.
    request.setTransferTimeout(static_cast<int>(options.transferTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Qt keeps no more than this ahead of what is read here, so the cap bounds the memory too.
    reply->setReadBufferSize(256 * 1024);
    QString refusal;  // why this side aborted the transfer
    QStringList sslErrors;
    QEventLoop loop;

    // Only the first reason is kept, so a later cancel does not hide a size refusal; abort ends in
    // finished, which quits the loop.
    auto abortWith = [&](const QString& why) {
        if (refusal.isEmpty()) refusal = why;
        reply->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
        if (target.scheme() != u"https") {
            abortWith(QStringLiteral("Redirecionamento para endereço não seguro recusado: %1")
                          .arg(target.toDisplayString()));
            return;
        }
        // Bytes of a redirect response must not prefix the final body.
        result.body.clear();
        emit reply->redirectAllowed();
    });
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError>& errors) {
        // Never ignored: the handshake fails with these as its reason.
        for (const QSslError& e : errors)
            sslErrors << e.errorString();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        // Checked before reading: with maxBody 1000, 900 held and 200 waiting, the transfer aborts
        // instead of reaching 1100.
        if (result.body.size() + reply->bytesAvailable() > options.maxBody) {
            abortWith(QStringLiteral("Arquivo maior que o máximo de %1 bytes").arg(options.maxBody));
            return;
        }
        result.body += reply->readAll();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if (cancel.load())
            abortWith(QStringLiteral("Transferência interrompida pelo encerramento do programa"));
    });
    // The atomic flag emits no signal, so it is polled every 20 ms.
    cancelPoll.start(20);
    // A reply already finished would never emit finished again, and the loop would not return.
    if (!reply->isFinished()) loop.exec();
    cancelPoll.stop();

    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Own refusals come first: abort also sets OperationCanceledError, which would otherwise read
    // as a time-out.
    if (!refusal.isEmpty()) {
        result.message = refusal;
    } else if (error == QNetworkReply::NoError && status >= 200 && status < 300) {
        // Bytes left after the last readyRead still count against the cap.
        if (result.body.size() + reply->bytesAvailable() > options.maxBody) {
            result.message = QStringLiteral("Arquivo maior que o máximo de %1 bytes").arg(options.maxBody);
        } else {
            result.body += reply->readAll();
            result.kind = HttpsGetResult::Kind::Ok;
            return result;
        }
    } else if (error == QNetworkReply::TooManyRedirectsError) {
        result.message = QStringLiteral("Mais de %1 redirecionamentos").arg(options.maxRedirects);
    } else if (error == QNetworkReply::OperationCanceledError) {
        // What Qt reports when the transfer time-out ran out.
        result.message = QStringLiteral("Tempo esgotado sem dados do servidor");
    } else if (status >= 300) {
        // Too many redirects was caught above, so this is a status the server sent; its reason
        // phrase becomes the message.
        result.kind = HttpsGetResult::Kind::HttpStatus;
        result.status = status;
        result.message = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    } else if (!sslErrors.isEmpty()) {
        // TLS errors are reported only when no HTTP status arrived.
        result.message =
            QStringLiteral("Conexão segura recusada: %1").arg(sslErrors.join(QStringLiteral("; ")));
    } else if (isConnectionFailure(error)) {
        result.kind = HttpsGetResult::Kind::Connection;
        result.message = reply->errorString();
    } else {
        result.message = reply->errorString();
    }
    // Every failure returns an empty body, so callers never get partial data.
    result.body.clear();
    return result;
}

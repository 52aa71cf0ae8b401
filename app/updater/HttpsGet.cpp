/*
 * Runs HTTPS GETs over a bare QSslSocket. httpsGet follows redirects, and for each hop it calls
 * exchange, which opens a new TLS connection, writes one HTTP/1.1 GET once the link is encrypted,
 * and gathers bytes until consume finds the response complete. parseHttpHead and decodeChunked are
 * the pure parsers that consume and exchange use. Inside exchange, fail and succeed share a
 * finished flag, so only the first outcome counts and the event loop quits once. A silence timer
 * and a cancellation poll end through that same fail path.
 */
#include "app/updater/HttpsGet.h"

#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>
#include <optional>

// The client speaks HTTP/1.1 over one QSslSocket on the calling thread, one connection a request.
// Qt's network access manager would run the transfer on a thread of its own, which puts every
// reply across threads that the thread checker of the tests cannot follow.

std::optional<HttpHead> parseHttpHead(const QByteArray& head) {
    // Split on '\n' only; trimmed then drops each line's '\r', so lines ending in CRLF and in a
    // bare LF both parse.
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty()) return std::nullopt;
    const QByteArray statusLine = lines[0].trimmed();
    if (!statusLine.startsWith("HTTP/1.")) return std::nullopt;
    const qsizetype sp1 = statusLine.indexOf(' ');
    if (sp1 < 0) return std::nullopt;
    const qsizetype sp2 = statusLine.indexOf(' ', sp1 + 1);
    // "HTTP/1.1 404 Not Found" gives sp1=8 and sp2=12, so code is "404". With no second space, the
    // rest of the line is the code and the reason stays empty.
    const QByteArray code = statusLine.mid(sp1 + 1, sp2 < 0 ? -1 : sp2 - sp1 - 1);
    HttpHead h;
    bool ok = false;
    h.status = code.toInt(&ok);
    // Exactly three digits from 100 up: "20", "2000" and "099" are all refused.
    if (!ok || code.size() != 3 || h.status < 100) return std::nullopt;
    h.reason = sp2 < 0 ? QByteArray() : statusLine.mid(sp2 + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or with nothing before it, are skipped. When a header repeats, the
        // last one wins.
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            const qint64 length = value.toLongLong(&ok);
            // A negative or non-numeric length refuses the whole head, since the body's end could
            // not be known.
            if (!ok || length < 0) return std::nullopt;
            h.contentLength = length;
        } else if (name == "transfer-encoding") {
            // Any value containing "chunked" sets the flag, and a later transfer-encoding line can
            // clear it again.
            h.chunked = value.toLower().contains("chunked");
        } else if (name == "location") {
            h.location = value;
        }
    }
    return h;
}

// "5\r\nhello\r\n0\r\n\r\n": size 5 and pos 3; bytes 8 and 9 are CRLF, so "hello" is kept and pos
// becomes 10. The next size is 0, which returns "hello".
std::optional<QByteArray> decodeChunked(const QByteArray& raw) {
    QByteArray out;
    qsizetype pos = 0;
    while (true) {
        const qsizetype lineEnd = raw.indexOf("\r\n", pos);
        if (lineEnd < 0) return std::nullopt;
        QByteArray sizeText = raw.mid(pos, lineEnd - pos);
        // Chunk extensions after ';' are dropped before the size is read.
        if (const qsizetype ext = sizeText.indexOf(';'); ext >= 0) sizeText.truncate(ext);
        bool ok = false;
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) return std::nullopt;
        pos = lineEnd + 2;
        if (size == 0) return out;  // trailers, if any, are not needed
        // The chunk and its closing CRLF must both be in raw already; otherwise the stream is
        // incomplete.
        if (size > raw.size() - pos - 2) return std::nullopt;
        if (raw.mid(pos + size, 2) != "\r\n") return std::nullopt;
        out += raw.mid(pos, size);
        pos += size + 2;
    }
}

namespace {

// Caps how much is held while waiting for the blank line that ends the head.
constexpr qsizetype kMaxHead = 64 * 1024;

// TLS 1.2 only, with the peer verified; an empty authority list keeps the defaults.
QSslConfiguration tlsConfiguration(const HttpsGetOptions& options) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options.caCertificates.isEmpty()) tls.setCaCertificates(options.caCertificates);
    return tls;
}

// Used only before the head has arrived; once it has, the same errors end as Kind::Other.
bool isConnectionFailure(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::HostNotFoundError:
        case QAbstractSocket::SocketTimeoutError:
        case QAbstractSocket::NetworkError:
        case QAbstractSocket::RemoteHostClosedError:
        case QAbstractSocket::ProxyConnectionRefusedError:
        case QAbstractSocket::ProxyConnectionClosedError:
        case QAbstractSocket::ProxyNotFoundError:
        case QAbstractSocket::ProxyConnectionTimeoutError:
            return true;
        default:
            return false;
    }
}

// One request on a connection of its own.
struct Exchange {
    // Stays Other unless fail names another kind.
    HttpsGetResult::Kind failure = HttpsGetResult::Kind::Other;
    QString error;  // set when the exchange failed
    HttpHead head;
    QByteArray body;
};

Exchange exchange(const QUrl& url, const HttpsGetOptions& options, const std::atomic<bool>& cancel) {
    Exchange x;
    QEventLoop loop;  // first: a thread Qt did not start gets its event dispatcher here
    QSslSocket socket;
    socket.setSslConfiguration(tlsConfiguration(options));
    QByteArray received;
    bool headDone = false;
    bool finished = false;
    QStringList sslErrors;

    // finished makes the first outcome final; fail or succeed called later, from a timer or from a
    // signal the abort triggers, returns at once.
    auto fail = [&](HttpsGetResult::Kind kind, const QString& why) {
        if (finished) return;
        finished = true;
        x.failure = kind;
        x.error = why;
        socket.abort();
        loop.quit();
    };
    auto succeed = [&] {
        if (finished) return;
        finished = true;
        loop.quit();
    };
    QTimer silence;
    silence.setSingleShot(true);
    // Restarted on encryption and on each read, so transferTimeout limits a gap between data, not
    // the whole transfer.
    silence.setInterval(options.transferTimeout);
    QObject::connect(&silence, &QTimer::timeout, &loop, [&] {
        fail(HttpsGetResult::Kind::Other, QStringLiteral("Tempo esgotado sem dados do servidor"));
    });
    QTimer cancelPoll;
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if (cancel.load())
            fail(HttpsGetResult::Kind::Other,
                 QStringLiteral("Transferência interrompida pelo encerramento do programa"));
    });

    // What has arrived decides whether the response is complete.
    auto consume = [&] {
        if (!headDone) {
            const qsizetype end = received.indexOf("\r\n\r\n");
            if (end < 0) {
                if (received.size() > kMaxHead)
                    fail(HttpsGetResult::Kind::Other, QStringLiteral("Resposta inválida do servidor"));
                return;
            }
            const std::optional<HttpHead> head = parseHttpHead(received.left(end));
            if (!head) {
                fail(HttpsGetResult::Kind::Other, QStringLiteral("Resposta inválida do servidor"));
                return;
            }
            x.head = *head;
            headDone = true;
            // Drops the head and the blank line (end+4), so from here received holds only body
            // bytes.
            received.remove(0, end + 4);
        }
        // The chunk framing adds a little to the body; a few bytes more are allowed for it.
        if (received.size() > options.maxBody + (x.head.chunked ? 4096 : 0)) {
            fail(HttpsGetResult::Kind::Other,
                 QStringLiteral("Arquivo maior que o máximo de %1 bytes").arg(options.maxBody));
            return;
        }
        // Content-Length decides the end only when the body is not chunked.
        if (x.head.contentLength && !x.head.chunked) {
            if (*x.head.contentLength > options.maxBody) {
                fail(HttpsGetResult::Kind::Other,
                     QStringLiteral("Arquivo maior que o máximo de %1 bytes").arg(options.maxBody));
            } else if (received.size() >= *x.head.contentLength) {
                // Bytes past the declared length are dropped.
                received.truncate(*x.head.contentLength);
                succeed();
            }
        } else if (x.head.chunked && received.endsWith("0\r\n\r\n")) {
            // The zero-chunk ending is only a hint; if the data does not decode yet, the wait goes
            // on for more.
            if (decodeChunked(received)) succeed();
        }
    };

    QObject::connect(&socket, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
        // Never ignored: the handshake fails with these as its reason.
        for (const QSslError& e : errors)
            sslErrors << e.errorString();
    });
    // The request is written only after the handshake succeeds. The target keeps path and query,
    // and "/" stands in when they are empty. The port goes in Host only when the URL names one.
    // "Connection: close" makes the server end the link, which is how a response with no length
    // ends.
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] {
        silence.start();
        const QByteArray target =
            url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        const QByteArray host =
            url.port() < 0 ? url.host(QUrl::FullyEncoded).toLatin1()
                           : url.host(QUrl::FullyEncoded).toLatin1() + ':' + QByteArray::number(url.port());
        socket.write("GET " + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.1\r\nHost: " + host +
                     "\r\nUser-Agent: Ruriruzeredi\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    });
    QObject::connect(&socket, &QSslSocket::readyRead, &loop, [&] {
        silence.start();
        received += socket.readAll();
        consume();
    });
    // A last read, then the end-of-body rules. A body with neither a length nor chunking ends
    // here; any other unfinished body was cut short.
    QObject::connect(&socket, &QSslSocket::disconnected, &loop, [&] {
        received += socket.readAll();
        consume();
        if (finished) return;
        // Without a length the body ends with the connection.
        if (headDone && !x.head.contentLength && !x.head.chunked) {
            succeed();
        } else {
            fail(HttpsGetResult::Kind::Other,
                 QStringLiteral("Conexão encerrada pelo servidor antes do fim da resposta"));
        }
    });
    QObject::connect(&socket, &QSslSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        // After the head, the close is left to the disconnected handler, which decides whether the
        // body was complete.
        if (error == QAbstractSocket::RemoteHostClosedError && headDone) return;  // handled as disconnected
        // Failed verification also shows up as an error; the collected reasons say what was wrong
        // with the certificate.
        if (!sslErrors.isEmpty()) {
            fail(HttpsGetResult::Kind::Other,
                 QStringLiteral("Conexão segura recusada: %1").arg(sslErrors.join(QStringLiteral("; "))));
        } else if (error == QAbstractSocket::SslHandshakeFailedError) {
            fail(HttpsGetResult::Kind::Other,
                 QStringLiteral("Conexão segura recusada: %1").arg(socket.errorString()));
        } else if (isConnectionFailure(error) && !headDone) {
            fail(HttpsGetResult::Kind::Connection, socket.errorString());
        } else {
            fail(HttpsGetResult::Kind::Other, socket.errorString());
        }
    });

    // Checks cancel every 20 ms.
    cancelPoll.start(20);
    silence.start();
    // Uses port 443 when the URL names none.
    socket.connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
    // A quit made before exec does not stop it, so the loop is entered only while no outcome is
    // set.
    if (!finished) loop.exec();
    if (x.error.isEmpty())
        x.body = x.head.chunked ? decodeChunked(received).value_or(QByteArray()) : received;
    return x;
}

}  // namespace

HttpsGetResult httpsGet(const QUrl& url, const HttpsGetOptions& options, const std::atomic<bool>& cancel) {
    HttpsGetResult result;
    QUrl current = url;
    // Each hop opens a new connection through exchange. redirects counts the hops followed: with
    // maxRedirects 10, the eleventh redirect answer is refused.
    for (int redirects = 0;; ++redirects) {
        if (current.scheme() != u"https" || current.host().isEmpty()) {
            result.message =
                redirects == 0
                    ? QStringLiteral("Endereço não seguro recusado: %1").arg(current.toDisplayString())
                    : QStringLiteral("Redirecionamento para endereço não seguro recusado: %1")
                          .arg(current.toDisplayString());
            return result;
        }
        const Exchange x = exchange(current, options, cancel);
        if (!x.error.isEmpty()) {
            result.kind = x.failure;
            result.message = x.error;
            return result;
        }
        const int status = x.head.status;
        if (status >= 200 && status < 300) {
            result.kind = HttpsGetResult::Kind::Ok;
            result.status = status;
            result.body = x.body;
            return result;
        }
        const bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        // Any other status, 1xx included, and any redirect with no Location end as HttpStatus with
        // the server's reason phrase.
        if (!redirect || x.head.location.isEmpty()) {
            result.kind = HttpsGetResult::Kind::HttpStatus;
            result.status = status;
            result.message = QString::fromLatin1(x.head.reason);
            return result;
        }
        if (redirects == options.maxRedirects) {
            result.message = QStringLiteral("Mais de %1 redirecionamentos").arg(options.maxRedirects);
            return result;
        }
        // A relative Location is resolved against the current address, and the https check at the
        // top of the loop sees the result before any connection is made to it.
        current = current.resolved(QUrl::fromEncoded(x.head.location, QUrl::StrictMode));
    }
}

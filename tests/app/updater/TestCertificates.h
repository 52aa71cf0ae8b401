#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

// Certificates made at test time, so no private key is ever committed: a certificate authority
// and server certificates signed by it or by themselves.
struct TestIdentity {
    QSslCertificate certificate;
    QSslKey key;
    QByteArray certificatePem;
};

struct TestCertificates {
    TestIdentity authority;  // trusted through the updater's CAFile setting
    TestIdentity server;     // signed by authority, for 127.0.0.1, ::1 and localhost
    TestIdentity otherName;  // signed by authority, for another host name only
    TestIdentity untrusted;  // self-signed, for 127.0.0.1

    // Made once per process.
    static const TestCertificates& get();
};

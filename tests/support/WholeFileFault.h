#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

namespace test_support {

// What Qt's reader finds wrong in a file given to it whole, at once: the yardstick for readers
// that take files in pieces. An empty message when it finds nothing.
struct WholeFileFault {
    qint64 line = 0;
    qint64 column = 0;
    QString message;
};

inline WholeFileFault wholeFileFault(const QByteArray& bytes) {
    QXmlStreamReader reader;
    reader.addData(bytes);
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError()) return {};
    return {reader.lineNumber(), reader.columnNumber(), reader.errorString()};
}

}  // namespace test_support

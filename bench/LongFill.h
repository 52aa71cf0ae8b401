#pragma once

#include <QByteArray>
#include <cstdint>

// What fills a long comment, instruction or section, or the value beside it: 0, one character
// over and over on one line; 1, lines of words, hyphens, accents and brackets, as a note would be
// written; 2 to 4, a construct's own mark where it cannot end one ("-x", "?x", "]]x"), over and
// over on one line; 5, the worst: a line end after every character, which must reach a reader
// for it to count the lines.
inline constexpr std::int64_t kLongFillShapes = 6;

inline QByteArray longFill(std::int64_t shape, qsizetype size) {
    static const char* const kRepeated[] = {
        "x",   "Ligação do sensor T-12 (sala 3) ao módulo; ver revisão [b] - item 4, folha 2.\n",
        "-x",  "?x",
        "]]x", "x\n"};
    const QByteArray unit = kRepeated[shape];
    QByteArray fill = unit.repeated(size / unit.size() + 1);
    fill.truncate(size);
    return fill;
}

inline const char* longFillName(std::int64_t shape) {
    static const char* const kNames[] = {"one line", "lines of text", "\"-x\"",
                                         "\"?x\"",   "\"]]x\"",       "a line end in two"};
    return kNames[shape];
}

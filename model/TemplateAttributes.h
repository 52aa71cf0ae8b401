#pragma once

#include <QString>
#include <QXmlStreamAttributes>
#include <cstdint>
#include <optional>

// The attribute kinds of a template file. Every attribute read is required, except the byte
// order: a missing attribute, or a text that does not convert to its kind or does not fit it,
// raises platform::Error naming the attribute. Integers are decimal (or hexadecimal after "$" or
// "0x"); reals take "," or "." as the decimal separator.
namespace template_attributes {

// One node of a template as its reader met it: an element with its attributes, or any other node
// (no attributes); `line` is where the reader stood after it, 0 when unknown.
struct Node {
    const QXmlStreamAttributes* attributes = nullptr;
    qint64 line = 0;
};

// " (linha N)" for messages about the node; empty without a line.
QString Where(const Node& node);

// The attribute's text; none when the node is no element or has no such attribute.
std::optional<QString> Find(const Node& node, const QString& name);

QString Text(const Node& node, const QString& name);
std::uint32_t Unsigned32(const Node& node, const QString& name);
// An unsigned 32-bit attribute that must also lie within min..max.
std::uint32_t Unsigned32In(const Node& node, const QString& name, std::uint32_t min, std::uint32_t max);
std::int32_t Signed32(const Node& node, const QString& name);
std::uint8_t Unsigned8(const Node& node, const QString& name);
float Real32(const Node& node, const QString& name);
// "true" or "false" in any letter case, or a number (0 is false).
bool Boolean(const Node& node, const QString& name);
// `byte_order`: exactly "LSB" is least significant byte first; anything else, or nothing, is not.
bool Lsb(const Node& node);

// The same conversions for an attribute found by other means; `where` ends the messages.
QString ToText(const QString& name, const std::optional<QString>& text, const QString& where);
std::uint32_t ToUnsigned32(const QString& name, const std::optional<QString>& text, const QString& where);

}  // namespace template_attributes

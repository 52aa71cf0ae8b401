#pragma once

#include <QDomNode>
#include <QString>
#include <cstdint>
#include <optional>

// The attribute kinds of a template file. Every attribute read is required, except the byte
// order: a missing attribute, or a text that does not convert to its kind or does not fit it,
// raises platform::Error naming the attribute. Integers are decimal (or hexadecimal after "$" or
// "0x"); reals take "," or "." as the decimal separator.
namespace template_attributes {

// The attribute's text; none when the node is no element or has no such attribute.
std::optional<QString> Find(const QDomNode& node, const QString& name);

QString Text(const QDomNode& node, const QString& name);
std::uint32_t Unsigned32(const QDomNode& node, const QString& name);
// An unsigned 32-bit attribute that must also lie within min..max.
std::uint32_t Unsigned32In(const QDomNode& node, const QString& name, std::uint32_t min, std::uint32_t max);
std::int32_t Signed32(const QDomNode& node, const QString& name);
std::uint8_t Unsigned8(const QDomNode& node, const QString& name);
float Real32(const QDomNode& node, const QString& name);
// "true" or "false" in any letter case, or a number (0 is false).
bool Boolean(const QDomNode& node, const QString& name);
// `byte_order`: exactly "LSB" is least significant byte first; anything else, or nothing, is not.
bool Lsb(const QDomNode& node);

// The same conversions for an attribute found by other means; `where` ends the messages.
QString ToText(const QString& name, const std::optional<QString>& text, const QString& where);
std::uint32_t ToUnsigned32(const QString& name, const std::optional<QString>& text, const QString& where);

}  // namespace template_attributes

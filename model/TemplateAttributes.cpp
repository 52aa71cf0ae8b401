/*
 * Turns attribute text from template elements into typed values, raising platform::Error with the
 * attribute's name and a location suffix when the text is missing or does not fit. Node-based
 * readers pass a lambda for the location, so the line suffix is built only when a message is
 * raised; the To* variants take a suffix already built. Every integer kind goes through one 64-bit
 * parse with inclusive bounds, and is narrowed only after that check.
 */
#include "model/TemplateAttributes.h"

#include <cmath>
#include <limits>

#include "platform/Errors.h"
#include "platform/NumberText.h"

namespace template_attributes {

namespace {

// `where()` gives the end of a message; asked only for one, as every value of a template is read
// through here.
template <typename Where>
QString required(const QString& name, const std::optional<QString>& text, const Where& where) {
    if (!text) throw platform::Error(QStringLiteral("Atributo '%1' não encontrado%2").arg(name, where()));
    return *text;
}

template <typename Where>
[[noreturn]] void invalid(const QString& name, const QString& text, const Where& where) {
    throw platform::Error(
        QStringLiteral("Valor '%1' inválido para o atributo '%2'%3").arg(text, name, where()));
}

template <typename Where>
std::int64_t integerIn(const QString& name, const std::optional<QString>& text, const Where& where,
                       std::int64_t min, std::int64_t max) {
    const QString t = required(name, text, where);
    const auto n = platform::tryParseInt64(t);
    // Bounds are checked on the 64-bit value before narrowing, so "256" for Unsigned8 is refused
    // instead of wrapping to 0.
    if (!n || *n < min || *n > max) invalid(name, t, where);
    return *n;
}

auto whereOf(const Node& node) {
    // Captures the node by reference, so the lambda must not outlive the call it is passed to, as
    // with every use here.
    return [&node] { return Where(node); };
}

std::optional<QStringView> valueOf(const Node& node, QStringView name) {
    if (!node.attributes) return std::nullopt;
    // Names are compared whole, prefix and all: "x:tipo" is no "tipo".
    for (const QXmlStreamAttribute& a : *node.attributes) {
        if (a.qualifiedName() == name) return a.value();
    }
    return std::nullopt;
}

// The value without a copy, for a number read at once: it lives as long as the node's attributes.
std::optional<QString> borrowed(const Node& node, QStringView name) {
    const std::optional<QStringView> v = valueOf(node, name);
    if (!v) return std::nullopt;
    // fromRawData shares the attribute's characters, so the text must be used before the
    // attributes change, as the numeric and boolean readers do at once.
    return QString::fromRawData(v->data(), v->size());
}

}  // namespace

QString Where(const Node& node) {
    return node.line > 0 ? QStringLiteral(" (linha %1)").arg(node.line) : QString();
}

std::optional<QString> Find(const Node& node, const QString& name) {
    const std::optional<QStringView> v = valueOf(node, name);
    if (!v) return std::nullopt;
    return v->toString();
}

QString ToText(const QString& name, const std::optional<QString>& text, const QString& where) {
    // The suffix is ready, so the lambda only returns it, and both reader styles share the same
    // checks.
    return required(name, text, [&] { return where; });
}

std::uint32_t ToUnsigned32(const QString& name, const std::optional<QString>& text, const QString& where) {
    return static_cast<std::uint32_t>(integerIn(
        name, text, [&] { return where; }, 0, UINT32_MAX));
}

QString Text(const Node& node, const QString& name) {
    return required(name, Find(node, name), whereOf(node));
}

std::uint32_t Unsigned32(const Node& node, const QString& name) {
    return static_cast<std::uint32_t>(integerIn(name, borrowed(node, name), whereOf(node), 0, UINT32_MAX));
}

std::uint32_t Unsigned32In(const Node& node, const QString& name, std::uint32_t min, std::uint32_t max) {
    return static_cast<std::uint32_t>(integerIn(name, borrowed(node, name), whereOf(node), min, max));
}

std::int32_t Signed32(const Node& node, const QString& name) {
    return static_cast<std::int32_t>(
        integerIn(name, borrowed(node, name), whereOf(node), INT32_MIN, INT32_MAX));
}

std::uint8_t Unsigned8(const Node& node, const QString& name) {
    return static_cast<std::uint8_t>(integerIn(name, borrowed(node, name), whereOf(node), 0, UINT8_MAX));
}

float Real32(const Node& node, const QString& name) {
    const auto where = whereOf(node);
    const QString t = required(name, borrowed(node, name), where);
    const auto v = platform::tryParseReal(t);
    // A value beyond the largest finite float is refused instead of turning into infinity when
    // narrowed.
    if (!v || std::fabs(*v) > std::numeric_limits<float>::max()) invalid(name, t, where);
    return static_cast<float>(*v);
}

bool Boolean(const Node& node, const QString& name) {
    const auto where = whereOf(node);
    const QString t = required(name, borrowed(node, name), where);
    if (t.compare(u"true", Qt::CaseInsensitive) == 0) return true;
    if (t.compare(u"false", Qt::CaseInsensitive) == 0) return false;
    // Any other text must be a number, so "2" or "0.5" is true and "0" is false.
    const auto v = platform::tryParseReal(t);
    if (!v) invalid(name, t, where);
    return *v != 0;
}

bool Lsb(const Node& node) {
    return valueOf(node, u"byte_order") == QStringView(u"LSB");
}

}  // namespace template_attributes

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "VariableTestSupport.h"
#include "model/VarBacnetObject.h"
#include "model/VarSenha.h"
#include "model/VarSigned.h"
#include "model/VarUnsigned.h"

// Every text a variable gives out is accepted back and leaves the block as it was: the pages,
// copies and version conversions pass GetValue's text to SetValue.
namespace {

struct Subject {
    std::string name;
    std::function<std::unique_ptr<Var::Variavel>(ObjetoDados&)> make;
    std::function<void(std::mt19937&, ObjetoDados&)> fill;  // a block content valid for the type
};

void randomBytes(std::mt19937& rng, ObjetoDados& b, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        b.SetByte(i, static_cast<std::uint8_t>(rng()));
}

std::vector<Subject> subjects() {
    std::vector<Subject> out;
    for (std::uint32_t dec : {0u, 1u, 2u}) {
        for (std::uint8_t size : {1, 2, 3, 4}) {
            for (bool lsb : {false, true}) {
                const std::string tag =
                    "size" + std::to_string(size) + (lsb ? "lsb" : "msb") + "dec" + std::to_string(dec);
                out.push_back({"unsigned_" + tag,
                               [=](ObjetoDados& b) {
                                   return std::make_unique<Var::VarUnsigned>(&b, 0, u"u"_qs, u"0"_qs,
                                                                             QString(), QString(), size, lsb,
                                                                             0, UINT32_MAX, dec);
                               },
                               [=](std::mt19937& r, ObjetoDados& b) { randomBytes(r, b, size); }});
                out.push_back({"signed_" + tag,
                               [=](ObjetoDados& b) {
                                   return std::make_unique<Var::VarSigned>(&b, 0, u"s"_qs, u"0"_qs, QString(),
                                                                           QString(), size, lsb, INT32_MIN,
                                                                           INT32_MAX, dec);
                               },
                               [=](std::mt19937& r, ObjetoDados& b) { randomBytes(r, b, size); }});
            }
        }
        for (bool lsb : {false, true}) {
            out.push_back({"senha_dec" + std::to_string(dec) + (lsb ? "lsb" : "msb"),
                           [=](ObjetoDados& b) {
                               return std::make_unique<Var::VarSenha>(&b, 0, u"p"_qs, u"0"_qs, QString(),
                                                                      QString(), 2, lsb, 0, 9999, dec);
                           },
                           [=](std::mt19937& r, ObjetoDados& b) {
                               // Four decimal digits in BCD.
                               const unsigned code = r() % 10000;
                               const unsigned bcd = (code / 1000) << 12 | (code / 100 % 10) << 8 |
                                                    (code / 10 % 10) << 4 | code % 10;
                               b.SetByte(lsb ? 1 : 0, static_cast<std::uint8_t>(bcd >> 8));
                               b.SetByte(lsb ? 0 : 1, static_cast<std::uint8_t>(bcd));
                           }});
        }
    }
    for (bool lsb : {false, true}) {
        out.push_back({std::string("bacnet_") + (lsb ? "lsb" : "msb"),
                       [=](ObjetoDados& b) {
                           return std::make_unique<Var::VarBacnetObject>(&b, 0, u"o"_qs, u"0"_qs, QString(),
                                                                         lsb);
                       },
                       [](std::mt19937& r, ObjetoDados& b) { randomBytes(r, b, 4); }});
    }
    return out;
}

}  // namespace

TEST(RoundTrip, SetValueOfGetValueKeepsTheBlock) {
    std::mt19937 rng(20261213);
    for (const auto& s : subjects()) {
        for (int trial = 0; trial < 200; ++trial) {
            ObjetoDados b(4);
            s.fill(rng, b);
            auto var = s.make(b);
            const QString before = b.ToHex();
            QString text;
            var->GetValue(text);
            ASSERT_NO_THROW(var->SetValue(text)) << s.name << " " << text.toStdString();
            ASSERT_EQ(b.ToHex(), before) << s.name << " " << text.toStdString();
        }
    }
}

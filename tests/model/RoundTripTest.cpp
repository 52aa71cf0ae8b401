/*
 * Checks that, for each variable type in several configurations, writing back the text a variable
 * reads from a 40-byte block leaves every byte of the block unchanged. subjects() collects Subject
 * entries; each pairs a factory that binds a variable at offset 0 to a given block with a filler
 * that writes contents the type can show exactly. The test makes the variable, fills the block,
 * records its hex, passes GetValue's text to SetValue and compares the hex again. A fixed seed
 * makes the 200 trials per subject repeatable.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>

#include "VariableTestSupport.h"
#include "model/VarBacnetObject.h"
#include "model/VarBitString.h"
#include "model/VarDate.h"
#include "model/VarFloat.h"
#include "model/VarIP.h"
#include "model/VarLista.h"
#include "model/VarProgHoraria.h"
#include "model/VarSenha.h"
#include "model/VarSeparador.h"
#include "model/VarSigned.h"
#include "model/VarString.h"
#include "model/VarTime.h"
#include "model/VarUnsigned.h"
#include "platform/TDateTime.h"

// Every text a variable gives out is accepted back and leaves the block as it was: the pages,
// copies and version conversions pass GetValue's text to SetValue.
namespace {

// One configuration under test; name labels assertion failures, and make and fill are always given
// the same block.
struct Subject {
    std::string name;
    std::function<std::unique_ptr<Var::Variavel>(ObjetoDados&)> make;
    std::function<void(std::mt19937&, ObjetoDados&)> fill;  // a block content valid for the type
};

// Large enough for every filler, the largest of which writes 32 bytes from offset 0.
constexpr std::uint32_t kBlockSize = 40;

// Writes bytes 0..count-1; only the low 8 bits of each 32-bit draw are kept.
void randomBytes(std::mt19937& rng, ObjetoDados& b, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        b.SetByte(i, static_cast<std::uint8_t>(rng()));
}

// Writes the low size bytes of value from offset 0, least significant first when lsb is set; for
// example 0x0A0B0C with size 3 gives 0A 0B 0C, or 0C 0B 0A with lsb.
void storeInteger(ObjetoDados& b, std::uint32_t value, std::uint8_t size, bool lsb) {
    for (unsigned i = 0; i < size; ++i)
        b.SetByte(i, static_cast<std::uint8_t>(value >> (lsb ? 8 * i : 8 * (size - 1 - i))));
}

// Both bounds are inclusive.
int between(std::mt19937& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

// The types whose texts are not plain integers. Their block contents are the values they can show
// exactly: reals with no more decimals than shown, valid dates and times.
void addOtherTypes(std::vector<Subject>& out) {
    // Each decimal count from 0 to 3 is tried in both byte orders.
    for (std::uint32_t dec : {0u, 1u, 2u, 3u}) {
        for (bool lsb : {false, true}) {
            out.push_back({"float_dec" + std::to_string(dec) + (lsb ? "lsb" : "msb"),
                           [=](ObjetoDados& b) {
                               return std::make_unique<Var::VarFloat>(&b, 0, u"f"_qs, u"0"_qs, QString(),
                                                                      QString(), lsb, u"-1e7"_qs, u"1e7"_qs,
                                                                      dec);
                           },
                           [=](std::mt19937& r, ObjetoDados& b) {
                               // An integer scaled down keeps at most dec decimals; with dec 3,
                               // 123456 gives 123.456, well inside the variable's -1e7..1e7 range.
                               const double scale = std::pow(10.0, dec);
                               const auto v = static_cast<float>(between(r, -999'999, 999'999) / scale);
                               // The float's raw IEEE bits are stored as a 4-byte integer in the
                               // variable's byte order.
                               storeInteger(b, std::bit_cast<std::uint32_t>(v), 4, lsb);
                           }});
        }
    }
    // Sizes 1, 5 and 32 cover a one-byte field, a short one and the largest the block is sized
    // for.
    for (std::uint32_t size : {1u, 5u, 32u}) {
        for (bool fixed : {false, true}) {
            out.push_back({"string_" + std::to_string(size) + (fixed ? "fixed" : "loose"),
                           [=](ObjetoDados& b) {
                               return std::make_unique<Var::VarString>(&b, 0, u"s"_qs, QString(), QString(),
                                                                       QString(), size, fixed);
                           },
                           [=](std::mt19937& r, ObjetoDados& b) {
                               randomBytes(r, b, size);
                               // Often a shorter text, ended by its 0 byte.
                               if (!fixed && r() % 2) b.SetByte(r() % size, 0);
                           }});
        }
    }
    // The filler writes 32 bytes and sometimes a 0 byte at a random place, as for a loose string.
    out.push_back({"separador",
                   [](ObjetoDados& b) {
                       return std::make_unique<Var::VarSeparador>(&b, 0, u"s"_qs, QString(), QString(),
                                                                  QString());
                   },
                   [](std::mt19937& r, ObjetoDados& b) {
                       randomBytes(r, b, 32);
                       if (r() % 2) b.SetByte(r() % 32, 0);
                   }});
    // Every size from 1 to 4 bytes is tried in both byte orders, with any byte pattern for lists.
    for (std::uint8_t size : {1, 2, 3, 4}) {
        for (bool lsb : {false, true}) {
            const std::string tag = std::to_string(size) + (lsb ? "lsb" : "msb");
            out.push_back({"lista_" + tag,
                           [=](ObjetoDados& b) {
                               return std::make_unique<Var::VarLista>(&b, 0, u"l"_qs, u"0"_qs, QString(),
                                                                      QString(), size, lsb, nullptr);
                           },
                           [=](std::mt19937& r, ObjetoDados& b) { randomBytes(r, b, size); }});
            // Bit counts of 1, the field's full width and 40, which is wider than any of these
            // fields.
            for (std::uint8_t bits : {std::uint8_t(1), std::uint8_t(8 * size), std::uint8_t(40)}) {
                out.push_back({"bitstring_" + tag + "bits" + std::to_string(bits),
                               [=](ObjetoDados& b) {
                                   return std::make_unique<Var::VarBitString>(&b, 0, u"b"_qs,
                                                                              QString(bits, u'0'), QString(),
                                                                              QString(), size, lsb, bits);
                               },
                               [=](std::mt19937& r, ObjetoDados& b) {
                                   // Only the flags shown: a write clears the bits above them.
                                   const std::uint32_t mask = bits >= 32 ? UINT32_MAX : (1u << bits) - 1;
                                   storeInteger(b, static_cast<std::uint32_t>(r()) & mask, size, lsb);
                               }});
            }
        }
    }
    // Without ano the year is held at 2000, so only day and month vary.
    for (bool ano : {false, true}) {
        out.push_back(
            {std::string("date_") + (ano ? "ano" : "noano"),
             [=](ObjetoDados& b) {
                 return std::make_unique<Var::VarDate>(&b, 0, u"d"_qs, u"0"_qs, QString(), QString(), true,
                                                       ano);
             },
             [=](std::mt19937& r, ObjetoDados& b) {
                 // One trial in eight leaves the date bytes as the block was made.
                 if (r() % 8 == 0) return;  // the empty date
                 const int year = ano ? between(r, 1, 9999) : 2000;
                 const int month = between(r, 1, 12);
                 // Day is drawn within the month of that year, so February 29 appears only in leap
                 // years.
                 b.SetByte(0, static_cast<std::uint8_t>(between(r, 1, platform::daysInMonth(year, month))));
                 b.SetByte(1, static_cast<std::uint8_t>(month));
                 // Year is stored high byte first; 2000 gives 0x07 then 0xD0.
                 b.SetByte(2, static_cast<std::uint8_t>(year >> 8));
                 b.SetByte(3, static_cast<std::uint8_t>(year));
             }});
    }
    for (bool segundos : {false, true}) {
        out.push_back({std::string("time_") + (segundos ? "s" : "nos"),
                       [=](ObjetoDados& b) {
                           return std::make_unique<Var::VarTime>(&b, 0, u"t"_qs, u"0:0"_qs, QString(),
                                                                 QString(), segundos);
                       },
                       [](std::mt19937& r, ObjetoDados& b) {
                           // Byte 2 is written even without segundos, so the test also requires
                           // that a text without seconds leaves that byte untouched.
                           b.SetByte(0, static_cast<std::uint8_t>(between(r, 0, 23)));
                           b.SetByte(1, static_cast<std::uint8_t>(between(r, 0, 59)));
                           b.SetByte(2, static_cast<std::uint8_t>(between(r, 0, 59)));
                       }});
    }
    for (bool lsb : {false, true}) {
        for (bool zero : {false, true}) {
            out.push_back({std::string("ip_") + (lsb ? "lsb" : "msb") + (zero ? "zero" : ""),
                           [=](ObjetoDados& b) {
                               return std::make_unique<Var::VarIP>(&b, 0, u"i"_qs, u"1.2.3.4"_qs, QString(),
                                                                   QString(), zero, lsb);
                           },
                           [=](std::mt19937& r, ObjetoDados& b) {
                               randomBytes(r, b, 4);
                               // With zero allowed, one trial in four stores the all-zero address.
                               if (zero && r() % 4 == 0) storeInteger(b, 0, 4, lsb);
                               // Without zero, a first byte of 0 is turned into 1, so no address
                               // starting with 0 is written.
                               if (!zero && b.GetByte(0) == 0) b.SetByte(0, 1);
                           }});
        }
    }
    // 32 random bytes fill the schedule's storage.
    out.push_back({"proghoraria",
                   [](ObjetoDados& b) {
                       return std::make_unique<Var::VarProgHoraria>(&b, 0, u"p"_qs, QString(), QString(),
                                                                    QString(), 4);
                   },
                   [](std::mt19937& r, ObjetoDados& b) { randomBytes(r, b, 32); }});
}

// Integer types come first, then addOtherTypes appends the rest; the same order each run keeps the
// random sequence per subject repeatable.
std::vector<Subject> subjects() {
    std::vector<Subject> out;
    // Decimal counts 0 to 2 across sizes 1 to 4 and both byte orders.
    for (std::uint32_t dec : {0u, 1u, 2u}) {
        for (std::uint8_t size : {1, 2, 3, 4}) {
            for (bool lsb : {false, true}) {
                const std::string tag =
                    "size" + std::to_string(size) + (lsb ? "lsb" : "msb") + "dec" + std::to_string(dec);
                out.push_back({"unsigned_" + tag,
                               [=](ObjetoDados& b) {
                                   // The range 0..UINT32_MAX admits any byte pattern up to 4
                                   // bytes, so random bytes are always valid.
                                   return std::make_unique<Var::VarUnsigned>(&b, 0, u"u"_qs, u"0"_qs,
                                                                             QString(), QString(), size, lsb,
                                                                             0, UINT32_MAX, dec);
                               },
                               [=](std::mt19937& r, ObjetoDados& b) { randomBytes(r, b, size); }});
                out.push_back({"signed_" + tag,
                               [=](ObjetoDados& b) {
                                   // INT32_MIN..INT32_MAX likewise admits any pattern of the
                                   // field's size.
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
                               // A 2-byte field limited to 0..9999, filled only with valid BCD
                               // digits.
                               return std::make_unique<Var::VarSenha>(&b, 0, u"p"_qs, u"0"_qs, QString(),
                                                                      QString(), 2, lsb, 0, 9999, dec);
                           },
                           [=](std::mt19937& r, ObjetoDados& b) {
                               // Four decimal digits in BCD.
                               const unsigned code = r() % 10000;
                               // Each decimal digit takes a nibble: 4071 becomes 0x4071.
                               const unsigned bcd = (code / 1000) << 12 | (code / 100 % 10) << 8 |
                                                    (code / 10 % 10) << 4 | code % 10;
                               // The high BCD byte goes to offset 0 in big-endian order and to
                               // offset 1 in little-endian order.
                               b.SetByte(lsb ? 1 : 0, static_cast<std::uint8_t>(bcd >> 8));
                               b.SetByte(lsb ? 0 : 1, static_cast<std::uint8_t>(bcd));
                           }});
        }
    }
    for (bool lsb : {false, true}) {
        // Any 4-byte pattern is accepted as an object value.
        out.push_back({std::string("bacnet_") + (lsb ? "lsb" : "msb"),
                       [=](ObjetoDados& b) {
                           return std::make_unique<Var::VarBacnetObject>(&b, 0, u"o"_qs, u"0"_qs, QString(),
                                                                         lsb);
                       },
                       [](std::mt19937& r, ObjetoDados& b) { randomBytes(r, b, 4); }});
    }
    // The non-integer types go after the integer ones in the list.
    addOtherTypes(out);
    return out;
}

}  // namespace

// Each subject gets 200 trials, each on a fresh block.
TEST(RoundTrip, SetValueOfGetValueKeepsTheBlock) {
    // A fixed seed, so a failing subject and trial can be reproduced.
    std::mt19937 rng(20261213);
    for (const auto& s : subjects()) {
        for (int trial = 0; trial < 200; ++trial) {
            ObjetoDados b(kBlockSize);
            auto var = s.make(b);
            // Filling after construction means the block holds the filler's bytes whatever
            // construction left there.
            s.fill(rng, b);
            const QString before = b.ToHex();
            QString text;
            // A failed read stops the test with the subject's name.
            ASSERT_TRUE(var->GetValue(text)) << s.name;
            // The text is printed so a rejected value can be seen directly.
            ASSERT_NO_THROW(var->SetValue(text)) << s.name << " " << text.toStdString();
            // Any difference in the block after writing the text back is reported with the
            // subject's name and the text that caused it.
            ASSERT_EQ(b.ToHex(), before) << s.name << " " << text.toStdString();
        }
    }
}

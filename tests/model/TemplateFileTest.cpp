#include <gtest/gtest.h>

#include <QBuffer>
#include <QDomDocument>
#include <QXmlStreamAttributes>
#include <functional>
#include <string_view>
#include <utility>

#include "TemplateTestSupport.h"
#include "VariableTestSupport.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/TemplateFile.h"
#include "tests/support/WholeFileFault.h"
#include "tests/support/XmlShapes.h"

using test_support::TempProgramFolder;

// Templates are downloaded: both readers, the catalogue and the equipment, take the same files and
// refuse the same ones as far as the catalogue reads them (the root's start tag), and a refused file
// costs neither of them more than reading it.
namespace {

constexpr qsizetype kCap = 16 * 1024 * 1024;

QByteArray rootWith(const QByteArray& inside, const QByteArray& name = "M") {
    return R"(<equipamento nome_equip=")" + name +
           R"(" id_equip="7" firmware="1" v_dados="2" tam_bloco="4">)" + inside + "</equipamento>";
}

// `depth` elements in all, the root included, the deepest ones inside an ignored child.
QByteArray nested(int depth) {
    const int inner = depth - 1;
    return rootWith(QByteArray("<n>").repeated(inner) + QByteArray("</n>").repeated(inner));
}

// A well-formed template of exactly `size` bytes: blanks after the root are allowed.
QByteArray paddedTo(qsizetype size) {
    QByteArray t = rootWith({});
    return t + QByteArray(size - t.size(), ' ');
}

// The root with `count` attributes of its own besides the five of a template.
QByteArray rootWithAttributes(int count) {
    QByteArray extra;
    for (int i = 0; i < count; ++i)
        extra += " a" + QByteArray::number(i) + "=\"\"";
    return R"(<equipamento nome_equip="M" id_equip="7" firmware="1" v_dados="2" tam_bloco="4")" + extra +
           "/>";
}

// `count` elements in all under the root, each with `attributes` attributes.
QByteArray elements(int count, int attributes = 0) {
    QByteArray one = "<e";
    for (int i = 0; i < attributes; ++i)
        one += " a" + QByteArray::number(i) + "=\"\"";
    one += "/>";
    return rootWith(one.repeated(count - 1));
}

struct Reading {
    QString catalogueError;
    QStringList catalogued;
    bool loaded;
    QString loadError;
    QString name;
};

// Puts `bytes` between two good templates and reads it with both readers.
Reading readBoth(const TempProgramFolder& folder, const QByteArray& bytes) {
    folder.WriteBytes(QStringLiteral("a.eqp"), rootWith({}, "A"));
    folder.WriteBytes(QStringLiteral("m.eqp"), bytes);
    folder.WriteBytes(QStringLiteral("z.eqp"), rootWith({}, "Z"));
    Reading r;
    ListaTemplatesGlobal::DestroyInstance();
    r.catalogueError = test_support::errorOf([] { ListaTemplatesGlobal::Instance(); });
    ListaTemplatesGlobal* c = ListaTemplatesGlobal::Instance();
    for (std::uint32_t i = 0; i < c->Count(); ++i)
        r.catalogued << c->Get(i).fileName;
    ListaTemplatesGlobal::DestroyInstance();
    Equipamento e;
    r.loaded = e.LoadTemplate(QStringLiteral("m.eqp"), true);
    r.loadError = e.GetLoadError();
    r.name = e.name;
    return r;
}

}  // namespace

TEST(TemplateFiles, HostileFilesAreRefusedByBothReadersAsFarAsTheCatalogueReadsThem) {
    const QByteArray bigEntity = QByteArray(1000, 'x');
    struct Case {
        const char* name;
        QByteArray bytes;
        QString reason;  // part of both messages
        // Past the root's start tag: only the equipment, which reads the whole file, sees it.
        bool pastTheStart = false;
    };
    const Case cases[] = {
        {"one entity used many times",
         "<!DOCTYPE equipamento [<!ENTITY e \"" + bigEntity + "\">]>" +
             rootWith({}, QByteArray("&e;").repeated(1000)),
         QStringLiteral("DOCTYPE")},
        {"a DOCTYPE alone", "<!DOCTYPE equipamento>" + rootWith({}), QStringLiteral("DOCTYPE")},
        {"an external entity",
         "<!DOCTYPE equipamento [<!ENTITY e SYSTEM \"/etc/hostname\">]>" + rootWith({}, "&e;"),
         QStringLiteral("DOCTYPE")},
        {"one byte above 16 MiB", paddedTo(kCap + 1), QStringLiteral("16777216 bytes")},
        // Qt's reader would compare them pairwise for over a minute.
        {"a root of 120,000 attributes", rootWithAttributes(120'000), QStringLiteral("mais de 64 atributos")},
        {"a root of 65 attributes", rootWithAttributes(60), QStringLiteral("mais de 64 atributos")},
        {"an undeclared prefix on the root", rootWith({}).replace("<equipamento ", "<equipamento x:a=\"1\" "),
         QStringLiteral("x")},
        {"an attribute twice on the root",
         rootWith({}).replace("<equipamento ", "<equipamento v_dados=\"3\" "), QStringLiteral("v_dados")},
        {"200,000 nested elements in an ignored child", nested(200'000), QStringLiteral("32 níveis"), true},
        {"one level too deep", nested(33), QStringLiteral("32 níveis"), true},
        {"an undeclared prefix inside", rootWith("<x:nota/>"), QStringLiteral("x"), true},
        {"not well-formed after the root", rootWith({}) + "<outro/>", QStringLiteral("m.eqp"), true},
        // A document of them would take gigabytes.
        {"16 MiB of empty elements", rootWith(QByteArray("<e/>").repeated(kCap / 4 - 100)),
         QStringLiteral("mais de 50000 elementos"), true},
        {"one element too many", elements(50'001), QStringLiteral("mais de 50000 elementos"), true},
        {"one attribute too many in all", elements(5'001, 50), QStringLiteral("mais de 250000 atributos"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        const Reading r = readBoth(folder, c.bytes);
        if (c.pastTheStart) {
            EXPECT_EQ(r.catalogueError, QString());
            EXPECT_EQ(r.catalogued, (QStringList{"a.eqp", "m.eqp", "z.eqp"}));
        } else {
            EXPECT_TRUE(r.catalogueError.contains(u"m.eqp"_qs) && r.catalogueError.contains(c.reason))
                << r.catalogueError.toStdString();
            EXPECT_EQ(r.catalogued, (QStringList{"a.eqp", "z.eqp"}));
        }
        EXPECT_FALSE(r.loaded);
        EXPECT_TRUE(r.loadError.contains(u"m.eqp"_qs) && r.loadError.contains(c.reason))
            << r.loadError.toStdString();
        // Refused before anything of the file was taken.
        EXPECT_EQ(r.name, QString());
    }
}

TEST(TemplateFiles, BothReadersTakeWhatIsWithinTheLimits) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"32 levels", nested(32)},
        {"a declared prefix", rootWith(R"(<x:nota xmlns:x="urn:nota"/>)")},
        {"exactly 16 MiB", paddedTo(kCap)},
        {"an entity of XML itself", rootWith({}, "M&amp;N")},
        {"64 attributes", rootWithAttributes(59)},
        {"50,000 elements", elements(50'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        const Reading r = readBoth(folder, c.bytes);
        EXPECT_EQ(r.catalogueError, QString());
        EXPECT_EQ(r.catalogued, (QStringList{"a.eqp", "m.eqp", "z.eqp"}));
        EXPECT_TRUE(r.loaded) << r.loadError.toStdString();
    }
}

namespace {

// A file's bytes that counts what is read of them.
class CountingBuffer : public QBuffer {
public:
    explicit CountingBuffer(const QByteArray& bytes) {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }
    qint64 taken = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = QBuffer::readData(data, maxSize);
        taken += qMax<qint64>(n, 0);
        return n;
    }
};

}  // namespace

// The catalogue reads a file only up to the end of its root's start tag, however long the tag or
// the file, and decodes it as the equipment does.
TEST(TemplateFiles, CatalogueReadsOnlyUpToTheEndOfTheRootsStartTag) {
    const QByteArray large = rootWith(QByteArray("<grupos/>").repeated(1'500'000));
    CountingBuffer device(large);
    const QXmlStreamAttributes root = template_file::ReadRootStart(device, QStringLiteral("grande.eqp"));
    EXPECT_EQ(root.value(u"id_equip"_qs), u"7"_qs);
    EXPECT_GT(large.size(), 12 * 1024 * 1024);
    EXPECT_LE(device.taken, 4096);

    const QByteArray longName(20'000, 'N');
    CountingBuffer longTag(rootWith(QByteArray("<grupos/>").repeated(100'000), longName));
    EXPECT_EQ(template_file::ReadRootStart(longTag, QStringLiteral("longo.eqp")).value(u"nome_equip"_qs),
              QString::fromLatin1(longName));
    EXPECT_LE(longTag.taken, longName.size() + 2 * 4096);

    // A character of three bytes split by the end of a read, at each of its places.
    const QString euros = QString(3000, u'€');
    for (int pad = 0; pad < 3; ++pad) {
        CountingBuffer split(rootWith({}, QByteArray(pad, 'x') + euros.toUtf8()));
        EXPECT_EQ(template_file::ReadRootStart(split, QStringLiteral("euro.eqp")).value(u"nome_equip"_qs),
                  QString(pad, u'x') + euros)
            << pad;
    }

    // The encoding named after the first read still decides how the name reads.
    TempProgramFolder folder;
    folder.WriteBytes(QStringLiteral("m.eqp"), "<?xml version=\"1.0\"" + QByteArray(1000, ' ') +
                                                   "encoding=\"ISO-8859-1\"?>" +
                                                   rootWith({}, "V\xE1lvula \x80"));
    ListaTemplatesGlobal::DestroyInstance();
    EXPECT_EQ(ListaTemplatesGlobal::Instance()->Get(0).nome_equip, u"Válvula €"_qs);
    ListaTemplatesGlobal::DestroyInstance();
    Equipamento e(QStringLiteral("m.eqp"));
    EXPECT_EQ(e.name, u"Válvula €"_qs);
}

// Why a file could not be read is told in Portuguese whatever the system's language, by every
// reader of a template.
TEST(TemplateFiles, AFileThatCannotBeReadIsToldWhyInPortuguese) {
    TempProgramFolder folder;
    folder.WriteBytes(QStringLiteral("arquivo.eqp"), rootWith({}));
    // A read that fails in the kernel: nothing of the process's memory is mapped at its start.
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/proc/self/mem"), template_file::PathOf(QStringLiteral("memoria.eqp"))));
    const std::pair<const char*, std::function<void(const QString&)>> readers[] = {
        {"catalogue", [](const QString& path) { template_file::ReadRootStart(path); }},
        {"whole root", [](const QString& path) { template_file::ReadRoot(path); }},
        {"document", [](const QString& path) { template_file::Parse(path); }},
        {"stream", [](const QString& path) { template_file::Stream(path, [](const QXmlStreamReader&) {}); }},
    };
    const struct {
        QString path;
        QString message;
        QString catalogueMessage;  // when it differs
    } cases[] = {
        {template_file::PathOf(QStringLiteral("nenhum.eqp")),
         u"Não foi possível abrir o arquivo 'nenhum.eqp': o arquivo ou a pasta não existe"_qs,
         {}},
        {template_file::PathOf(QStringLiteral("arquivo.eqp/dentro.eqp")),
         u"Não foi possível abrir o arquivo 'dentro.eqp': uma parte do caminho não é uma pasta"_qs,
         {}},
        // The catalogue reads a folder to find it is one; the others refuse it at the open.
        {template_file::Folder(),
         u"Não foi possível abrir o arquivo 'Equipamentos': o caminho é uma pasta"_qs,
         u"Não foi possível ler o arquivo 'Equipamentos': o caminho é uma pasta"_qs},
        {template_file::PathOf(QStringLiteral("memoria.eqp")),
         u"Não foi possível ler o arquivo 'memoria.eqp': erro de entrada e saída no disco"_qs,
         {}},
    };
    for (const auto& [reader, read] : readers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(reader);
            SCOPED_TRACE(c.path.toStdString());
            QString message;
            try {
                read(c.path);
            } catch (const platform::Error& e) {
                message = e.message();
            }
            const bool catalogue = std::string_view(reader) == "catalogue";
            const QString expected =
                catalogue && !c.catalogueMessage.isEmpty() ? c.catalogueMessage : c.message;
            EXPECT_EQ(message.toStdString(), expected.toStdString());
        }
    }

    // A device that fails gives no system error number; its own text is the C library's English.
    class FailingDevice : public QIODevice {
    public:
        FailingDevice() { open(QIODevice::ReadOnly); }

    protected:
        qint64 readData(char*, qint64) override {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        qint64 writeData(const char*, qint64) override { return -1; }
    } device;
    try {
        template_file::ReadRootStart(device, QStringLiteral("f.eqp"));
        ADD_FAILURE() << "read";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.message().toStdString(),
                  "Não foi possível ler o arquivo 'f.eqp': erro de entrada e saída");
    }
}

// The catalogue's read passes long comments, instructions and sections before the root in a
// fraction of what they hold; a root after good ones is read, and a fault in or after them is told
// where Qt's reader finds it in the whole file.
TEST(TemplateFiles, CatalogueTellsFaultsAroundLongConstructsWhereTheyStand) {
    const QByteArray text = QByteArray("Ligação do sensor T-12 [b] - item 4? > fim\n").repeated(30'000);
    const QByteArray oneLine = QByteArray(text).replace('\n', ' ');
    const QByteArray root = rootWith({});
    const QByteArray good[] = {
        "<!--" + text + "-->" + root,
        "<?xml version=\"1.0\"?>\r\n<?nota " + oneLine + "?>\r\n<!--" + oneLine + "-->" + root,
    };
    for (const QByteArray& bytes : good) {
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        EXPECT_EQ(template_file::ReadRootStart(device, QStringLiteral("f.eqp")).value(u"id_equip"_qs),
                  u"7"_qs);
    }
    const QByteArray faulty[] = {
        "<!--" + text + "--x-->" + root,
        "<!--" + oneLine + "\x01-->" + root,
        "<?nota " + oneLine + "?><!--" + oneLine + "--> <equipamento x>",
        "<!--" + QByteArray(text).replace('\n', '\r') + "-->" + oneLine + "<equipamento x>",
        "<![CDATA[" + oneLine + "]]>" + root,
        "<?xml version=\"1.0\"?><?xml " + oneLine + "?>" + root,
        "<!--" + text,
        "<?nota " + oneLine + "?",
    };
    for (const QByteArray& bytes : faulty) {
        SCOPED_TRACE(bytes.right(24).toStdString());
        const test_support::WholeFileFault whole = test_support::wholeFileFault(bytes);
        ASSERT_FALSE(whole.message.isEmpty());
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        try {
            template_file::ReadRootStart(device, QStringLiteral("f.eqp"));
            ADD_FAILURE() << "read";
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Erro no arquivo 'f.eqp', linha %1, coluna %2: %3")
                                       .arg(whole.line)
                                       .arg(whole.column)
                                       .arg(whole.message));
        }
    }
}

namespace {

// What the catalogue reads of `bytes`, given as a device: the root's attributes ("a=1 b=2"), or
// why it could not.
QString catalogueVerdict(const QByteArray& bytes) {
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    try {
        QStringList attributes;
        for (const auto& a : template_file::ReadRootStart(device, QStringLiteral("f.eqp")))
            attributes << a.name().toString() + u'=' + a.value().toString();
        return attributes.join(u' ');
    } catch (const platform::Error& e) {
        return e.message();
    }
}

QString fileFault(const test_support::WholeReading& whole) {
    return QStringLiteral("Erro no arquivo 'f.eqp', linha %1, coluna %2: %3")
        .arg(whole.line)
        .arg(whole.column)
        .arg(whole.message);
}

}  // namespace

// Every short comment, instruction and section before the root, with its marks, blanks and line
// ends, closed or not, and what follows it, wherever the catalogue's first page and the next one
// end within it: the catalogue reads the root, or tells the fault, as Qt's reader does in the
// whole file.
TEST(TemplateFiles, CatalogueReadsConstructsCutByItsPagesAsTheWholeFile) {
    for (const test_support::ConstructKind& kind : test_support::constructKinds()) {
        SCOPED_TRACE(kind.name);
        for (const test_support::ConstructFile& shape : test_support::filesAroundConstructs(kind, 1, true)) {
            for (const qsizetype edge : {512, 512 + 4096}) {
                // A comment before the shape puts each of its characters at the page's end in turn.
                for (qsizetype at = edge - shape.bytes.size(); at <= edge; ++at) {
                    const QByteArray bytes = "<!--" + QByteArray(at - 7, 'p') + "-->" + shape.bytes;
                    const test_support::WholeReading whole = test_support::readWhole(bytes, true);
                    const QString expected =
                        whole.fault ? fileFault(whole) : whole.elements.value(0).section(u' ', 1);
                    ASSERT_EQ(catalogueVerdict(bytes).toStdString(), expected.toStdString())
                        << shape.bytes.toStdString() << " at " << at;
                }
            }
        }
    }
}

// The shapes the catalogue told on another line than Qt's reader: an instruction whose data runs
// over lines after a blank, and a construct left open by a file that ends with a CR.
TEST(TemplateFiles, CatalogueTellsFaultsInInstructionsOverLinesAndAtAFinalCrWhereTheyStand) {
    const QByteArray faulty[] = {
        "<?e\n e\n",
        "\n <?pi \n\taaaa>\n<r a=\"1\"></r>",
        "<?xml version=\"1.0\"?>\n<?p  aaaa\n bbbb\n cccc\x01?><r/>\n",
        "<!--aa\r",
        "<?xml version=\"1.0\"?>\n<!-- aaaaaaaa\r",
    };
    for (const QByteArray& bytes : faulty) {
        SCOPED_TRACE(bytes.toStdString());
        const test_support::WholeReading whole = test_support::readWhole(bytes, true);
        ASSERT_TRUE(whole.fault);
        EXPECT_EQ(catalogueVerdict(bytes).toStdString(), fileFault(whole).toStdString());
    }
}

// "]]>" in element text, and faults after the root, wherever the loader's pieces cut them: the
// loader refuses the template with what its whole-file read and Qt's reader tell.
TEST(TemplateFiles, TheLoaderTellsFaultsCutByItsPiecesAsTheWholeFileReadsThem) {
    constexpr qsizetype kPiece = 64 * 1024;
    const QByteArray start = rootWith({}).chopped(QByteArray("</equipamento>").size());
    const struct {
        QByteArray before;
        QByteArray cut;  // a piece ends after each of its characters in turn
        QByteArray after;
    } shapes[] = {
        {"<e>a", "]]>", "b</e></equipamento>"},
        {"<e>a", "]]]>", "b</e></equipamento>"},
        {"", "</equipamento>\r\n", "<!-- a -- b -->\n"},
        {"", "</equipamento>\n ", "<?xml x?>"},
        {"", "</equipamento>", "\r<!--" + QByteArray(kPiece, 'x') + "\x01-->"},
    };
    for (const auto& shape : shapes) {
        for (qsizetype k = 0; k <= shape.cut.size(); ++k) {
            const qsizetype pad = kPiece - k - start.size() - shape.before.size();
            const QByteArray bytes = start + QByteArray(pad, ' ') + shape.before + shape.cut + shape.after;
            SCOPED_TRACE((shape.cut + shape.after.left(20)).toStdString() + ", cut after " +
                         std::to_string(k));
            const test_support::WholeReading whole = test_support::readWhole(bytes);
            ASSERT_TRUE(whole.fault);
            const QString expected = QStringLiteral("Erro no arquivo 'f.eqp', linha %1, coluna %2: %3")
                                         .arg(whole.line)
                                         .arg(whole.column)
                                         .arg(whole.message);
            EXPECT_EQ(test_support::errorOf([&] {
                          template_file::Parse(QStringLiteral("f.eqp"), bytes);
                      }).toStdString(),
                      expected.toStdString());
            EXPECT_EQ(test_support::errorOf([&] {
                          template_file::Stream(QStringLiteral("f.eqp"), bytes,
                                                [](const QXmlStreamReader&) {});
                      }).toStdString(),
                      expected.toStdString());
            Equipamento e;
            EXPECT_FALSE(e.LoadTemplate(QStringLiteral("f.eqp"), bytes, false));
        }
    }
}

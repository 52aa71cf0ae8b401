#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QEvent>
#include <QFile>
#include <QProgressBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "app/TMainForm.h"
#include "app/updater/DownloadTarget.h"
#include "app/updater/TemplatesThread.h"
#include "bench/LargeTemplate.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/AnsiCodec.h"
#include "platform/Clock.h"
#include "platform/HandOver.h"
#include "platform/IniFile.h"
#include "tests/app/AppFixture.h"
#include "tests/app/updater/HttpsTestServer.h"
#include "tests/app/updater/TestCertificates.h"
#include "tests/support/FileSystemFaults.h"

namespace {

using namespace std::chrono_literals;

// Ending is prompt when it comes well before the five-minute retry wait would end on its own; the
// bound is generous so that a loaded machine never fails it. What ended a transfer is told by its
// log line, never by a clock: where a test ends the updater, every limit of the transfer is set far
// beyond this bound, so only the abort can have ended it.
constexpr auto kPromptly = 60s;
constexpr DownloadLimits kOnlyTheAbort{32 * 1024 * 1024, 10, std::chrono::hours(1), std::chrono::hours(1)};
const QString kAborted = QStringLiteral("Erro: Transferência interrompida pelo encerramento do programa");
const QString kStalled = QStringLiteral("Erro: Tempo esgotado sem dados do servidor");
using Answer = HttpsTestServer::Answer;

// A template that the catalogue takes and that loads as an equipment.
QByteArray templateBytes(int idEquip, const char* nome) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<equipamento id_equip=\"" +
           QByteArray::number(idEquip) + "\" v_dados=\"1\" nome_equip=\"" + nome +
           "\" firmware=\"1,00\" tam_bloco=\"8\">\n"
           "  <var default=\"0\" storage_size=\"2\" offset=\"6\"/>\n"
           "  <grupos>\n"
           "    <grupo descricao=\"Geral\">\n"
           "      <v tipo=\"unsigned\" descricao=\"Setpoint\" default=\"10\" unidade=\"\" info=\"\" "
           "storage_size=\"2\" min=\"0\" max=\"100\" decimais=\"0\" offset=\"0\"/>\n"
           "    </grupo>\n"
           "  </grupos>\n"
           "</equipamento>\n";
}

using test_support::readAll;

// Log lines without their time stamps.
QStringList logMessages(const QString& path) {
    QStringList messages;
    for (const QByteArray& line : readAll(path).split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        messages << platform::fromAnsi(tab < 0 ? line : line.mid(tab + 1));
    }
    return messages;
}

// `bytes` as a gzip member, through Qt's zlib stream: its deflate data with gzip's head and tail.
QByteArray gzip(const QByteArray& bytes) {
    const QByteArray zlib = qCompress(bytes, 9);
    quint32 crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    auto littleEndian = [](quint32 v) {
        QByteArray out;
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    // qCompress: four bytes of length, two of zlib head, the deflate data, four of checksum.
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10) + zlib.mid(6, zlib.size() - 10) +
           littleEndian(crc) + littleEndian(static_cast<quint32>(bytes.size()));
}

// Counts the panel's show and hide events.
class VisibilityWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show) ++shown;
        if (e->type() == QEvent::Hide) ++hidden;
        return false;
    }
    int shown = 0;
    int hidden = 0;
};

bool ipv6Loopback() {
    static const bool available = [] {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHostIPv6, 0);
    }();
    return available;
}

// A program folder with "Equipamentos" (holding the test authority's certificate) and a server
// with the given certificate, which templates.ini points the updater at.
class UpdaterTest : public testing::Test {
protected:
    explicit UpdaterTest(const TestIdentity& identity = TestCertificates::get().server,
                         const QHostAddress& address = QHostAddress::LocalHost,
                         QSsl::SslProtocol protocol = QSsl::TlsV1_2OrLater)
        : server(identity, address, protocol) {
        QDir(f.path({})).mkdir(QStringLiteral("Equipamentos"));
        f.writeFile(QStringLiteral("Equipamentos/ca.pem"), TestCertificates::get().authority.certificatePem);
        ini().WriteString(QStringLiteral("SYS"), QStringLiteral("Host"), server.host());
        ini().WriteString(QStringLiteral("SYS"), QStringLiteral("CAFile"), QStringLiteral("ca.pem"));
        ini().WriteString(QStringLiteral("SYS"), QStringLiteral("IDArquivo"), QStringLiteral("indice"));
    }
    ~UpdaterTest() override { ListaTemplatesGlobal::DestroyInstance(); }

    platform::IniFile& ini() {
        if (!ini_) ini_ = std::make_unique<platform::IniFile>(equip(QStringLiteral("templates.ini")));
        return *ini_;
    }
    QString equip(const QString& relative) const {
        return f.path(QStringLiteral("Equipamentos/") + relative);
    }
    QStringList log() const { return logMessages(equip(QStringLiteral("TemplatesLog.txt"))); }
    int logged(const QString& prefix) const {
        int n = 0;
        for (const QString& m : log())
            n += m.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Every file of the program folder but the updater's own three, with its bytes (a link with
    // where it leads).
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        const QDir root(f.path({}));
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString relative = root.relativeFilePath(it.next());
            if (relative == u"Equipamentos/TemplatesLog.txt" || relative == u"Equipamentos/templates.xml" ||
                relative == u"Equipamentos/templates.ini")
                continue;
            out[relative.toStdString()] = it.fileInfo().isSymLink()
                                              ? "link to " + it.fileInfo().symLinkTarget().toStdString()
                                              : readAll(it.filePath()).toStdString();
        }
        return out;
    }
    static QByteArray target(const QByteArray& id) { return "/uc?export=download&id=" + id; }
    void serveIndex(const QByteArray& entries) {
        server.answer(target("indice"),
                      Answer::Ok("<?xml version=\"1.0\"?>\n<templates>" + entries + "</templates>"));
    }

    // Runs the updater on a bare panel.
    std::unique_ptr<TemplatesThread> start(
        DownloadLimits limits = {}, std::chrono::milliseconds retryWait = TemplatesThread::kRetryWait) {
        auto updater = std::make_unique<TemplatesThread>(bar, limits, retryWait);
        updater->Start();
        return updater;
    }
    // Serves the GUI thread until the log holds a line containing `text`, or `updater` has ended
    // without one.
    void awaitLog(const QString& text, const TemplatesUpdater* updater = nullptr) {
        platform::waitServing([&] {
            for (const QString& m : log())
                if (m.contains(text)) return true;
            return updater != nullptr && updater->Finished();
        });
    }
    QString atualizou() const {
        return platform::IniFile(equip(QStringLiteral("templates.ini")))
            .ReadString(QStringLiteral("SYS"), QStringLiteral("Atualizou"));
    }
    // Asks the updater to end and returns how long it took.
    static std::chrono::steady_clock::duration stop(TemplatesUpdater& updater) {
        const auto begin = std::chrono::steady_clock::now();
        updater.Terminate();
        updater.WaitFor();
        return std::chrono::steady_clock::now() - begin;
    }

    AppFixture f;
    HttpsTestServer server;
    QWidget panel;
    QProgressBar* bar = new QProgressBar(&panel);
    platform::ClockOverride clock{[] { return *platform::tryEncodeDateTime({2025, 3, 1}, {8, 9, 10, 0}); }};
    std::unique_ptr<platform::IniFile> ini_;
};

const QString kStarted = QStringLiteral("[ LOG STARTED! ]");
const QString kStopped = QStringLiteral("[ LOG STOPPED! ]");

}  // namespace

TEST(UpdaterTables, UrlEncodeKeepsUnreservedCharactersAndEncodesTheLowByteOfTheRest) {
    struct Case {
        QString text;
        QString encoded;
    };
    const std::vector<Case> cases = {
        {QStringLiteral(" "), QStringLiteral("%20")},
        {QStringLiteral("/"), QStringLiteral("%2F")},
        {QStringLiteral("é"), QStringLiteral("%E9")},
        {QStringLiteral("azAZ09.-_~"), QStringLiteral("azAZ09.-_~")},
        {QStringLiteral("a+b&c=d"), QStringLiteral("a%2Bb%26c%3Dd")},
        {QStringLiteral("€"), QStringLiteral("%AC")},  // U+20AC: only its low byte counts
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemplatesThread::UrlEncode(c.text), c.encoded) << c.text.toStdString();
}

TEST(UpdaterTables, EntryIsNewerOnlyWhenItsDataSortsAfterTheStamp) {
    struct Case {
        const char* data;
        const char* atualizou;
        bool newer;
    };
    const std::vector<Case> cases = {
        {"2024/12/05_10:00:00", "2024/12/04_23:59:59", true},
        {"2024/12/04_23:59:59", "2024/12/04_23:59:59", false},
        {"2024/12/04_23:59:58", "2024/12/04_23:59:59", false},
        {"2024/12/04", "2024/12/04_00:00:00", false},
        {"0", "", true},  // a first run downloads every entry with a Data
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TemplatesThread::IsNewer(QString::fromLatin1(c.data), QString::fromLatin1(c.atualizou)),
                  c.newer)
            << c.data << " against " << c.atualizou;
    }
}

TEST(UpdaterTables, ProgressIsTheShareOfEntriesSeenTruncatedOnTheBar) {
    EXPECT_DOUBLE_EQ(TemplatesThread::Progress(1, 4), 50.0);
    EXPECT_DOUBLE_EQ(TemplatesThread::Progress(3, 4), 100.0);
    EXPECT_EQ(TemplatesThread::ProgressPosition(TemplatesThread::Progress(1, 3)), 66);
    EXPECT_EQ(TemplatesThread::ProgressPosition(TemplatesThread::Progress(0, 3)), 33);
    EXPECT_EQ(TemplatesThread::UpdateStamp(*platform::tryEncodeDateTime({2025, 3, 1}, {8, 9, 10, 999})),
              QStringLiteral("2025/03/01_08:09:10"));
}

TEST(UpdaterTables, IndexEntriesAreTheRootsChildElementsWithTheFirstMissingAttributeNamed) {
    QDomDocument index;
    ASSERT_TRUE(index.setContent(
        QByteArray("<templates><!-- a comment is no entry -->"
                   "<t Path=\"x\" Nome=\"A.eqp\" Data=\"2025\" IDGD=\"a\"><t Nome=\"nested, no entry\"/></t>"
                   "<other Path=\"\" Nome=\"B.eqp\" Data=\"\" IDGD=\"\"/>"
                   "<t Nome=\"C.eqp\" IDGD=\"c\"/>"
                   "<t Path=\"\" Nome=\"D.eqp\" Data=\"1\"/>"
                   "</templates>")));
    const auto entries = TemplatesThread::IndexEntries(index);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].missing, nullptr);
    EXPECT_EQ(entries[0].path, QStringLiteral("x"));
    EXPECT_EQ(entries[0].nome, QStringLiteral("A.eqp"));
    EXPECT_EQ(entries[0].data, QStringLiteral("2025"));
    EXPECT_EQ(entries[0].idgd, QStringLiteral("a"));
    // Any element name; empty attributes are present.
    EXPECT_EQ(entries[1].missing, nullptr);
    EXPECT_EQ(entries[1].nome, QStringLiteral("B.eqp"));
    // The first missing one in the order Path, Nome, Data, IDGD.
    EXPECT_STREQ(entries[2].missing, "Path");
    EXPECT_STREQ(entries[3].missing, "IDGD");
}

TEST(UpdaterTables, IndexNamesMustBePlainTemplateNamesInTheTemplateFolder) {
    struct Case {
        const char* path;
        const char* nome;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"", "Novo.eqp", true},
        {"x", "Novo.eqp", true},
        {"x\\", "Novo.eqp", true},
        {"x/", "Novo.eqp", true},
        {"", "NOVO.EQP", true},  // the catalogue ignores the letter case too
        {"", "a b.eqp", true},
        // Only what the catalogue scans: no other kind of file, nothing hidden.
        {"x", "templates.ini", false},
        {"", "ca.pem", false},
        {"", "x.bpl", false},
        {"", "Novo.eqp.bak", false},
        {"", "Novo.eqp ", false},
        {"", ".oculto.eqp", false},
        {"", ".eqp", false},
        {"", "../Interfaces/x.bpl", false},
        {"", "..\\Interfaces\\x.bpl", false},
        {"..", "x.bpl", false},
        {".", "x.eqp", false},
        {"/tmp", "x.eqp", false},
        {"a/b", "x.eqp", false},
        {"x//", "x.eqp", false},
        {"", "/etc/passwd", false},
        {"", "C:x.eqp", false},
        {"", "", false},
        {"", "..", false},
        {"", "a\nb.eqp", false},
        {"", "templates.ini", false},
        {"", "Templates.XML", false},
        {"", "templateslog.txt", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            download_target::Refusal(QString::fromLatin1(c.path), QString::fromLatin1(c.nome)).isEmpty(),
            c.accepted)
            << "Path '" << c.path << "', Nome '" << c.nome << "'";
    }
}

TEST(UpdaterTables, SubFolderIsMadeWhenMissingAndRefusedWhenItLinksElsewhere) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Equipamentos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QString refusal;
    EXPECT_EQ(download_target::Resolve(folder, QStringLiteral("x\\"), QStringLiteral("a.eqp"), {}, refusal),
              folder + QStringLiteral("/x/a.eqp"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/x")).isDir());
    ASSERT_TRUE(QFile::link(dir.path(), folder + QStringLiteral("/fora")));
    EXPECT_TRUE(download_target::Resolve(folder, QStringLiteral("fora"), QStringLiteral("a.eqp"), {}, refusal)
                    .isEmpty());
    EXPECT_FALSE(refusal.isEmpty());
}

TEST(UpdaterTables, ReservedFilesAreRefusedByNameAndThroughLinks) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Equipamentos"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/x")));
    const QString ca = folder + QStringLiteral("/autoridade.eqp");
    QFile(ca).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(QStringLiteral("autoridade.eqp"), folder + QStringLiteral("/atalho.eqp")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../autoridade.eqp"), folder + QStringLiteral("/x/atalho.eqp")));
    QString refusal;
    for (const auto& [path, nome] :
         {std::pair{"", "autoridade.eqp"}, {"", "atalho.eqp"}, {"x", "atalho.eqp"}}) {
        EXPECT_TRUE(download_target::Resolve(folder, QString::fromLatin1(path), QString::fromLatin1(nome),
                                             {ca}, refusal)
                        .isEmpty())
            << path << "/" << nome;
        EXPECT_EQ(refusal, QStringLiteral("arquivo reservado ao atualizador"));
    }
    EXPECT_EQ(download_target::Resolve(folder, {}, QStringLiteral("outro.eqp"), {ca}, refusal),
              folder + QStringLiteral("/outro.eqp"));
}

// The updater as the program starts it: index behind a redirect, entries that are old, new, in a
// sub-folder, missing on the server and not a template at all.
TEST_F(UpdaterTest, StartOfTheProgramDownloadsNewerEntriesRecordsTheUpdateAndReloadsTheCatalogue) {
    ini().WriteString(QStringLiteral("SYS"), QStringLiteral("Atualizou"),
                      QStringLiteral("2024/12/04_23:59:59"));
    ini().WriteString(QStringLiteral("SYS"), QStringLiteral("IDArquivo"), QStringLiteral("índice 1"));
    f.writeRelease("1.13\n");
    f.writeFile(QStringLiteral("Equipamentos/Velho.eqp"), templateBytes(1, "Velho"));
    f.writeFile(QStringLiteral("Equipamentos/Novo.eqp"), templateBytes(2, "Antigo"));
    f.writeFile(QStringLiteral("Equipamentos/Pagina.eqp"), templateBytes(3, "Pagina"));
    server.answer(target("%EDndice%201"),
                  Answer::Found("https://" + server.host().toLatin1() + target("indice")));
    serveIndex(
        "<t Path=\"\" Nome=\"Velho.eqp\" Data=\"2024/12/04_23:59:59\" IDGD=\"velho\"/>"
        "<t Path=\"\" Nome=\"Novo.eqp\" Data=\"2024/12/05_10:00:00\" IDGD=\"novo\"/>"
        "<t Path=\"\" Nome=\"Falta.eqp\" Data=\"2025/01/01_00:00:00\" IDGD=\"falta\"/>"
        "<t Path=\"\" Nome=\"Pagina.eqp\" Data=\"2025/01/01_00:00:00\" IDGD=\"pagina\"/>"
        "<t Path=\"x\" Nome=\"Sub.eqp\" Data=\"2025/01/02_00:00:00\" IDGD=\"sub\"/>");
    const QByteArray novo = templateBytes(2, "Novo");
    const QByteArray sub = templateBytes(4, "Sub");
    server.answer(target("novo"), Answer::Ok(novo));
    server.answer(target("sub"), Answer::Ok(sub));
    server.answer(target("pagina"), Answer::Ok("<!DOCTYPE html>\n<html><body>Entrar</body></html>\n"));

    TMainForm form;  // the program's own updater
    auto* panelTemplates = form.findChild<QWidget*>(QStringLiteral("PanelTemplates"));
    auto* progress = form.findChild<QProgressBar*>(QStringLiteral("ProgressBarTemplates"));
    ASSERT_NE(panelTemplates, nullptr);
    ASSERT_NE(progress, nullptr);
    VisibilityWatch watch;
    panelTemplates->installEventFilter(&watch);
    std::vector<int> values;
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
    showUntilUpdaterStarts(form);
    platform::waitServing([&] { return form.Updater()->Finished(); });

    EXPECT_EQ(server.requests(), (QByteArrayList{target("%EDndice%201"), target("indice"), target("novo"),
                                                 target("falta"), target("pagina"), target("sub")}));
    EXPECT_EQ(readAll(equip(QStringLiteral("Novo.eqp"))), novo);
    EXPECT_EQ(readAll(equip(QStringLiteral("x/Sub.eqp"))), sub);
    EXPECT_EQ(readAll(equip(QStringLiteral("Velho.eqp"))), templateBytes(1, "Velho"));
    EXPECT_EQ(readAll(equip(QStringLiteral("Pagina.eqp"))), templateBytes(3, "Pagina"));
    EXPECT_FALSE(QFile::exists(equip(QStringLiteral("Falta.eqp"))));
    EXPECT_EQ(values, (std::vector<int>{40, 100}));
    EXPECT_EQ(watch.shown, 1);
    EXPECT_EQ(watch.hidden, 1);
    EXPECT_FALSE(panelTemplates->isVisible());

    const platform::IniFile written(equip(QStringLiteral("templates.ini")));
    EXPECT_EQ(written.ReadString(QStringLiteral("SYS"), QStringLiteral("Atualizou")),
              QStringLiteral("2025/03/01_08:09:10"));
    EXPECT_EQ(written.ReadString(QStringLiteral("SYS"), QStringLiteral("IDArquivo")),
              QStringLiteral("índice 1"));

    const QStringList messages = log();
    ASSERT_GE(messages.size(), 6);
    EXPECT_EQ(messages[0], kStarted);
    EXPECT_EQ(messages[1], QStringLiteral("Atualizou Novo.eqp"));
    EXPECT_EQ(messages[2], QStringLiteral("Erro de HTTP: 404 Not Found"));
    EXPECT_TRUE(messages[3].startsWith(u"Erro: ") && messages[3].contains(u"Pagina.eqp"))
        << messages[3].toStdString();
    EXPECT_EQ(messages[4], QStringLiteral("Atualizou Sub.eqp"));
    EXPECT_EQ(messages[5], kStopped);

    // The catalogue was rescanned: the new template is found, the one in the sub-folder is not.
    ListaTemplatesGlobal* catalogue = ListaTemplatesGlobal::Instance();
    ASSERT_TRUE(catalogue->Find(2, 1).has_value());
    EXPECT_EQ(catalogue->Find(2, 1)->nome_equip, QStringLiteral("Novo"));
    EXPECT_FALSE(catalogue->Find(4, 1).has_value());
}

TEST_F(UpdaterTest, FirstRunWithoutStampDownloadsEveryEntryAndCreatesTheStamp) {
    QFile::remove(equip(QStringLiteral("templates.ini")));
    ini_.reset();
    // Settings of this program only, as a fresh installation pointed at a server would have.
    ini().WriteString(QStringLiteral("SYS"), QStringLiteral("Host"), server.host());
    ini().WriteString(QStringLiteral("SYS"), QStringLiteral("CAFile"), QStringLiteral("ca.pem"));
    server.answer(target(""), Answer::Ok("<i><t Path=\"\" Nome=\"A.eqp\" Data=\"1\" IDGD=\"a\"/></i>"));
    server.answer(target("a"), Answer::Ok(templateBytes(5, "A")));
    auto updater = start();
    platform::waitServing([&] { return updater->Finished(); });
    EXPECT_EQ(readAll(equip(QStringLiteral("A.eqp"))), templateBytes(5, "A"));
    EXPECT_EQ(platform::IniFile(equip(QStringLiteral("templates.ini")))
                  .ReadString(QStringLiteral("SYS"), QStringLiteral("Atualizou")),
              QStringLiteral("2025/03/01_08:09:10"));
}

// Only template files are written: names that lead out of the folder, the updater's own files, the
// certificates it trusts (by name, by a template name and through a link) and every other kind of
// file are refused before anything is asked of the server. The update itself completes.
TEST_F(UpdaterTest, OnlyTemplateFilesAreWrittenAndEveryOtherNameIsRefused) {
    f.writeFile(QStringLiteral("Equipamentos/autoridade.eqp"),
                TestCertificates::get().authority.certificatePem);
    ini().WriteString(QStringLiteral("SYS"), QStringLiteral("CAFile"), QStringLiteral("autoridade.eqp"));
    ASSERT_TRUE(QFile::link(QStringLiteral("templates.ini"), equip(QStringLiteral("atalho.eqp"))));
    const std::vector<std::pair<const char*, const char*>> refused = {
        {"", "../Interfaces/x.bpl"}, {"..", "x.bpl"},          {"/tmp", "x.eqp"},   {"", "templates.ini"},
        {"", "templates.xml"},       {"", "TemplatesLog.txt"}, {"", "ca.pem"},      {"", "autoridade.eqp"},
        {"", "atalho.eqp"},          {"", "notas.txt"},        {"", ".oculto.eqp"}, {"x", "templates.ini"},
    };
    QByteArray entries;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        const QByteArray id = "r" + QByteArray::number(static_cast<int>(i));
        entries += QByteArray("<t Path=\"") + refused[i].first + "\" Nome=\"" + refused[i].second +
                   "\" Data=\"9\" IDGD=\"" + id + "\"/>";
        // What the attacker would put there: a template, or for a certificate file a well-formed
        // element with an authority of its own inside.
        server.answer(target(id),
                      Answer::Ok(QByteArray(refused[i].second).endsWith(".pem") ||
                                         QByteArray(refused[i].second).startsWith("autoridade")
                                     ? "<c>" + TestCertificates::get().untrusted.certificatePem + "</c>"
                                     : templateBytes(6, "X")));
    }
    serveIndex(entries);
    const auto before = files();
    auto updater = start();
    platform::waitServing([&] { return updater->Finished(); });

    EXPECT_EQ(server.requests(), QByteArrayList{target("indice")});
    EXPECT_EQ(logged(QStringLiteral("Erro: Entrada do índice recusada")), static_cast<int>(refused.size()));
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(QFileInfo::exists(equip(QStringLiteral("x"))));
    EXPECT_EQ(atualizou(), QStringLiteral("2025/03/01_08:09:10"));
}

// A body that is well-formed XML but no whole template never replaces one, however the server
// labels it; the log says why, and a good file in the same index still comes in.
TEST_F(UpdaterTest, BodiesThatAreNoWholeTemplateLeaveTheOldFile) {
    const QByteArray good = templateBytes(40, "Bom");
    struct Case {
        const char* nome;
        QByteArray body;
        const char* why;  // part of the logged reason
    };
    const std::vector<Case> cases = {
        {"Doctype.eqp", "<!DOCTYPE html>\n<html><body>Entrar</body></html>\n", "DOCTYPE"},
        {"Html.eqp", "<html><head><title>Entrar</title></head><body><p>Faça login</p></body></html>",
         "id_equip"},
        {"Erro.eqp", "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code></Error>", "id_equip"},
        {"Vazio.eqp", "<equipamento/>", "id_equip"},
        {"Letras.eqp", QByteArray(good).replace("id_equip=\"40\"", "id_equip=\"abc\""), "abc"},
        // The catalogue would take these two; neither loads as an equipment.
        {"SemBloco.eqp", QByteArray(good).replace(" tam_bloco=\"8\"", ""), "tam_bloco"},
        {"Cortado.eqp", good.left(good.indexOf("<v ") + 20), "Cortado.eqp"},
    };
    QByteArray entries;
    for (const Case& c : cases) {
        f.writeFile(QStringLiteral("Equipamentos/") + QString::fromLatin1(c.nome), templateBytes(7, c.nome));
        entries += QByteArray("<t Path=\"\" Nome=\"") + c.nome + "\" Data=\"9\" IDGD=\"" + c.nome + "\"/>";
        server.answer(target(c.nome), Answer::Ok(c.body));
    }
    f.writeFile(QStringLiteral("Equipamentos/Bom.eqp"), templateBytes(7, "Velho"));
    serveIndex(entries + "<t Path=\"\" Nome=\"Bom.eqp\" Data=\"9\" IDGD=\"bom\"/>");
    server.answer(target("bom"), Answer::Ok(good));
    auto before = files();
    auto updater = start();
    platform::waitServing([&] { return updater->Finished(); });

    before["Equipamentos/Bom.eqp"] = good.toStdString();
    EXPECT_EQ(files(), before);
    const QStringList messages = log();
    for (const Case& c : cases) {
        const QString nome = QString::fromLatin1(c.nome);
        EXPECT_FALSE(messages.contains(QStringLiteral("Atualizou ") + nome)) << c.nome;
        const auto line = std::find_if(messages.begin(), messages.end(), [&](const QString& m) {
            return m.startsWith(u"Erro: ") && m.contains(nome) && m.contains(QString::fromLatin1(c.why));
        });
        EXPECT_NE(line, messages.end()) << c.nome << "\n" << messages.join(u'\n').toStdString();
    }
    EXPECT_TRUE(messages.contains(QStringLiteral("Atualizou Bom.eqp")));
}

// Replies that HTTP allows and the server may well send: a chunked body with a trailer field, an
// interim "100 Continue" before the answer, redirects up to ten.
TEST_F(UpdaterTest, RepliesHttpAllowsAreTakenAndRedirectsStopAfterTen) {
    auto chain = [&](const QByteArray& first, int redirects, const QByteArray& last) {
        QByteArray from = first;
        for (int i = 1; i <= redirects; ++i) {
            const QByteArray to = i == redirects ? last : first + '-' + QByteArray::number(i);
            server.answer(target(from), Answer::Found("https://" + server.host().toLatin1() + target(to)));
            from = to;
        }
    };
    const QByteArray index =
        "<templates><t Path=\"\" Nome=\"A.eqp\" Data=\"9\" IDGD=\"a\"/>"
        "<t Path=\"\" Nome=\"B.eqp\" Data=\"9\" IDGD=\"b\"/>"
        "<t Path=\"\" Nome=\"C.eqp\" Data=\"9\" IDGD=\"c\"/></templates>";
    QByteArray chunked;
    for (qsizetype at = 0; at < index.size(); at += 50)
        chunked += QByteArray::number(qMin<qsizetype>(50, index.size() - at), 16) + "\r\n" +
                   index.mid(at, 50) + "\r\n";
    chain("indice", 10, "indice-final");
    server.answer(target("indice-final"),
                  Answer::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Soma\r\n"
                              "Connection: close\r\n\r\n" +
                              chunked + "0\r\nX-Soma: 1234\r\n\r\n"));
    const QByteArray a = templateBytes(1, "A");
    server.answer(target("a"),
                  Answer::Raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: " +
                              QByteArray::number(a.size()) + "\r\nConnection: close\r\n\r\n" + a));
    const QByteArray b = templateBytes(2, "B");
    server.answer(target("b"), Answer::Ok(b));
    f.writeFile(QStringLiteral("Equipamentos/C.eqp"), templateBytes(3, "C"));
    chain("c", 11, "c-final");
    server.answer(target("c-final"), Answer::Ok(templateBytes(4, "C novo")));
    auto updater = start();
    platform::waitServing([&] { return updater->Finished(); });

    EXPECT_EQ(readAll(equip(QStringLiteral("templates.xml"))), index);
    EXPECT_EQ(readAll(equip(QStringLiteral("A.eqp"))), a);
    EXPECT_EQ(readAll(equip(QStringLiteral("B.eqp"))), b);
    EXPECT_EQ(readAll(equip(QStringLiteral("C.eqp"))), templateBytes(3, "C"));
    const QStringList messages = log();
    EXPECT_TRUE(messages.contains(QStringLiteral("Atualizou A.eqp"))) << messages.join(u'\n').toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("Erro: Mais de 10 redirecionamentos")))
        << messages.join(u'\n').toStdString();
    EXPECT_FALSE(server.requests().contains(target("c-final")));
}

TEST_F(UpdaterTest, BodiesOverTheCapAreRefusedWithOrWithoutALength) {
    DownloadLimits limits;
    limits.maxBody = 400;
    serveIndex(
        "<t Path=\"\" Nome=\"A.eqp\" Data=\"9\" IDGD=\"a\"/><t Path=\"\" Nome=\"B.eqp\" Data=\"9\" "
        "IDGD=\"b\"/>");
    const QByteArray large = templateBytes(1, "A").replace("Setpoint", QByteArray(500, 'S'));
    server.answer(target("a"), Answer::Ok(large));
    server.answer(target("b"), Answer::Raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + large));
    const auto before = files();
    auto updater = start(limits);
    platform::waitServing([&] { return updater->Finished(); });
    EXPECT_EQ(files(), before);
    EXPECT_EQ(logged(QStringLiteral("Erro: Arquivo maior que o máximo de 400 bytes")), 2);
}

class Ipv6UpdaterTest : public UpdaterTest {
protected:
    Ipv6UpdaterTest()
        : UpdaterTest(TestCertificates::get().server,
                      ipv6Loopback() ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost) {}
};

TEST_F(Ipv6UpdaterTest, LiteralIpv6HostIsNamedInBrackets) {
    if (!ipv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(server.host().startsWith(u"[::1]:"));
    serveIndex("<t Path=\"\" Nome=\"A.eqp\" Data=\"9\" IDGD=\"a\"/>");
    server.answer(target("a"), Answer::Ok(templateBytes(1, "A")));
    auto updater = start();
    platform::waitServing([&] { return updater->Finished(); });
    EXPECT_EQ(readAll(equip(QStringLiteral("A.eqp"))), templateBytes(1, "A"));
    const QByteArrayList heads = server.requestHeads();
    ASSERT_EQ(heads.size(), 2);
    for (const QByteArray& head : heads)
        EXPECT_TRUE(head.contains("\r\nHost: " + server.host().toLatin1() + "\r\n")) << head.toStdString();
}

// A server that cannot prove who it is, sends the updater to plain http, or offers no TLS 1.2,
// gets nothing written: the updater logs why and waits to retry.
struct RefusedServerCase {
    const char* name;
    const TestIdentity& identity;
    bool redirectToHttp;
    const char16_t* logged;
    QSsl::SslProtocol protocol = QSsl::TlsV1_2OrLater;
};

void PrintTo(const RefusedServerCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedServerTest : public UpdaterTest, public testing::WithParamInterface<RefusedServerCase> {
protected:
    RefusedServerTest() : UpdaterTest(GetParam().identity, QHostAddress::LocalHost, GetParam().protocol) {}
};

TEST_P(RefusedServerTest, NothingIsWrittenAndTheUpdaterEndsPromptlyWhenAsked) {
    serveIndex("<t Path=\"\" Nome=\"A.eqp\" Data=\"9\" IDGD=\"a\"/>");
    if (GetParam().redirectToHttp) {
        server.answer(target("indice"), Answer::Found("http://" + server.host().toLatin1() + target("a")));
    }
    const auto before = files();
    auto updater = start();
    awaitLog(QString::fromUtf16(GetParam().logged), updater.get());
    EXPECT_EQ(logged(QString::fromUtf16(GetParam().logged)), 1) << log().join(u'\n').toStdString();
    EXPECT_LT(stop(*updater), kPromptly);
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(QFile::exists(equip(QStringLiteral("templates.xml"))));
    EXPECT_EQ(log().value(log().size() - 3), kStopped);
}

INSTANTIATE_TEST_SUITE_P(
    Security, RefusedServerTest,
    testing::Values(RefusedServerCase{"UntrustedCertificate", TestCertificates::get().untrusted, false,
                                      u"Erro: Conexão segura recusada"},
                    RefusedServerCase{"WrongHostName", TestCertificates::get().otherName, false,
                                      u"Erro: Conexão segura recusada"},
                    RefusedServerCase{"RedirectToHttp", TestCertificates::get().server, true,
                                      u"Erro: Redirecionamento para endereço não seguro recusado: http://"},
                    // Trusted and named right, but it speaks only a later version: it cannot be
                    // connected to.
                    RefusedServerCase{"OnlyTls13", TestCertificates::get().server, false,
                                      u"Erro de Socket: Não foi possível se conectar ao servidor.",
                                      QSsl::TlsV1_3}),
    [](const testing::TestParamInfo<RefusedServerCase>& info) { return std::string(info.param.name); });

// A server that holds the updater at one stage of a transfer, for ever: the connection, the TLS
// handshake, the reply's head, its body (stalled, or dripping a byte at a time), or the body of a
// template once the index is in.
struct StageCase {
    const char* name;
    std::optional<SilentListener::Stage> listener;  // otherwise the test server's answer
    Answer answer;
    bool onTemplate = false;
};

void PrintTo(const StageCase& c, std::ostream* os) {
    *os << c.name;
}

class StageTest : public UpdaterTest, public testing::WithParamInterface<StageCase> {
protected:
    StageTest() {
        const StageCase& c = GetParam();
        if (c.listener) {
            listener.emplace(*c.listener);
            ini().WriteString(QStringLiteral("SYS"), QStringLiteral("Host"), listener->host());
        } else if (c.onTemplate) {
            f.writeFile(QStringLiteral("Equipamentos/A.eqp"), templateBytes(1, "A"));
            serveIndex("<t Path=\"\" Nome=\"A.eqp\" Data=\"9\" IDGD=\"a\"/>");
            server.answer(target("a"), c.answer);
        } else {
            server.answer(target("indice"), c.answer);
        }
    }
    // Whether the transfer has reached the stage, as the server sees it.
    bool held() const {
        const StageCase& c = GetParam();
        if (listener) return listener->Holding();
        if (c.answer.drip.count() > 0) return server.dripped() >= 2;
        return server.requests().contains(target(c.onTemplate ? "a" : "indice"));
    }
    // No template written, the old one byte for byte; the index only once it came whole.
    void expectNothingWritten(const std::map<std::string, std::string>& before) const {
        EXPECT_EQ(files(), before);
        EXPECT_EQ(QFile::exists(equip(QStringLiteral("templates.xml"))), GetParam().onTemplate);
    }

    std::optional<SilentListener> listener;
};

TEST_P(StageTest, ClosingEndsTheUpdaterByAbortingTheTransfer) {
    const auto before = files();
    const QString stamp = atualizou();
    auto updater = start(kOnlyTheAbort);
    platform::waitServing([&] { return held(); });
    EXPECT_LT(stop(*updater), kPromptly);
    EXPECT_EQ(logged(kAborted), 1) << log().join(u'\n').toStdString();
    EXPECT_EQ(log().value(log().size() - 3), kStopped);
    expectNothingWritten(before);
    EXPECT_EQ(atualizou(), stamp);
}

TEST_P(StageTest, LimitsCutTheTransferOff) {
    // A drip never stalls: the limit for the whole file ends it.
    const bool drips = GetParam().answer.drip.count() > 0;
    DownloadLimits limits = kOnlyTheAbort;
    (drips ? limits.total : limits.stall) = drips ? 1000ms : 300ms;
    const QString expected =
        drips ? QStringLiteral("Erro: Tempo máximo de 1 s esgotado para o arquivo") : kStalled;
    const auto before = files();
    // Retried at once: on a loaded machine the limit may cut an earlier stage short, and the stage
    // is reached again on the next try.
    auto updater = start(limits, 0ms);
    if (GetParam().onTemplate) {
        // A template cut off is skipped and the update completes without it. The one cut may come
        // before any look at the log, and on a loaded machine before the template's request even
        // reaches the server: the log is read once the update is over.
        platform::waitServing([&] { return updater->Finished(); });
        EXPECT_GE(logged(expected), 1) << log().join(u'\n').toStdString();
    } else {
        platform::waitServing([&] { return held(); });
        const int cutBefore = logged(expected);
        platform::waitServing([&] { return logged(expected) > cutBefore; });
    }
    EXPECT_LT(stop(*updater), kPromptly);
    expectNothingWritten(before);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, StageTest,
    testing::Values(StageCase{"Connect", SilentListener::Stage::Connect, {}},
                    StageCase{"Handshake", SilentListener::Stage::Handshake, {}},
                    StageCase{"Head", std::nullopt, Answer::Silent()},
                    StageCase{"Body", std::nullopt, Answer::Stalled("<templates>")},
                    StageCase{"Drip", std::nullopt, Answer::Dripping(50ms)},
                    StageCase{"TemplateBody", std::nullopt, Answer::Stalled("<equipamento"), true}),
    [](const testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

// Closing while the largest template arrives or is checked: the updater ends, in whichever stage
// the close found it, and writes nothing.
TEST_F(UpdaterTest, ClosingDuringTheLargestTemplateEndsTheUpdater) {
    const QByteArray largest = bench_support::makeMaximalTemplate(1);
    f.writeFile(QStringLiteral("Equipamentos/A.eqp"), templateBytes(1, "A"));
    serveIndex("<t Path=\"\" Nome=\"A.eqp\" Data=\"9\" IDGD=\"a\"/>");
    server.answer(target("a"), Answer::Ok(largest));
    const auto before = files();
    const QString stamp = atualizou();
    auto updater = start(kOnlyTheAbort);
    platform::waitServing([&] { return server.requests().contains(target("a")); });
    EXPECT_LT(stop(*updater), kPromptly);
    EXPECT_TRUE(updater->Finished());
    const QStringList messages = log();
    EXPECT_EQ(
        logged(kAborted) + logged(QStringLiteral("Erro: Verificação do modelo 'A.eqp' interrompida pelo "
                                                 "encerramento do programa")),
        1)
        << messages.join(u'\n').toStdString();
    EXPECT_EQ(files(), before);
    EXPECT_EQ(atualizou(), stamp);
}

TEST_F(UpdaterTest, ServerThatCannotBeReachedIsASocketError) {
    // A port held by a socket that does not listen: connections to it are refused.
    QTcpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::LocalHost, 0));
    ini().WriteString(QStringLiteral("SYS"), QStringLiteral("Host"),
                      QStringLiteral("127.0.0.1:%1").arg(holder.localPort()));
    auto updater = start();
    awaitLog(QStringLiteral("Erro de Socket: Não foi possível se conectar ao servidor."));
    EXPECT_LT(stop(*updater), kPromptly);
    EXPECT_FALSE(QFile::exists(equip(QStringLiteral("templates.xml"))));
}

TEST_F(UpdaterTest, EndingDuringTheRetryWaitIsPrompt) {
    // No index on the server: 404, then the five-minute wait.
    auto updater = start();
    awaitLog(QStringLiteral("Erro de HTTP: 404 Not Found"));
    EXPECT_LT(stop(*updater), kPromptly);
    EXPECT_EQ(server.requests().size(), 1);
}

// A template that cannot be saved (the disk fills up half-way, its folder may not be written) is
// logged as an error, never as updated, and the one that was there stays byte for byte.
TEST_F(UpdaterTest, TemplateThatCannotBeSavedKeepsTheOneThatWasThere) {
    ASSERT_TRUE(QDir(equip({})).mkdir(QStringLiteral("x")));
    const QByteArray old = templateBytes(2, "Antigo");
    QByteArray novo = templateBytes(2, "Novo");
    novo.insert(novo.indexOf('\n') + 1, "<!-- " + QByteArray(64 * 1024, 'x') + " -->\n");
    // Newer than any update the first run records.
    serveIndex("<t Path=\"x\" Nome=\"Novo.eqp\" Data=\"2099/01/01_00:00:00\" IDGD=\"novo\"/>");
    server.answer(target("novo"), Answer::Ok(novo));
    for (const bool readOnlyFolder : {false, true}) {
        SCOPED_TRACE(readOnlyFolder ? "read-only folder" : "full disk");
        f.writeFile(QStringLiteral("Equipamentos/x/Novo.eqp"), old);
        QFile::remove(equip(QStringLiteral("TemplatesLog.txt")));
        {
            std::optional<test_support::FileSizeLimit> full;
            std::optional<test_support::ReadOnlyPath> readOnly;
            if (readOnlyFolder) {
                readOnly.emplace(equip(QStringLiteral("x")));
                ASSERT_TRUE(readOnly->Problem().isEmpty()) << readOnly->Problem().toStdString();
            } else {
                full.emplace(16 * 1024);
                ASSERT_TRUE(full->Ok());
            }
            auto updater = start();
            platform::waitServing([&] { return updater->Finished(); });
        }
        EXPECT_EQ(readAll(equip(QStringLiteral("x/Novo.eqp"))), old);
        EXPECT_EQ(QDir(equip(QStringLiteral("x"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Novo.eqp")});
        const QStringList messages = log();
        EXPECT_FALSE(messages.contains(QStringLiteral("Atualizou Novo.eqp")));
        // The reason in Portuguese, as the user reads it.
        const QString reason =
            readOnlyFolder ? u"permissão negada"_qs : u"o arquivo passaria do tamanho máximo permitido"_qs;
        const bool logged = std::any_of(messages.begin(), messages.end(), [&](const QString& m) {
            return m.startsWith(u"Erro: Não foi possível gravar o arquivo '"_qs) &&
                   m.contains(u"Novo.eqp"_qs) && m.endsWith(u"': "_qs + reason);
        });
        EXPECT_TRUE(logged) << messages.join(u'\n').toStdString();
    }
}

// An index that would keep Qt's reader busy for minutes, and the window's close waiting for it,
// is refused as soon as it is read.
TEST_F(UpdaterTest, IndexWithAnElementOfTooManyAttributesIsRefused) {
    QByteArray entry = "<t Path=\"\" Nome=\"A.eqp\" Data=\"9\" IDGD=\"a\"";
    for (int i = 0; i < 80'000; ++i)
        entry += " a" + QByteArray::number(i) + "=\"\"";
    serveIndex(entry + "/>");
    server.answer(target("a"), Answer::Ok(templateBytes(5, "A")));
    const QByteArray iniBefore = readAll(equip(QStringLiteral("templates.ini")));
    auto updater = start();
    platform::waitServing([&] { return updater->Finished(); });
    EXPECT_EQ(server.requests(), QByteArrayList{target("indice")});
    const QStringList messages = log();
    const bool refused = std::any_of(messages.begin(), messages.end(), [](const QString& m) {
        return m.startsWith(u"Erro: "_qs) && m.contains(u"templates.xml"_qs) &&
               m.contains(u"mais de 64 atributos"_qs);
    });
    EXPECT_TRUE(refused) << messages.join(u'\n').toStdString();
    EXPECT_EQ(readAll(equip(QStringLiteral("templates.ini"))), iniBefore);
}

// The transfer is TLS 1.2, whether the server offers only that or later versions too; a server that
// offers only TLS 1.3 is refused (with the refused servers above).
class TlsVersionTest : public UpdaterTest, public testing::WithParamInterface<QSsl::SslProtocol> {
protected:
    TlsVersionTest() : UpdaterTest(TestCertificates::get().server, QHostAddress::LocalHost, GetParam()) {}
};

TEST_P(TlsVersionTest, TemplatesComeOverTls12) {
    serveIndex("<t Path=\"\" Nome=\"A.eqp\" Data=\"9\" IDGD=\"a\"/>");
    server.answer(target("a"), Answer::Ok(templateBytes(1, "A")));
    auto updater = start();
    platform::waitServing([&] { return updater->Finished(); });
    EXPECT_EQ(readAll(equip(QStringLiteral("A.eqp"))), templateBytes(1, "A"));
    const std::vector<QSsl::SslProtocol> agreed = server.sessionProtocols();
    ASSERT_FALSE(agreed.empty());
    for (const QSsl::SslProtocol p : agreed)
        EXPECT_EQ(p, QSsl::TlsV1_2);
}

INSTANTIATE_TEST_SUITE_P(Server, TlsVersionTest, testing::Values(QSsl::TlsV1_2OrLater, QSsl::TlsV1_2),
                         [](const testing::TestParamInfo<QSsl::SslProtocol>& info) {
                             return std::string(info.param == QSsl::TlsV1_2 ? "OnlyTls12" : "Tls12OrLater");
                         });

// The body is asked for as it is stored. A server that encodes it all the same (a gzip bomb, a
// broken gzip stream, an encoding nobody knows) or cuts it short has failed the transfer: the last
// index stays, nothing else is asked for, and the updater waits to retry.
TEST_F(UpdaterTest, IndexThatDoesNotArriveAsStoredIsAFailedDownload) {
    const QByteArray index = "<templates><t Path=\"\" Nome=\"A.eqp\" Data=\"9\" IDGD=\"a\"/></templates>";
    const QByteArray last = "<templates/>";
    struct Case {
        const char* name;
        Answer answer;
        QString logged;  // the start of the log line
    };
    QByteArray broken = gzip(index);
    broken.replace(12, 8, "\xff\xff\xff\xff\xff\xff\xff\xff");
    const std::vector<Case> cases = {
        {"bomb", Answer::Encoded("gzip", gzip(QByteArray(64 * 1024 * 1024, '\0'))),
         u"Erro: Resposta com codificação não pedida: gzip"_qs},
        {"broken gzip", Answer::Encoded("gzip", broken),
         u"Erro: Resposta com codificação não pedida: gzip"_qs},
        {"unknown encoding", Answer::Encoded("x-desconhecida", index),
         u"Erro: Resposta com codificação não pedida: x-desconhecida"_qs},
        {"cut short",
         Answer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + index),
         u"Erro: "_qs},
    };
    server.answer(target("a"), Answer::Ok(templateBytes(1, "A")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.writeFile(QStringLiteral("Equipamentos/templates.xml"), last);
        QFile::remove(equip(QStringLiteral("TemplatesLog.txt")));
        server.answer(target("indice"), c.answer);
        const qsizetype asked = server.requests().size();
        auto updater = start(kOnlyTheAbort);
        // An updater that took the body would finish without a failure.
        platform::waitServing([&] { return logged(u"Erro"_qs) > 0 || updater->Finished(); });
        EXPECT_LT(stop(*updater), kPromptly);
        EXPECT_EQ(readAll(equip(QStringLiteral("templates.xml"))), last);
        EXPECT_FALSE(QFile::exists(equip(QStringLiteral("A.eqp"))));
        EXPECT_EQ(server.requests().mid(asked), QByteArrayList{target("indice")});
        EXPECT_TRUE(server.requestHeads().constLast().contains("\r\nAccept-Encoding: identity\r\n"));
        EXPECT_EQ(logged(c.logged), 1) << log().join(u'\n').toStdString();
        EXPECT_EQ(log().value(log().size() - 3), kStopped);
    }
}

// A download that arrives whole but is no index (a page of the file host, compressed bytes stored as
// they came, an entry short of an attribute) never replaces the last index. The update ends as for
// any index it cannot use: the entries before a bad one are taken, no stamp is written.
TEST_F(UpdaterTest, OnlyAWholeIndexReplacesTheLastOne) {
    const QByteArray entryA = "<t Path=\"\" Nome=\"A.eqp\" Data=\"9\" IDGD=\"a\"/>";
    const QByteArray last = "<templates/>";
    struct Case {
        const char* name;
        QByteArray body;
        bool firstEntryTaken;
    };
    const std::vector<Case> cases = {
        {"page", "<!DOCTYPE html>\n<html><body>Entrar</body></html>\n", false},
        {"gzip", gzip("<templates>" + entryA + "</templates>"), false},
        {"cut", "<templates>" + entryA + "<t Path=\"\" Nome=\"B", false},
        {"entry short", "<templates>" + entryA + "<t Path=\"\" Nome=\"B.eqp\" IDGD=\"b\"/></templates>",
         true},
    };
    server.answer(target("a"), Answer::Ok(templateBytes(1, "A")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.writeFile(QStringLiteral("Equipamentos/templates.xml"), last);
        QFile::remove(equip(QStringLiteral("A.eqp")));
        server.answer(target("indice"), Answer::Ok(c.body));
        auto updater = start();
        platform::waitServing([&] { return updater->Finished(); });
        EXPECT_EQ(readAll(equip(QStringLiteral("templates.xml"))), last);
        EXPECT_EQ(QFile::exists(equip(QStringLiteral("A.eqp"))), c.firstEntryTaken);
        EXPECT_EQ(atualizou(), QString());
    }
    // A whole one does.
    const QByteArray whole = "<templates>" + entryA + "</templates>";
    server.answer(target("indice"), Answer::Ok(whole));
    auto updater = start();
    platform::waitServing([&] { return updater->Finished(); });
    EXPECT_EQ(readAll(equip(QStringLiteral("templates.xml"))), whole);
}

// A template named with all the bytes a file name may have is saved like any other.
TEST_F(UpdaterTest, TemplateWithTheLongestNameIsSaved) {
    const QByteArray nome = QByteArray(251, 'm') + ".eqp";
    serveIndex("<t Path=\"x\" Nome=\"" + nome + "\" Data=\"9\" IDGD=\"longo\"/>");
    server.answer(target("longo"), Answer::Ok(templateBytes(6, "Longo")));
    auto updater = start();
    platform::waitServing([&] { return updater->Finished(); });
    EXPECT_EQ(readAll(equip(QStringLiteral("x/") + QString::fromLatin1(nome))), templateBytes(6, "Longo"));
    EXPECT_EQ(QDir(equip(QStringLiteral("x"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QString::fromLatin1(nome)});
    EXPECT_TRUE(log().contains(QStringLiteral("Atualizou ") + QString::fromLatin1(nome)));
}

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QEvent>
#include <QFile>
#include <QProgressBar>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "app/TMainForm.h"
#include "app/updater/DownloadTarget.h"
#include "app/updater/HttpsGet.h"
#include "app/updater/TemplatesThread.h"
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
// bound is generous so that a loaded machine never fails it. An aborted download tells itself apart
// from the transfer's own time-out by its log line.
constexpr auto kPromptly = 60s;
using Answer = HttpsTestServer::Answer;

QByteArray templateBytes(int idEquip, const char* nome) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<equipamento id_equip=\"" +
           QByteArray::number(idEquip) + "\" v_dados=\"1\" nome_equip=\"" + nome +
           "\" firmware=\"1,00\" tamanho=\"8\"/>\n";
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Log lines without their time stamps.
QStringList logMessages(const QString& path) {
    QStringList messages;
    for (const QByteArray& line : readAll(path).split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        messages << platform::fromAnsi(tab < 0 ? line : line.mid(tab + 1));
    }
    return messages;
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

// A program folder with "Equipamentos" (holding the test authority's certificate) and a server
// with the given certificate, which templates.ini points the updater at.
class UpdaterTest : public testing::Test {
protected:
    explicit UpdaterTest(const TestIdentity& identity = TestCertificates::get().server) : server(identity) {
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
    QStringList equipFiles() const {
        QStringList files =
            QDir(equip({})).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        files.sort();
        return files;
    }
    static QByteArray target(const QByteArray& id) { return "/uc?export=download&id=" + id; }
    void serveIndex(const QByteArray& entries) {
        server.answer(target("indice"),
                      Answer::Ok("<?xml version=\"1.0\"?>\n<templates>" + entries + "</templates>"));
    }

    // Runs the updater on a bare panel until it ends by itself.
    std::unique_ptr<TemplatesThread> start() {
        auto updater = std::make_unique<TemplatesThread>(bar);
        updater->Start();
        return updater;
    }
    // Serves the GUI thread until the log holds a line containing `text`.
    void awaitLog(const QString& text) {
        platform::waitServing([&] {
            for (const QString& m : log())
                if (m.contains(text)) return true;
            return false;
        });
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

TEST(UpdaterTables, ChunkedBodyDecodesWholeAndEveryShorterPrefixFails) {
    const QByteArray raw = "4\r\nWiki\r\n6;ext=1\r\npedia \r\nE\r\nin \r\n\r\nchunks.\r\n0\r\n\r\n";
    EXPECT_EQ(decodeChunked(raw), QByteArray("Wikipedia in \r\n\r\nchunks."));
    for (qsizetype n = 0; n < raw.size() - 2; ++n)
        EXPECT_FALSE(decodeChunked(raw.left(n)).has_value()) << n;
    EXPECT_FALSE(decodeChunked("7fffffffffffffff\r\nab\r\n0\r\n\r\n").has_value());
    EXPECT_FALSE(decodeChunked("-1\r\nab\r\n0\r\n\r\n").has_value());
    EXPECT_FALSE(decodeChunked("2\r\nabc\r\n0\r\n\r\n").has_value());
}

TEST(UpdaterTables, ResponseHeadsParseOrAreRefusedWhole) {
    const auto head = parseHttpHead(
        "HTTP/1.1 302 Found\r\nlocation:  https://x/y \r\nContent-Length: 12\r\nTransfer-Encoding: "
        "Chunked\r\n");
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, 302);
    EXPECT_EQ(head->reason, "Found");
    EXPECT_EQ(head->location, "https://x/y");
    EXPECT_EQ(head->contentLength, 12);
    EXPECT_TRUE(head->chunked);
    for (const char* refused :
         {"", "HTTP/2 200 OK", "HTTP/1.1 20 OK", "HTTP/1.1 -99 No", "HTTP/1.1 099 No", "HTTP/1.1 2000 No",
          "HTTP/1.1 200 OK\r\nContent-Length: -1", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999"})
        EXPECT_FALSE(parseHttpHead(refused).has_value()) << refused;
}

TEST(UpdaterTables, IndexNamesMustBePlainAndStayInTheTemplateFolder) {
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
        {"x", "templates.ini", true},  // only the updater's own files are reserved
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
    EXPECT_EQ(download_target::Resolve(folder, QStringLiteral("x\\"), QStringLiteral("a.eqp"), refusal),
              folder + QStringLiteral("/x/a.eqp"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/x")).isDir());
    ASSERT_TRUE(QFile::link(dir.path(), folder + QStringLiteral("/fora")));
    EXPECT_TRUE(
        download_target::Resolve(folder, QStringLiteral("fora"), QStringLiteral("a.eqp"), refusal).isEmpty());
    EXPECT_FALSE(refusal.isEmpty());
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
    form.show();
    std::vector<int> values;
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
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

// Entries that would write outside the template folder or over the updater's own files are
// refused before anything is asked of the server; the update itself completes.
TEST_F(UpdaterTest, IndexEntriesLeadingOutOfTheFolderAreRefusedAndLogged) {
    serveIndex(
        "<t Path=\"\" Nome=\"../Interfaces/x.bpl\" Data=\"9\" IDGD=\"a\"/>"
        "<t Path=\"..\" Nome=\"x.bpl\" Data=\"9\" IDGD=\"b\"/>"
        "<t Path=\"/tmp\" Nome=\"x.eqp\" Data=\"9\" IDGD=\"c\"/>"
        "<t Path=\"\" Nome=\"templates.ini\" Data=\"9\" IDGD=\"d\"/>");
    for (const char* id : {"a", "b", "c", "d"})
        server.answer(target(id), Answer::Ok(templateBytes(6, "X")));
    const QByteArray iniBefore = readAll(equip(QStringLiteral("templates.ini")));
    auto updater = start();
    platform::waitServing([&] { return updater->Finished(); });

    EXPECT_EQ(server.requests(), QByteArrayList{target("indice")});
    int refused = 0;
    for (const QString& m : log())
        refused += m.startsWith(u"Erro: Entrada do índice recusada") ? 1 : 0;
    EXPECT_EQ(refused, 4);
    EXPECT_TRUE(QDir(f.path(QStringLiteral("Interfaces"))).isEmpty());
    EXPECT_EQ(equipFiles(), (QStringList{QStringLiteral("TemplatesLog.txt"), QStringLiteral("ca.pem"),
                                         QStringLiteral("templates.ini"), QStringLiteral("templates.xml")}));
    EXPECT_NE(readAll(equip(QStringLiteral("templates.ini"))), iniBefore);  // only Atualizou moved on
}

// A server that cannot prove who it is, or sends the updater to plain http, gets nothing
// written: the updater logs why and waits to retry.
struct RefusedServerCase {
    const char* name;
    const TestIdentity& identity;
    bool redirectToHttp;
    const char16_t* logged;
};

void PrintTo(const RefusedServerCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedServerTest : public UpdaterTest, public testing::WithParamInterface<RefusedServerCase> {
protected:
    RefusedServerTest() : UpdaterTest(GetParam().identity) {}
};

TEST_P(RefusedServerTest, NothingIsWrittenAndTheUpdaterEndsPromptlyWhenAsked) {
    serveIndex("<t Path=\"\" Nome=\"A.eqp\" Data=\"9\" IDGD=\"a\"/>");
    if (GetParam().redirectToHttp) {
        server.answer(target("indice"), Answer::Found("http://" + server.host().toLatin1() + target("a")));
    }
    const QStringList before = equipFiles();
    auto updater = start();
    awaitLog(QString::fromUtf16(GetParam().logged));
    EXPECT_LT(stop(*updater), kPromptly);
    QStringList after = before + QStringList{QStringLiteral("TemplatesLog.txt")};
    after.sort();
    EXPECT_EQ(equipFiles(), after);
    EXPECT_EQ(log().value(log().size() - 3), kStopped);
}

INSTANTIATE_TEST_SUITE_P(
    Security, RefusedServerTest,
    testing::Values(RefusedServerCase{"UntrustedCertificate", TestCertificates::get().untrusted, false,
                                      u"Erro: Conexão segura recusada"},
                    RefusedServerCase{"WrongHostName", TestCertificates::get().otherName, false,
                                      u"Erro: Conexão segura recusada"},
                    RefusedServerCase{"RedirectToHttp", TestCertificates::get().server, true,
                                      u"Erro: Redirecionamento para endereço não seguro recusado: http://"}),
    [](const testing::TestParamInfo<RefusedServerCase>& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, EndingDuringTheRetryWaitIsPrompt) {
    // No index on the server: 404, then the five-minute wait.
    auto updater = start();
    awaitLog(QStringLiteral("Erro de HTTP: 404 Not Found"));
    EXPECT_LT(stop(*updater), kPromptly);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(UpdaterTest, EndingDuringAStalledDownloadAbortsItAndLeavesNoFile) {
    server.answer(target("indice"), Answer::Stalled("<templates>"));
    auto updater = start();
    platform::waitServing([&] { return !server.requests().isEmpty(); });
    EXPECT_LT(stop(*updater), kPromptly);
    EXPECT_FALSE(QFile::exists(equip(QStringLiteral("templates.xml"))));
    EXPECT_TRUE(
        log().contains(QStringLiteral("Erro: Transferência interrompida pelo encerramento do programa")));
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
        const bool logged = std::any_of(messages.begin(), messages.end(), [](const QString& m) {
            return m.startsWith(u"Erro: Não foi possível gravar o arquivo '"_qs) &&
                   m.contains(u"Novo.eqp"_qs);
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

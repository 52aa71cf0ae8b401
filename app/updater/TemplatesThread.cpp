/*
 * Runs the template update on a thread of its own. Execute reads templates.ini, opens the log,
 * reads the settings, then calls UpdateFromIndex until it completes, is abandoned or is asked to
 * end, waiting retryWait_ after each Retry. Every download goes through Fetch, which builds the
 * server URL and logs failures; templates pass CheckTemplate before Save writes them whole. The
 * window is touched only by ShowPanel and ShowProgress, run on the GUI thread through
 * platform::synchronize after the updater stores the value they read. The terminated flag of
 * UpdaterThread is kept in terminated_ and polled between steps, by the downloader and during the
 * template check.
 */
#include "app/updater/TemplatesThread.h"

#include <pthread.h>

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QSslConfiguration>
#include <algorithm>
#include <optional>
#include <thread>

#include "app/updater/DownloadTarget.h"
#include "app/updater/TFileLog.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/TemplateFile.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/HandOver.h"
#include "platform/IniFile.h"

namespace {

// The section of every key this thread reads or writes in templates.ini.
const QString kSection = QStringLiteral("SYS");

// Pads to two digits with zeros, so 7 gives "07"; values of two or more digits pass unchanged.
QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0'));
}

// The server's host as the setting gives it, with no path, user or query of its own.
QUrl endpointOf(const QString& host) {
    const QUrl url(QStringLiteral("https://") + host + u'/', QUrl::StrictMode);
    if (host.isEmpty() || !url.isValid() || url.host().isEmpty() || url.path() != u"/" ||
        !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    return url;
}

}  // namespace

// Nothing runs until Start; thread_ is built last and only holds a body that calls Execute with
// the flag UpdaterThread owns.
TemplatesThread::TemplatesThread(QProgressBar* progressBarTemplates, DownloadLimits limits,
                                 std::chrono::milliseconds retryWait)
    : limits_(limits),
      retryWait_(retryWait),
      progressBarTemplates_(progressBarTemplates),
      thread_([this](const std::atomic<bool>& terminated) { Execute(terminated); }) {}

TemplatesThread::~TemplatesThread() = default;

void TemplatesThread::Start() {
    thread_.Start();
}

void TemplatesThread::Terminate() {
    thread_.Terminate();
}

void TemplatesThread::WaitFor() {
    thread_.WaitFor();
}

bool TemplatesThread::Finished() const {
    return thread_.Finished();
}

QString TemplatesThread::UrlEncode(const QString& text) {
    static const QString kKept =
        QStringLiteral("abcdefghijklmnopqrstuvwxyz.0123456789-_~ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QString out;
    // For example, "a b" gives "a%20b" and "x/y" gives "x%2Fy".
    for (const QChar c : text) {
        const auto b = static_cast<unsigned char>(c.unicode() & 0xFF);
        if (kKept.contains(QChar(b))) {
            out += QChar(b);
        } else {
            // The "%" before the argument marker stays literal; the byte is written in base 16,
            // padded to two digits, and toUpper turns "%2f" into "%2F".
            out += QStringLiteral("%%1").arg(b, 2, 16, QChar(u'0')).toUpper();
        }
    }
    return out;
}

bool TemplatesThread::IsNewer(const QString& data, const QString& atualizou) {
    // Both stamps have the "yyyy/mm/dd_hh:mm:ss" form of UpdateStamp, fixed-width with the most
    // significant field first, so text order is time order; an empty Atualizou is older than any
    // non-empty Data.
    return QString::compare(data, atualizou, Qt::CaseSensitive) > 0;
}

double TemplatesThread::Progress(int index, int count) {
    // Counts the entry just finished: with count 4, index 0 gives 25 and index 3 gives 100. Only
    // called inside the entry loop, so count is never zero here.
    return (100.0 * index + 100.0) / count;
}

int TemplatesThread::ProgressPosition(double percent) {
    // Truncates toward zero: 33.33 gives 33.
    return static_cast<int>(percent);
}

QString TemplatesThread::UpdateStamp(platform::TDateTime when) {
    const platform::DateFields d = platform::decodeDate(when);
    const platform::TimeFields t = platform::decodeTime(when);
    // The year is padded to four digits, the other fields through twoDigits.
    return QStringLiteral("%1/%2/%3_%4:%5:%6")
        .arg(d.year, 4, 10, QChar(u'0'))
        .arg(twoDigits(d.month), twoDigits(d.day), twoDigits(t.hour), twoDigits(t.minute),
             twoDigits(t.second));
}

void TemplatesThread::Execute(const std::atomic<bool>& terminated) {
    pthread_setname_np(pthread_self(), "TemplatesThread");
    // Kept for the whole run so Fetch, WaitBeforeRetry and CheckTemplate can poll it without
    // taking it as an argument.
    terminated_ = &terminated;
    folder_ = template_file::Folder();
    ini_ = std::make_unique<platform::IniFile>(folder_ + QStringLiteral("/templates.ini"));
    // Both keys are read once, before any attempt, so every retry compares against the same stamp
    // and downloads the same index id.
    const QString idArquivo = ini_->ReadString(kSection, QStringLiteral("IDArquivo"));
    const QString atualizou = ini_->ReadString(kSection, QStringLiteral("Atualizou"));
    try {
        log_ = std::make_unique<TFileLog>(folder_ + QStringLiteral("/TemplatesLog.txt"));
    } catch (const platform::Error&) {
        // TFileLog raises platform::Error when it can neither open nor create the file or another
        // writer holds it; the thread then ends without reading the settings.
        return;  // no template folder: nothing to update
    }
    if (ReadSettings()) {
        // Made here, so that its objects belong to this thread and go with it.
        downloader_ = std::make_unique<HttpsDownloader>(caCertificates_, limits_);
        bool completed = false;
        // A Terminated outcome leaves completed false, but it is returned only once the flag is
        // set, so the loop ends anyway.
        while (!terminated.load() && !completed) {
            const Outcome outcome = UpdateFromIndex(idArquivo, atualizou);
            if (outcome == Outcome::Retry) {
                WaitBeforeRetry();
                continue;
            }
            if (outcome == Outcome::Abandoned) break;
            completed = outcome == Outcome::Completed;
        }
    }
    // Destroyed here on the updater's own thread, the downloader first since it may still be
    // writing to the log.
    downloader_.reset();
    log_.reset();
    ini_.reset();
}

bool TemplatesThread::ReadSettings() {
    const QString host =
        ini_->ReadString(kSection, QStringLiteral("Host"), QString::fromLatin1(kDefaultHost));
    endpoint_ = endpointOf(host.trimmed());
    if (endpoint_.isEmpty()) {
        log_->Write(QStringLiteral("Erro: Servidor inválido em templates.ini: '%1'")
                        .arg(download_target::Printable(host)));
        return false;
    }
    const QString caFile = ini_->ReadString(kSection, QStringLiteral("CAFile"));
    if (!caFile.isEmpty()) {
        // A relative CAFile is taken from the template folder; the full path is also kept for the
        // reserved list of UpdateFromIndex.
        caFile_ = QDir(folder_).absoluteFilePath(caFile);
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile_);
        if (extra.isEmpty()) {
            log_->Write(QStringLiteral("Erro: Nenhum certificado lido de '%1'")
                            .arg(download_target::Printable(caFile)));
            return false;
        }
        // A list of our own replaces the system's, so theirs go in with it.
        caCertificates_ = QSslConfiguration::systemCaCertificates() + extra;
    }
    return true;
}

void TemplatesThread::WaitBeforeRetry() {
    const auto until = std::chrono::steady_clock::now() + retryWait_;
    // Polls every 20 ms, so Terminate ends the wait within about that long rather than after the
    // whole retryWait_.
    while (!terminated_->load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::vector<TemplatesThread::IndexEntry> TemplatesThread::IndexEntries(const QDomDocument& index) {
    std::vector<IndexEntry> entries;
    for (QDomElement e = index.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        IndexEntry entry;
        // Checked in this order, so an element lacking both Nome and IDGD reports Nome.
        for (const char* attribute : {"Path", "Nome", "Data", "IDGD"}) {
            if (!e.hasAttribute(QString::fromLatin1(attribute))) {
                entry.missing = attribute;
                break;
            }
        }
        // Read even when missing is set; an absent attribute reads as an empty string.
        entry.path = e.attribute(QStringLiteral("Path"));
        entry.nome = e.attribute(QStringLiteral("Nome"));
        entry.data = e.attribute(QStringLiteral("Data"));
        entry.idgd = e.attribute(QStringLiteral("IDGD"));
        entries.push_back(std::move(entry));
    }
    return entries;
}

TemplatesThread::Outcome TemplatesThread::UpdateFromIndex(const QString& idArquivo,
                                                          const QString& atualizou) {
    const QString indexPath = folder_ + QStringLiteral("/templates.xml");
    const std::optional<QByteArray> body = Fetch(idArquivo);
    if (!body) return Outcome::Retry;
    // Read before it is stored: a download that is no index leaves the last one in place.
    QDomDocument index;
    try {
        // A body that does not parse ends the run as Abandoned rather than Retry, since
        // downloading it again would most likely give the same document.
        index = template_file::Parse(indexPath, *body);
    } catch (const platform::Error& e) {
        log_->Write(QStringLiteral("Erro: ") + download_target::Printable(e.message()));
        return Outcome::Abandoned;
    }
    const std::vector<IndexEntry> entries = IndexEntries(index);
    // An entry short of an attribute still ends the update where it stands, but such a document is
    // not kept as the index.
    const bool whole =
        std::none_of(entries.begin(), entries.end(), [](const IndexEntry& e) { return e.missing; });
    // Only a failed store of a whole index is retried; an index with a short entry is neither
    // stored nor retried, and its earlier entries are still processed.
    if (whole && !Save(indexPath, *body)) return Outcome::Retry;
    SetPanelVisible(true);
    const int count = static_cast<int>(entries.size());
    for (int i = 0; i < count; ++i) {
        const IndexEntry& entry = entries[static_cast<size_t>(i)];
        // Entries before this one have already been downloaded, but Atualizou is not written, so
        // they count as not updated next time.
        if (entry.missing) {
            log_->Write(
                QStringLiteral("Erro: Entrada %1 do índice sem o atributo %2").arg(i + 1).arg(entry.missing));
            SetPanelVisible(false);
            return Outcome::Abandoned;
        }
        const QString& path = entry.path;
        const QString& nome = entry.nome;
        if (IsNewer(entry.data, atualizou)) {
            QString refusal;
            // The program's own files are passed to Resolve as reserved, with the CA file added
            // when one is set.
            QStringList reserved{folder_ + QStringLiteral("/templates.ini"),
                                 folder_ + QStringLiteral("/templates.xml"),
                                 folder_ + QStringLiteral("/TemplatesLog.txt")};
            if (!caFile_.isEmpty()) reserved << caFile_;
            const QString target = download_target::Resolve(folder_, path, nome, reserved, refusal);
            if (target.isEmpty()) {
                log_->Write(
                    QStringLiteral("Erro: Entrada do índice recusada (%1): Path '%2', Nome '%3'")
                        .arg(refusal, download_target::Printable(path), download_target::Printable(nome)));
            } else if (Download(entry.idgd, target)) {
                log_->Write(QStringLiteral("Atualizou ") + nome);
                // Progress moves only on a successful download, so the bar jumps over skipped,
                // refused or failed entries.
                SetProgress(Progress(i, count));
            }
        }
        // Checked after every entry, downloaded or not, so the loop ends at the next entry
        // boundary.
        if (terminated_->load()) return Outcome::Terminated;
    }
    SetPanelVisible(false);
    try {
        // The stamp is written after the loop even when some entries were refused or failed to
        // download; a failure here or in the reload is logged and the run still counts as
        // Completed.
        ini_->WriteString(kSection, QStringLiteral("Atualizou"), UpdateStamp(platform::now()));
        ReloadTemplates();
    } catch (const platform::Error& e) {
        log_->Write(QStringLiteral("Erro: ") + download_target::Printable(e.message()));
    }
    return Outcome::Completed;
}

std::optional<QByteArray> TemplatesThread::Fetch(const QString& fileId) {
    QUrl url = endpoint_;
    // The path "/uc" replaces the bare "/" of endpoint_, and the query carries the id encoded by
    // UrlEncode.
    url.setPath(QStringLiteral("/uc"));
    url.setQuery(QStringLiteral("export=download&id=") + UrlEncode(fileId));
    // Given the flag so a download in progress can end early when the updater is asked to end.
    DownloadResult got = downloader_->Get(url, *terminated_);
    switch (got.kind) {
        case DownloadResult::Kind::Ok:
            // Each failure kind is logged with its own text; all of them give nullopt, which
            // callers treat as a failed fetch.
            return std::move(got.body);
        case DownloadResult::Kind::Connection:
            log_->Write(QStringLiteral("Erro de Socket: Não foi possível se conectar ao servidor."));
            break;
        case DownloadResult::Kind::HttpStatus:
            log_->Write(QStringLiteral("Erro de HTTP: %1 %2")
                            .arg(got.status)
                            .arg(download_target::Printable(got.message)));
            break;
        case DownloadResult::Kind::Other:
            log_->Write(QStringLiteral("Erro: ") + download_target::Printable(got.message));
            break;
    }
    return std::nullopt;
}

bool TemplatesThread::Save(const QString& target, const QByteArray& contents) {
    try {
        platform::writeFileAtomically(target, contents);
    } catch (const platform::Error& e) {
        log_->Write(QStringLiteral("Erro: ") + download_target::Printable(e.message()));
        return false;
    }
    return true;
}

// Fetch, then CheckTemplate, then Save; the old file stays in place unless all three succeed.
bool TemplatesThread::Download(const QString& fileId, const QString& target) {
    const std::optional<QByteArray> body = Fetch(fileId);
    if (!body) return false;
    try {
        // A file host may answer with a page of its own, or a template may arrive cut short: only
        // a whole template replaces one.
        CheckTemplate(QFileInfo(target).fileName(), *body);
    } catch (const platform::Error& e) {
        log_->Write(QStringLiteral("Erro: ") + download_target::Printable(e.message()));
        return false;
    }
    return Save(target, *body);
}

void TemplatesThread::CheckTemplate(const QString& name, const QByteArray& contents) const {
    // Any platform::Error raised here reaches the catch in Download, which logs its message and
    // refuses the template.
    ListaTemplatesGlobal::ReadTemplate(name, contents);
    Equipamento equipment;
    // The callback lets a long load stop once the updater is asked to end; a false result is then
    // reported as an interruption, not as an invalid template.
    if (!equipment.LoadTemplate(name, contents, true, [this] { return terminated_->load(); })) {
        if (terminated_->load())
            throw platform::Error(
                QStringLiteral("Verificação do modelo '%1' interrompida pelo encerramento do programa")
                    .arg(name));
        throw platform::Error(QStringLiteral("Modelo '%1' inválido: %2").arg(name, equipment.GetLoadError()));
    }
}

void TemplatesThread::SetPanelVisible(bool visible) {
    panelVisible_ = visible;
    // The field is set before the hand-over, so ShowPanel reads the new value on the GUI thread
    // while this thread waits.
    platform::synchronize([this] { ShowPanel(); });
}

void TemplatesThread::SetProgress(double percent) {
    progress_ = percent;
    platform::synchronize([this] { ShowProgress(); });
}

void TemplatesThread::ShowPanel() {
    // The QPointer turns null if the bar has been destroyed, and the panel is then left alone.
    if (progressBarTemplates_ == nullptr) return;
    if (QWidget* panel = progressBarTemplates_->parentWidget()) panel->setVisible(panelVisible_);
}

void TemplatesThread::ShowProgress() {
    if (progressBarTemplates_ != nullptr) progressBarTemplates_->setValue(ProgressPosition(progress_));
}

void TemplatesThread::ReloadTemplates() {
    // Only the error's text comes back: the error itself stays on the GUI thread, which ends it.
    QString error;
    // Runs on the GUI thread, which owns the catalogue; the reference to error is written there
    // and read here only after synchronize returns.
    platform::synchronize([&error] {
        try {
            ListaTemplatesGlobal::Instance()->Reload();
        } catch (const platform::Error& e) {
            error = e.message();
        }
    });
    if (!error.isEmpty()) throw platform::Error(error);
}

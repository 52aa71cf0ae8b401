#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/updater/HttpsDownloader.h"
#include "app/updater/TemplatesUpdater.h"
#include "platform/TDateTime.h"

class QDomDocument;
class TFileLog;

namespace platform {
class IniFile;
}

// Brings the template folder up to date at start: downloads the index "templates.xml", then
// every file it lists as newer than the last completed update, records that update in
// "templates.ini", writes what it did to "TemplatesLog.txt" and has the catalogue rescanned.
// Everything happens in "Equipamentos" of the program folder. The window is reached only
// through hand-overs to the GUI thread.
//
// "templates.ini", section SYS: IDArquivo (the index's file id) and Atualizou (the last completed
// update) as the updater keeps them, and two settings of this program: Host, the file-hosting
// server as "name[:port]" (kDefaultHost when absent), and CAFile, a PEM file of certificate
// authorities trusted besides the system's (relative to "Equipamentos").
class TemplatesThread : public TemplatesUpdater {
public:
    static constexpr char kDefaultHost[] = "drive.google.com";
    static constexpr std::chrono::seconds kRetryWait{300};

    // Not started; the progress bar is borrowed and its parent is the panel that shows it.
    explicit TemplatesThread(QProgressBar* progressBarTemplates, DownloadLimits limits = {},
                             std::chrono::milliseconds retryWait = kRetryWait);
    ~TemplatesThread() override;
    TemplatesThread(const TemplatesThread&) = delete;
    TemplatesThread& operator=(const TemplatesThread&) = delete;

    void Start() override;
    void Terminate() override;
    void WaitFor() override;
    bool Finished() const override;

    // Each character's low eight bits: letters, digits and ". - _ ~" as they are, any other
    // byte as "%" and two upper-case hexadecimal digits.
    static QString UrlEncode(const QString& text);
    // Whether an index entry's Data is after the stamp of the last completed update: the texts
    // compared code unit by code unit.
    static bool IsNewer(const QString& data, const QString& atualizou);
    // The bar's percent once entry `index` of `count` is in.
    static double Progress(int index, int count);
    static int ProgressPosition(double percent);
    // The stamp written to Atualizou: local time as "yyyy/mm/dd_hh:mm:ss".
    static QString UpdateStamp(platform::TDateTime when);

    // One entry of the index: the attributes the update reads, and the first of them it lacks
    // (null when it has all four).
    struct IndexEntry {
        QString path;
        QString nome;
        QString data;
        QString idgd;
        const char* missing = nullptr;
    };
    // Every child element of the index's root, in order.
    static std::vector<IndexEntry> IndexEntries(const QDomDocument& index);

private:
    // Retry: the index could not be downloaded or stored; it is tried again after the wait.
    enum class Outcome { Completed, Terminated, Abandoned, Retry };

    void Execute(const std::atomic<bool>& terminated);
    // Downloads the index, which replaces "templates.xml" only when it reads as one, then the
    // files it lists.
    Outcome UpdateFromIndex(const QString& idArquivo, const QString& atualizou);
    // One file into memory; failures go to the log.
    std::optional<QByteArray> Fetch(const QString& fileId);
    // Replaces `target` as a whole; failures go to the log.
    bool Save(const QString& target, const QByteArray& contents);
    // One template into `target`, replacing the old file only when the catalogue takes it and it
    // loads as an equipment. Failures go to the log.
    bool Download(const QString& fileId, const QString& target);
    // Raises why a template is refused; ends at once when the updater is asked to end.
    void CheckTemplate(const QString& name, const QByteArray& contents) const;
    bool ReadSettings();
    void WaitBeforeRetry();
    void SetPanelVisible(bool visible);
    void SetProgress(double percent);
    void ShowPanel();
    void ShowProgress();
    static void ReloadTemplates();

    // Owned by the updater's thread while it runs.
    std::unique_ptr<platform::IniFile> ini_;
    std::unique_ptr<TFileLog> log_;
    QString folder_;
    QUrl endpoint_;
    QString caFile_;  // full path; empty without one
    QList<QSslCertificate> caCertificates_;
    DownloadLimits limits_;
    std::chrono::milliseconds retryWait_;
    std::unique_ptr<HttpsDownloader> downloader_;
    const std::atomic<bool>* terminated_ = nullptr;

    // Read on the GUI thread only.
    QPointer<QProgressBar> progressBarTemplates_;
    // Handed over: written by the updater, read on the GUI thread while the updater waits.
    double progress_ = 0;
    bool panelVisible_ = false;

    // Last, so the thread has ended before any member it uses goes.
    UpdaterThread thread_;
};

#include "model/ListaTemplatesGlobal.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QXmlStreamReader>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "model/TemplateAttributes.h"
#include "model/TemplateFile.h"
#include "platform/Errors.h"
#include "platform/ExceptionDisplay.h"
#include "platform/HandOver.h"

namespace {

std::mutex instanceMutex;
std::unique_ptr<ListaTemplatesGlobal> instance;

std::optional<QString> attributeOf(const QXmlStreamAttributes& attributes, const QString& name) {
    if (!attributes.hasAttribute(name)) return std::nullopt;
    return attributes.value(name).toString();
}

}  // namespace

ListaTemplatesGlobal::ListaTemplatesGlobal() = default;
ListaTemplatesGlobal::~ListaTemplatesGlobal() = default;

ListaTemplatesGlobal* ListaTemplatesGlobal::Instance() {
    std::lock_guard lock(instanceMutex);
    if (!instance) {
        instance.reset(new ListaTemplatesGlobal);
        instance->Load();
    }
    return instance.get();
}

void ListaTemplatesGlobal::DestroyInstance() {
    std::lock_guard lock(instanceMutex);
    instance.reset();
}

QStringList ListaTemplatesGlobal::TemplateFiles() {
    // Plain files only: hidden files, folders and anything that is not a regular file or a link
    // to one stay out. The pattern ignores letter case.
    QStringList names;
    for (QDirIterator it(template_file::Folder(), QDir::Files); it.hasNext();) {
        const QString name = it.nextFileInfo().fileName();
        if (name.endsWith(u".eqp", Qt::CaseInsensitive)) names << name;
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

ListaTemplatesGlobal::Template ListaTemplatesGlobal::ReadTemplate(const QString& fileName) {
    return FromRoot(fileName, template_file::ReadRootStart(template_file::PathOf(fileName)));
}

ListaTemplatesGlobal::Template ListaTemplatesGlobal::ReadTemplate(const QString& fileName,
                                                                  const QByteArray& contents) {
    QBuffer buffer;
    buffer.setData(contents);
    buffer.open(QIODevice::ReadOnly);
    return FromRoot(fileName, template_file::ReadRootStart(buffer, fileName));
}

ListaTemplatesGlobal::Template ListaTemplatesGlobal::FromRoot(const QString& fileName,
                                                              const QXmlStreamAttributes& root) {
    namespace ta = template_attributes;
    const QString where = QStringLiteral(" no arquivo '") + fileName + u'\'';
    Template t;
    t.fileName = fileName;
    t.id_equip =
        ta::ToUnsigned32(QStringLiteral("id_equip"), attributeOf(root, QStringLiteral("id_equip")), where);
    t.v_dados =
        ta::ToUnsigned32(QStringLiteral("v_dados"), attributeOf(root, QStringLiteral("v_dados")), where);
    t.nome_equip =
        ta::ToText(QStringLiteral("nome_equip"), attributeOf(root, QStringLiteral("nome_equip")), where);
    t.firmware = ta::ToText(QStringLiteral("firmware"), attributeOf(root, QStringLiteral("firmware")), where);
    return t;
}

void ListaTemplatesGlobal::Scan(const QStringList& files, bool replace) {
    // Files are read without the lock, so lookups meanwhile see the entries as they were. A file
    // that cannot be used is left out, and named once every other file is in.
    std::vector<Template> read;
    read.reserve(static_cast<std::size_t>(files.size()));
    QStringList errors;
    for (const QString& file : files) {
        try {
            read.push_back(ReadTemplate(file));
        } catch (const platform::Error& e) {
            errors << e.message();
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (replace) entries_.clear();
        entries_.insert(entries_.end(), std::make_move_iterator(read.begin()),
                        std::make_move_iterator(read.end()));
    }
    if (!errors.isEmpty()) throw platform::Error(errors.join(u'\n'));
}

void ListaTemplatesGlobal::Load() {
    Scan(TemplateFiles(), false);
}

void ListaTemplatesGlobal::Reload() {
    const QStringList files = TemplateFiles();
    // An empty folder (as after a failed update) keeps the templates known so far.
    if (files.isEmpty()) return;
    Scan(files, true);
}

std::optional<ListaTemplatesGlobal::Template> ListaTemplatesGlobal::Find(std::uint32_t idEquip,
                                                                         std::uint32_t vDados) const {
    std::vector<Template> found;
    {
        std::lock_guard lock(mutex_);
        for (const Template& t : entries_) {
            if (t.id_equip == idEquip && t.v_dados == vDados) found.push_back(t);
        }
    }
    if (found.empty()) return std::nullopt;
    // With nothing to pass over to, the caller finds out for itself, and says so in its words.
    if (found.size() == 1) return std::move(found.front());
    // Files are checked without the lock: a large one takes a while.
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!Readable(found[i].fileName)) continue;
        for (std::size_t j = 0; j < i; ++j)
            NamePassedOver(found[j].fileName);
        return std::move(found[i]);
    }
    return std::move(found.front());
}

bool ListaTemplatesGlobal::Readable(const QString& fileName) const {
    const QString path = template_file::PathOf(fileName);
    const std::optional<template_cache::Stamp> stamp = template_cache::StampOf(path);
    {
        std::lock_guard lock(mutex_);
        const auto known = verdicts_.find(fileName);
        if (stamp && known != verdicts_.end() && known->second.stamp == stamp)
            return known->second.problem.isEmpty();
    }
    QString problem;
    try {
        template_file::ReadRoot(path);
    } catch (const platform::Error& e) {
        problem = e.message();
    }
    std::lock_guard lock(mutex_);
    const auto [known, first] = verdicts_.try_emplace(fileName);
    Verdict& v = known->second;
    // The same version of the file (or the same file still missing) is named only once.
    if (first || v.stamp != stamp || v.problem != problem) v = Verdict{stamp, problem, false};
    return problem.isEmpty();
}

void ListaTemplatesGlobal::NamePassedOver(const QString& fileName) const {
    QString problem;
    {
        std::lock_guard lock(mutex_);
        const auto known = verdicts_.find(fileName);
        if (known == verdicts_.end() || known->second.named) return;
        known->second.named = true;
        problem = known->second.problem;
    }
    // Shown as a scan's error reaches the user: through the exception display, on the GUI thread.
    const auto show = [problem] {
        platform::showException(std::make_exception_ptr(platform::Error(problem)));
    };
    if (platform::isGuiThread() || !QCoreApplication::instance())
        show();
    else
        platform::queue(nullptr, show);
}

ListaTemplatesGlobal::Template ListaTemplatesGlobal::Get(std::uint32_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= entries_.size()) throw std::out_of_range("invalid vector<T> subscript");
    return entries_[index];
}

std::uint32_t ListaTemplatesGlobal::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint32_t>(entries_.size());
}

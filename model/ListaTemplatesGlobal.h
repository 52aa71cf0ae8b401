#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "model/TemplateCache.h"

class QXmlStreamAttributes;

// The one catalogue of installed equipment templates: for every "*.eqp" file directly in the
// template folder, the identity in its root element. The GUI thread reloads it after a template
// update while the operations thread looks templates up, so every operation takes the lock and
// lookups give copies.
class ListaTemplatesGlobal {
public:
    struct Template {
        QString fileName;  // name and extension, no folder
        std::uint32_t id_equip = 0;
        std::uint32_t v_dados = 0;
        QString nome_equip;
        QString firmware;  // as written in the file
    };

    // The first call builds the catalogue and scans the folder. A scan error reaches the caller,
    // and the catalogue stays with the entries of every other file; later calls return it
    // without scanning.
    static ListaTemplatesGlobal* Instance();
    // Ends the catalogue; the next Instance() builds a new one.
    static void DestroyInstance();

    ~ListaTemplatesGlobal();
    ListaTemplatesGlobal(const ListaTemplatesGlobal&) = delete;
    ListaTemplatesGlobal& operator=(const ListaTemplatesGlobal&) = delete;

    // Scans the folder and appends what it finds.
    void Load();
    // Scans the folder and replaces the entries, unless the folder holds no template at all. Files
    // that cannot be read, whose start is no readable template (template_file::ReadRootStart) or
    // that lack a root attribute are left out; once the others are in, platform::Error names them,
    // one a line. Only each file's root start tag is read.
    void Reload();

    // The first entry in scan order with both numbers equal. A scan reads only each file's root
    // start tag, so a file cut or malformed further on is listed: of two or more entries of the
    // same numbers, the first whose file is a readable template (template_file::ReadRoot) is
    // given, and each file passed over is named once through the exception display, as a scan
    // names a file it could not use (at once on the GUI thread, else queued to it). When none is
    // readable, or there is only one, the first is given and its caller finds out on loading it.
    // A file is checked again once it changed.
    std::optional<Template> Find(std::uint32_t idEquip, std::uint32_t vDados) const;
    // An index not below Count() raises std::out_of_range.
    Template Get(std::uint32_t index) const;
    std::uint32_t Count() const;

    // The template files directly in the template folder, in the scan's order: by name, letter
    // case ignored, so that the first of two equal templates is the same on every machine.
    static QStringList TemplateFiles();
    // The identity of one template file; raises platform::Error when it cannot be used.
    static Template ReadTemplate(const QString& fileName);
    // The same for contents not yet saved as that file.
    static Template ReadTemplate(const QString& fileName, const QByteArray& contents);

private:
    ListaTemplatesGlobal();
    static Template FromRoot(const QString& fileName, const QXmlStreamAttributes& root);
    void Scan(const QStringList& files, bool replace);
    bool Readable(const QString& fileName) const;
    void NamePassedOver(const QString& fileName) const;

    // What was found of a version of a file; kept across scans, so an unchanged file is named
    // only once.
    struct Verdict {
        std::optional<template_cache::Stamp> stamp;
        QString problem;  // empty: a readable template
        bool named = false;
    };

    mutable std::mutex mutex_;
    std::vector<Template> entries_;
    mutable std::map<QString, Verdict> verdicts_;  // by file name
};

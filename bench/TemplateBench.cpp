#include <benchmark/benchmark.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamAttributes>
#include <memory>

#include "bench/LargeTemplate.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/TemplateCache.h"
#include "model/TemplateFile.h"
#include "platform/ProgramFolder.h"

// Loading an equipment from a large template beside the time of parsing the same XML alone, and
// scanning a large template folder beside reading the first page of each file alone: the floors
// that reading the files gives this design.
namespace {

using bench_support::makeTemplate;

// A temporary program folder holding `files` templates of `variables` variables each.
class Folder {
public:
    Folder(int files, int variables) {
        QDir(dir_.path()).mkpath(QStringLiteral("Equipamentos"));
        platform::setProgramFolder(dir_.path());
        for (int i = 0; i < files; ++i) {
            const QString name = QStringLiteral("modelo%1.eqp").arg(i, 4, 10, QChar(u'0'));
            names_ << name;
            QFile f(template_file::PathOf(name));
            f.open(QIODevice::WriteOnly);
            f.write(makeTemplate(variables, static_cast<std::uint32_t>(i)));
        }
    }
    ~Folder() { platform::setProgramFolder(QString()); }
    const QStringList& Names() const { return names_; }

private:
    QTemporaryDir dir_;
    QStringList names_;
};

void BM_LoadTemplate(benchmark::State& state) {
    Folder folder(1, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A first load: the file read and its template built.
        template_cache::Clear();
        Equipamento e(folder.Names()[0]);
        if (!e.IsTemplateLoaded()) state.SkipWithError(e.GetLoadError().toStdString().c_str());
        benchmark::DoNotOptimize(e.GetBlock());
    }
}
BENCHMARK(BM_LoadTemplate)->Arg(2000)->Unit(benchmark::kMillisecond);

// The floor of the load: reading the file, checking it on the stream and building its DOM.
void BM_ParseTemplateAlone(benchmark::State& state) {
    Folder folder(1, static_cast<int>(state.range(0)));
    const QString path = template_file::PathOf(folder.Names()[0]);
    for (auto _ : state) {
        QDomDocument doc = template_file::Parse(path);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_ParseTemplateAlone)->Arg(2000)->Unit(benchmark::kMillisecond);

// The check of the whole file alone (what a download must pass first): its share of the floor above.
void BM_CheckTemplateAlone(benchmark::State& state) {
    Folder folder(1, static_cast<int>(state.range(0)));
    const QString path = template_file::PathOf(folder.Names()[0]);
    for (auto _ : state)
        benchmark::DoNotOptimize(template_file::ReadRoot(path).size());
}
BENCHMARK(BM_CheckTemplateAlone)->Arg(2000)->Unit(benchmark::kMillisecond);

// 2,000 files of 100 variables each.
void BM_CatalogueScan(benchmark::State& state) {
    Folder folder(static_cast<int>(state.range(0)), 100);
    ListaTemplatesGlobal* c = ListaTemplatesGlobal::Instance();
    for (auto _ : state) {
        c->Reload();
        if (c->Count() != static_cast<std::uint32_t>(state.range(0))) state.SkipWithError("wrong count");
    }
    ListaTemplatesGlobal::DestroyInstance();
}
BENCHMARK(BM_CatalogueScan)->Arg(2000)->Unit(benchmark::kMillisecond);

// The floor of the scan: the first 4 KiB of every file read, and nothing else.
void BM_ReadFirstPagesAlone(benchmark::State& state) {
    Folder folder(static_cast<int>(state.range(0)), 100);
    for (auto _ : state) {
        for (const QString& name : folder.Names()) {
            QFile f(template_file::PathOf(name));
            f.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            benchmark::DoNotOptimize(f.read(4096));
        }
    }
}
BENCHMARK(BM_ReadFirstPagesAlone)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// What stands before a template's root: 0, the floor, puts the same characters in a value of the
// root instead.
enum Construct { kValue, kComment, kInstruction, kSection };

const char* constructName(std::int64_t kind) {
    static const char* const kNames[] = {"value (floor)", "comment", "instruction", "CDATA section"};
    return kNames[kind];
}

// The characters, and what surrounds them, with the file within the largest template read.
QByteArray withConstruct(std::int64_t kind, const QByteArray& root, const QByteArray& rest) {
    const QByteArray fill(template_file::kMaxSize - 4096, 'x');
    switch (kind) {
        case kComment:
            return "<!--" + fill + "-->" + root + rest;
        case kInstruction:
            return "<?pad " + fill + "?>" + root + rest;
        case kSection:
            return "<![CDATA[" + fill + "]]>" + root + rest;
        default:
            return QByteArray(root).replace("<equipamento ", "<equipamento pad=\"" + fill + "\" ") + rest;
    }
}

// The catalogue built over a folder of one template preceded by 16 MiB less 4 KiB of a comment,
// an instruction or a CDATA section (which no template may hold there: refused), beside the same
// characters as a value of the root. Only the root's start tag is read, so all four read the
// same characters.
void BM_CatalogueLongConstruct(benchmark::State& state) {
    const std::int64_t kind = state.range(0);
    state.SetLabel(constructName(kind));
    Folder folder(0, 0);
    QFile f(template_file::PathOf(QStringLiteral("longo.eqp")));
    f.open(QIODevice::WriteOnly);
    f.write(withConstruct(
        kind, R"(<equipamento nome_equip="Longo" id_equip="1" firmware="1" v_dados="1" tam_bloco="4">)",
        "</equipamento>"));
    f.close();
    ListaTemplatesGlobal::DestroyInstance();
    bool refused = false;
    try {
        ListaTemplatesGlobal::Instance();
    } catch (const std::exception&) {
        refused = true;
    }
    if (refused != (kind == kSection)) state.SkipWithError("unexpected verdict");
    for (auto _ : state) {
        try {
            ListaTemplatesGlobal::Instance()->Reload();
        } catch (const std::exception&) {
        }
        benchmark::DoNotOptimize(ListaTemplatesGlobal::Instance()->Count());
    }
    ListaTemplatesGlobal::DestroyInstance();
}
BENCHMARK(BM_CatalogueLongConstruct)->DenseRange(kValue, kSection)->Unit(benchmark::kMillisecond);

}  // namespace

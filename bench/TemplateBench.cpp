#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <chrono>
#include <cstring>
#include <memory>

#include "bench/LargeTemplate.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/TemplateCache.h"
#include "model/TemplateFile.h"
#include "platform/ProgramFolder.h"

// Loading an equipment from a large template beside a bare reader's pass over the same file, the
// memory the largest template costs beside the equipment it builds, long constructs beside an
// attribute value of the same length, and scanning a large template folder beside reading the
// first page of each file alone: the floors that reading the files gives this design.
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

// The floor of the load: reading the file and a bare reader's pass over it.
void BM_StreamTemplateAlone(benchmark::State& state) {
    Folder folder(1, static_cast<int>(state.range(0)));
    const QString path = template_file::PathOf(folder.Names()[0]);
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QXmlStreamReader reader(&f);
        std::int64_t tokens = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
}
BENCHMARK(BM_StreamTemplateAlone)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_TemplatePassAlone(benchmark::State& state) {
    Folder folder(1, static_cast<int>(state.range(0)));
    const QString path = template_file::PathOf(folder.Names()[0]);
    for (auto _ : state) {
        std::int64_t tokens = 0;
        template_file::Stream(path, [&](const QXmlStreamReader&) { ++tokens; });
        benchmark::DoNotOptimize(tokens);
    }
}
BENCHMARK(BM_TemplatePassAlone)->Arg(2000)->Unit(benchmark::kMillisecond);

std::int64_t statusKiB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ')[0].toLongLong();
    }
    return 0;
}

// Loading the largest template from its file (the later equipment of its kind share what it
// built): the most memory the load holds at once, beside what the loaded equipment holds. Both
// from the resident size, the peak's mark reset before each load.
void BM_LoadMaximalTemplate(benchmark::State& state) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Equipamentos"));
    platform::setProgramFolder(dir.path());
    {
        QFile f(template_file::PathOf(QStringLiteral("max.eqp")));
        f.open(QIODevice::WriteOnly);
        f.write(bench_support::makeMaximalTemplate(1));
    }
    double peak = 0;
    double held = 0;
    for (auto _ : state) {
        template_cache::Clear();
        malloc_trim(0);
        const std::int64_t before = statusKiB("VmRSS:");
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) state.SkipWithError("no clear_refs");
        clear.close();
        {
            Equipamento e(QStringLiteral("max.eqp"));
            if (!e.IsTemplateLoaded()) state.SkipWithError(e.GetLoadError().toStdString().c_str());
            held += static_cast<double>(statusKiB("VmRSS:") - before);
            peak += static_cast<double>(statusKiB("VmHWM:") - before);
        }
    }
    template_cache::Clear();
    platform::setProgramFolder(QString());
    const auto n = static_cast<double>(state.iterations());
    state.counters["peak_MiB"] = peak / n / 1024;
    state.counters["equipment_MiB"] = held / n / 1024;
    state.counters["peak_per_equipment"] = peak / held;
}
BENCHMARK(BM_LoadMaximalTemplate)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 16 MiB comment, processing instruction or CDATA section in a template beside the same bytes as
// an attribute value, loaded in turn in every iteration: each kind's time over the value's.
void BM_LongConstructs(benchmark::State& state) {
    const QByteArray filler(16 * 1024 * 1024 - 4096, 'z');
    const QByteArray rest =
        "<equipamento nome_equip=\"M\" id_equip=\"1\" firmware=\"1\" v_dados=\"1\" tam_bloco=\"4\">";
    const QByteArray kinds[] = {
        rest + "<outro a=\"" + filler + "\"/></equipamento>",
        "<!--" + filler + "-->" + rest + "</equipamento>",
        "<?editor " + filler + "?>" + rest + "</equipamento>",
        rest + "<outro><![CDATA[" + filler + "]]></outro></equipamento>",
    };
    double seconds[4] = {};
    for (auto _ : state) {
        for (int k = 0; k < 4; ++k) {
            const auto begin = std::chrono::steady_clock::now();
            Equipamento e;
            if (!e.LoadTemplate(QStringLiteral("longo.eqp"), kinds[k], false))
                state.SkipWithError(e.GetLoadError().toStdString().c_str());
            seconds[k] += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        }
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["attribute_ms"] = seconds[0] / n * 1000;
    state.counters["comment_x"] = seconds[1] / seconds[0];
    state.counters["pi_x"] = seconds[2] / seconds[0];
    state.counters["cdata_x"] = seconds[3] / seconds[0];
}
BENCHMARK(BM_LongConstructs)->Unit(benchmark::kMillisecond)->Iterations(3);

// The check of the whole file alone (what a download must pass first).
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

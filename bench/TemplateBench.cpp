#include <benchmark/benchmark.h>

#include <malloc.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "bench/LargeTemplate.h"
#include "bench/LongFill.h"
#include "bench/MemoryMark.h"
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

// Loading the largest template from its file (the later equipment of its kind share what it
// built): the most memory the load holds at once, beside what the loaded equipment holds. Both
// from the resident size, the peak's mark reset before each load.
void BM_LoadMaximalTemplate(benchmark::State& state) {
    // Fixed thresholds: large blocks come from and go back to the system at once, and freed memory
    // above 1 MiB is returned, whatever ran before.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Equipamentos"));
    platform::setProgramFolder(dir.path());
    {
        QFile f(template_file::PathOf(QStringLiteral("max.eqp")));
        f.open(QIODevice::WriteOnly);
        f.write(bench_support::makeMaximalTemplate(1));
    }
    double peakMiB = 0;
    double heldMiB = 0;
    for (auto _ : state) {
        template_cache::Clear();
        malloc_trim(0);
        const std::int64_t before = bench_support::residentKiB("VmRSS:");
        if (!bench_support::resetPeak()) state.SkipWithError("the peak cannot be reset");
        {
            Equipamento e(QStringLiteral("max.eqp"));
            if (!e.IsTemplateLoaded()) state.SkipWithError(e.GetLoadError().toStdString().c_str());
            const std::int64_t peak = bench_support::residentKiB("VmHWM:");
            malloc_trim(0);
            peakMiB = static_cast<double>(peak - before) / 1024;
            heldMiB = static_cast<double>(bench_support::residentKiB("VmRSS:") - before) / 1024;
        }
    }
    template_cache::Clear();
    platform::setProgramFolder(QString());
    state.counters["peak_MiB"] = peakMiB;
    state.counters["equipment_MiB"] = heldMiB;
    state.counters["ratio"] = heldMiB > 0 ? peakMiB / heldMiB : 0;
}
BENCHMARK(BM_LoadMaximalTemplate)->Unit(benchmark::kMillisecond)->Iterations(3);

// The updater's check of the largest template, whole, and stopped halfway through as a close
// stops it, in turn in every iteration: how long the stopped check goes on after the stop.
void BM_StopTheCheckOfTheLargestTemplate(benchmark::State& state) {
    const QByteArray largest = bench_support::makeMaximalTemplate(1);
    using Clock = std::chrono::steady_clock;
    double checkSeconds = 0;
    double afterStopSeconds = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        {
            Equipamento e;
            if (!e.LoadTemplate(QStringLiteral("max.eqp"), largest, true))
                state.SkipWithError(e.GetLoadError().toStdString().c_str());
        }
        const auto whole = Clock::now() - begin;
        checkSeconds += std::chrono::duration<double>(whole).count();
        std::atomic<bool> stop = false;
        std::thread check([&] {
            Equipamento e;
            e.LoadTemplate(QStringLiteral("max.eqp"), largest, true, [&] { return stop.load(); });
        });
        std::this_thread::sleep_for(whole / 2);
        const auto stopped = Clock::now();
        stop = true;
        check.join();
        afterStopSeconds += std::chrono::duration<double>(Clock::now() - stopped).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["check_ms"] = checkSeconds / n * 1000;
    state.counters["after_stop_ms"] = afterStopSeconds / n * 1000;
}
BENCHMARK(BM_StopTheCheckOfTheLargestTemplate)->Unit(benchmark::kMillisecond)->Iterations(3);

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

namespace {

// What stands before a template's root: 0, the floor, puts the same characters in a value of the
// root instead.
enum Construct { kValue, kComment, kInstruction, kSection };

const char* constructName(std::int64_t kind) {
    static const char* const kNames[] = {"value (floor)", "comment", "instruction", "CDATA section"};
    return kNames[kind];
}

// The characters, and what surrounds them, with the file within the largest template read.
QByteArray withConstruct(std::int64_t kind, std::int64_t shape, const QByteArray& root,
                         const QByteArray& rest) {
    const QByteArray fill = longFill(shape, template_file::kMaxSize - 4096);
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
    state.SetLabel(std::string(constructName(kind)) + ", " + longFillName(state.range(1)));
    Folder folder(0, 0);
    QFile f(template_file::PathOf(QStringLiteral("longo.eqp")));
    f.open(QIODevice::WriteOnly);
    f.write(withConstruct(
        kind, state.range(1),
        R"(<equipamento nome_equip="Longo" id_equip="1" firmware="1" v_dados="1" tam_bloco="4">)",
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
BENCHMARK(BM_CatalogueLongConstruct)
    ->ArgsProduct({{kValue, kComment, kInstruction, kSection},
                   benchmark::CreateDenseRange(0, kLongFillShapes - 1, 1)})
    ->Unit(benchmark::kMillisecond);

}  // namespace

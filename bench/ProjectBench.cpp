#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <map>
#include <memory>
#include <vector>

#include "app/tree/ProjectFile.h"
#include "app/tree/Rede.h"
#include "bench/LargeTemplate.h"
#include "bench/LongFill.h"
#include "bench/MemoryMark.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/TemplateCache.h"
#include "model/TemplateFile.h"
#include "platform/AtomicFile.h"
#include "platform/HexText.h"
#include "platform/ProgramFolder.h"
#include "plugins/contract/PluginPackage.h"

// Opening and saving projects from and to a file, beside their floors measured in the same run.
// Two sites: 1,000 controllers of 4 KiB over two templates of 2,000 variables, and 10,000 of
// 128 octets over two templates of 40.
//
// The open the user waits for is the first of a session (BM_FirstOpen): the template catalogue not
// yet built and no template read. Its floor is one bare pass of Qt's stream reader over the same
// file decoding the same block texts into plain buffers. A later open (BM_OpenAgain) finds the
// templates read.
//
// The save is timed whole (BM_Save), and in its two parts, each beside a floor: serialising
// (BM_SaveSerialise) beside Qt's stream writer making the same document in memory, and the flush
// to disk, which is the bytes floor (BM_SaveFlush: the same bytes written with the atomic file
// writer, its fsync included), so that the disk's share does not hide the serialising's.
//
// The memory benchmark sets glibc's allocator to fixed thresholds (below), so freed memory goes
// back to the system at once and the figures do not depend on what ran before.
namespace {

const QString kDll = QStringLiteral("Sarpen.bpl");

struct SiteShape {
    int equipment;
    std::uint32_t block;
    int variables;
};

// A program folder with the two templates and the Sarpen plug-in, and the project in a file.
class Site {
public:
    explicit Site(const SiteShape& shape) : shape_(shape) {
        QDir(folder_.path()).mkpath(QStringLiteral("Equipamentos"));
        platform::setProgramFolder(folder_.path());
        for (std::uint32_t id : {1u, 2u}) {
            platform::writeFileAtomically(template_file::PathOf(QStringLiteral("modelo%1.eqp").arg(id)),
                                          bench_support::makeTemplate(shape.variables, id, shape.block));
        }
        ListaTemplatesGlobal::DestroyInstance();
        ListaTemplatesGlobal::Instance();
        package = std::make_unique<PluginPackage>(QStringLiteral(RURI_PLUGIN_DIR "/Sarpen.bpl"));

        // Ten networks, the two templates alternating.
        std::vector<std::uint8_t> data(shape.block);
        for (int n = 0; n < 10; ++n) {
            auto rede = std::make_unique<Rede>();
            rede->nome = QStringLiteral("Rede %1").arg(n);
            rede->desc = package->GetInterfaceDescription();
            rede->dll = kDll;
            rede->iface = package->CreateInterface();
            rede->configs = package->GetDefaultConfigs();
            for (int k = 0; k < shape.equipment / 10; ++k) {
                const int i = n * (shape.equipment / 10) + k;
                auto e = std::make_unique<Equipamento>();
                if (!e->LoadTemplate(QStringLiteral("modelo%1.eqp").arg(1 + i % 2), false))
                    throw std::runtime_error(e->GetLoadError().toStdString());
                for (std::uint32_t b = 0; b < shape.block; ++b)
                    data[b] = static_cast<std::uint8_t>(b * 7 + static_cast<std::uint32_t>(i));
                e->CopyDataFromBuffer(data);
                e->SetAddress(k + 1);
                e->addressText = QString::number(k + 1);
                e->location = QStringLiteral("Pavimento %1, sala %2").arg(n).arg(k);
                rede->equips->Add(std::move(e));
            }
            redes.push_back(std::move(rede));
        }
        bytes = project_file::ToXml(redes);
        path = folder_.filePath(QStringLiteral("obra.pjc"));
        platform::writeFileAtomically(path, bytes);
        savePath = folder_.filePath(QStringLiteral("salvo.pjc"));
    }
    ~Site() {
        redes.clear();
        ListaTemplatesGlobal::DestroyInstance();
        template_cache::Clear();
        platform::setProgramFolder(QString());
    }

    project_file::InterfaceMaker maker() const {
        return [this](const QString& dll) {
            return dll == kDll ? package->CreateInterface() : BrInterfacePtr();
        };
    }

    const SiteShape& Shape() const { return shape_; }

    std::unique_ptr<PluginPackage> package;
    project_file::Redes redes;
    QByteArray bytes;
    QString path;
    QString savePath;

private:
    SiteShape shape_;
    QTemporaryDir folder_;
};

// One site at a time: the program folder is the process's.
Site& site(int index) {
    static const SiteShape shapes[] = {{1000, 4096, 2000}, {10000, 128, 40}};
    static std::unique_ptr<Site> current;
    static int currentIndex = -1;
    if (currentIndex != index) {
        current.reset();
        current = std::make_unique<Site>(shapes[index]);
        currentIndex = index;
    }
    return *current;
}

void describe(benchmark::State& state, const Site& s, const QString& more = {}) {
    state.SetLabel(QStringLiteral("%1 x %2 B, %3 MB%4")
                       .arg(s.Shape().equipment)
                       .arg(s.Shape().block)
                       .arg(double(s.bytes.size()) / 1e6, 0, 'f', 1)
                       .arg(more)
                       .toStdString());
}

project_file::ReadResult open(benchmark::State& state, const Site& s) {
    auto result = project_file::Read(s.path, s.maker());
    if (result.status != project_file::ReadStatus::Ok)
        state.SkipWithError(result.message.toStdString().c_str());
    return result;
}

// The first open of a session: the catalogue is built and every template read by it. What it
// built is released untimed.
void BM_FirstOpen(benchmark::State& state) {
    Site& s = site(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ListaTemplatesGlobal::DestroyInstance();
        template_cache::Clear();
        state.ResumeTiming();
        auto result = open(state, s);
        benchmark::DoNotOptimize(result.redes.data());
        state.PauseTiming();
        result.redes.clear();
        state.ResumeTiming();
    }
    describe(state, s);
}
BENCHMARK(BM_FirstOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A later open of the session: the templates were read by an earlier one. The difference to the
// first open is what building the catalogue and reading the two templates cost.
void BM_OpenAgain(benchmark::State& state) {
    Site& s = site(static_cast<int>(state.range(0)));
    ListaTemplatesGlobal::Instance();
    open(state, s);
    for (auto _ : state) {
        const auto result = project_file::Read(s.path, s.maker());
        benchmark::DoNotOptimize(result.redes.data());
    }
    describe(state, s);
}
BENCHMARK(BM_OpenAgain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of the open: Qt's reader alone over the file, each block text decoded into a buffer of
// the block's size, the settings texts too.
void BM_OpenFloor(benchmark::State& state) {
    Site& s = site(static_cast<int>(state.range(0)));
    const std::size_t block = s.Shape().block;
    for (auto _ : state) {
        QFile file(s.path);
        if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("not opened");
        QXmlStreamReader reader(&file);
        std::vector<std::vector<std::uint8_t>> buffers;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement) continue;
            const QStringView configs = reader.attributes().value(QStringLiteral("configs"));
            if (configs.isNull()) continue;
            auto& buffer = buffers.emplace_back(reader.name() == u"equip" ? block : configs.size() / 2);
            platform::fromHexText(configs, buffer);
        }
        if (reader.hasError() || buffers.size() != static_cast<std::size_t>(s.Shape().equipment) + 10)
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(buffers.data());
    }
    describe(state, s);
}
BENCHMARK(BM_OpenFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The save as the user waits for it: measured against what a reader takes, serialised, written,
// flushed and renamed into place.
void BM_Save(benchmark::State& state) {
    Site& s = site(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!project_file::Write(s.savePath, s.redes)) state.SkipWithError("not written");
    }
    describe(state, s);
}
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The save's serialising alone, its measuring included, into memory.
void BM_SaveSerialise(benchmark::State& state) {
    Site& s = site(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(project_file::Measure(s.redes).bytes);
        const QByteArray bytes = project_file::ToXml(s.redes);
        if (bytes.size() != s.bytes.size()) state.SkipWithError("not the same document");
        benchmark::DoNotOptimize(bytes.data());
    }
    describe(state, s);
}
BENCHMARK(BM_SaveSerialise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of the serialising: Qt's stream writer making the same elements and attributes in
// memory, the blocks and settings as hexadecimal text.
void BM_SaveSerialiseQtFloor(benchmark::State& state) {
    Site& s = site(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QByteArray bytes;
        QXmlStreamWriter xml(&bytes);
        xml.writeStartDocument(QStringLiteral("1.0"));
        xml.writeStartElement(QStringLiteral("projeto"));
        xml.writeStartElement(QStringLiteral("redes"));
        for (const auto& rede : s.redes) {
            xml.writeStartElement(QStringLiteral("rede"));
            xml.writeAttribute(QStringLiteral("desc"), rede->desc);
            xml.writeAttribute(QStringLiteral("nome"), rede->nome);
            xml.writeAttribute(QStringLiteral("dll"), rede->dll);
            xml.writeAttribute(QStringLiteral("configs"), platform::toHexText(rede->configs->Bytes()));
            if (rede->equips->Count() > 0) xml.writeStartElement(QStringLiteral("equips"));
            for (std::uint32_t i = 0; i < rede->equips->Count(); ++i) {
                const Equipamento& e = *rede->equips->Get(i);
                xml.writeStartElement(QStringLiteral("equip"));
                xml.writeAttribute(QStringLiteral("nome"), e.name);
                xml.writeAttribute(QStringLiteral("end_string"), e.addressText);
                xml.writeAttribute(QStringLiteral("end"), QString::number(e.GetAddress()));
                xml.writeAttribute(QStringLiteral("local"), e.location);
                xml.writeAttribute(QStringLiteral("id"), QString::number(e.equipId));
                xml.writeAttribute(QStringLiteral("v_dados"), QString::number(e.dataVersion));
                xml.writeAttribute(QStringLiteral("tam_bloco"), QString::number(e.GetBlockSize()));
                xml.writeAttribute(QStringLiteral("configs"), platform::toHexText(e.GetBlock()->Bytes()));
                xml.writeEndElement();
            }
            if (rede->equips->Count() > 0) xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeEndDocument();
        if (xml.hasError() || bytes.size() < s.bytes.size()) state.SkipWithError("not written");
        benchmark::DoNotOptimize(bytes.data());
    }
    describe(state, s);
}
BENCHMARK(BM_SaveSerialiseQtFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The flush to disk, and the bytes floor of the whole save: the same bytes written with the atomic
// file writer.
void BM_SaveFlush(benchmark::State& state) {
    Site& s = site(static_cast<int>(state.range(0)));
    for (auto _ : state)
        platform::writeFileAtomically(s.savePath, s.bytes);
    describe(state, s);
}
BENCHMARK(BM_SaveFlush)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

using bench_support::resetPeak;
using bench_support::residentKiB;

// The open's peak memory beside the memory of what it built, both above the memory before it.
void BM_OpenMemory(benchmark::State& state) {
    // Fixed thresholds: large blocks come from and go back to the system at once, and freed memory
    // above 1 MiB is returned, whatever ran before.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    Site& s = site(static_cast<int>(state.range(0)));
    double peakMiB = 0;
    double modelMiB = 0;
    for (auto _ : state) {
        template_cache::Clear();
        malloc_trim(0);
        const std::int64_t before = residentKiB("VmRSS:");
        resetPeak();
        auto result = project_file::Read(s.path, s.maker());
        const std::int64_t peak = residentKiB("VmHWM:");
        malloc_trim(0);
        const std::int64_t after = residentKiB("VmRSS:");
        if (result.status != project_file::ReadStatus::Ok) state.SkipWithError("not read");
        peakMiB = double(peak - before) / 1024;
        modelMiB = double(after - before) / 1024;
    }
    state.counters["open_peak_MiB"] = peakMiB;
    state.counters["model_MiB"] = modelMiB;
    state.counters["ratio"] = modelMiB > 0 ? peakMiB / modelMiB : 0;
    describe(state, s, QStringLiteral("; glibc M_MMAP_THRESHOLD 128 KiB, M_TRIM_THRESHOLD 1 MiB"));
}
BENCHMARK(BM_OpenMemory)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// A project whose root holds 16 MiB of a comment, an instruction or a CDATA section, opened from
// its file, beside the same characters as a value of an element of no use to the project (0, the
// floor). The reader is given the file a piece at a time.
void BM_OpenLongConstruct(benchmark::State& state) {
    static const char* const kNames[] = {"value (floor)", "comment", "instruction", "CDATA section"};
    const std::int64_t kind = state.range(0);
    state.SetLabel(std::string(kNames[kind]) + ", " + longFillName(state.range(1)));
    const QByteArray fill = longFill(state.range(1), 16 * 1024 * 1024);
    const QByteArray constructs[] = {"<outro a=\"" + fill + "\"/>", "<!--" + fill + "-->",
                                     "<?pad " + fill + "?>", "<![CDATA[" + fill + "]]>"};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("longo.pjc"));
    platform::writeFileAtomically(
        path, "<?xml version=\"1.0\"?>\n<projeto>" + constructs[kind] + "<redes/></projeto>");
    const project_file::InterfaceMaker none = [](const QString&) { return BrInterfacePtr(); };
    for (auto _ : state) {
        const auto result = project_file::Read(path, none);
        if (result.status != project_file::ReadStatus::Ok) state.SkipWithError("not read");
        benchmark::DoNotOptimize(result.redes.data());
    }
}
BENCHMARK(BM_OpenLongConstruct)
    ->ArgsProduct({{0, 1, 2, 3}, benchmark::CreateDenseRange(0, kLongFillShapes - 1, 1)})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

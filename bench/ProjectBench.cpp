#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamWriter>
#include <memory>
#include <vector>

#include "app/ProjectFile.h"
#include "app/Rede.h"
#include "bench/LargeTemplate.h"
#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/TemplateCache.h"
#include "model/TemplateFile.h"
#include "platform/ProgramFolder.h"
#include "plugins/contract/PluginPackage.h"

// Opening and saving a project of 1,000 controllers of 4 KiB over two templates of 2,000
// variables, beside the floor: parsing (or writing) the same document alone, plus loading each
// template once. Every benchmark reports the process's peak memory so far; run one at a time
// (--benchmark_filter) to tell them apart.
namespace {

constexpr int kEquipment = 1000;
constexpr int kVariables = 2000;
constexpr std::uint32_t kBlock = 4096;
const QString kDll = QStringLiteral("Sarpen.bpl");

std::int64_t peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A program folder with the two templates and the Sarpen plug-in, and the project's bytes.
class Site {
public:
    Site() {
        QDir(folder_.path()).mkpath(QStringLiteral("Equipamentos"));
        QDir(folder_.path()).mkpath(QStringLiteral("Interfaces"));
        platform::setProgramFolder(folder_.path());
        for (std::uint32_t id : {1u, 2u}) {
            QFile f(template_file::PathOf(QStringLiteral("modelo%1.eqp").arg(id)));
            f.open(QIODevice::WriteOnly);
            f.write(bench_support::makeTemplate(kVariables, id, kBlock));
        }
        ListaTemplatesGlobal::DestroyInstance();
        ListaTemplatesGlobal::Instance();
        package = std::make_unique<PluginPackage>(QStringLiteral(RURI_PLUGIN_DIR "/Sarpen.bpl"));

        // Ten networks of a hundred controllers, the two templates alternating.
        project_file::Redes redes;
        std::vector<std::uint8_t> data(kBlock);
        for (int n = 0; n < 10; ++n) {
            auto rede = std::make_unique<Rede>();
            rede->nome = QStringLiteral("Rede %1").arg(n);
            rede->desc = package->GetInterfaceDescription();
            rede->dll = kDll;
            rede->iface = package->CreateInterface();
            rede->configs = package->GetDefaultConfigs();
            for (int k = 0; k < kEquipment / 10; ++k) {
                const int i = n * (kEquipment / 10) + k;
                auto e = std::make_unique<Equipamento>();
                if (!e->LoadTemplate(QStringLiteral("modelo%1.eqp").arg(1 + i % 2), false))
                    throw std::runtime_error(e->GetLoadError().toStdString());
                for (std::uint32_t b = 0; b < kBlock; ++b)
                    data[b] = static_cast<std::uint8_t>(b * 7 + i);
                e->CopyDataFromBuffer(data);
                e->SetAddress(k + 1);
                e->addressText = QString::number(k + 1);
                e->location = QStringLiteral("Pavimento %1, sala %2").arg(n).arg(k);
                rede->equips->Add(std::move(e));
            }
            redes.push_back(std::move(rede));
        }
        bytes = project_file::ToXml(redes);
    }
    ~Site() {
        ListaTemplatesGlobal::DestroyInstance();
        template_cache::Clear();
        platform::setProgramFolder(QString());
    }

    project_file::InterfaceMaker maker() const {
        return [this](const QString& dll) {
            return dll == kDll ? package->CreateInterface() : BrInterfacePtr();
        };
    }

    std::unique_ptr<PluginPackage> package;
    QByteArray bytes;

private:
    QTemporaryDir folder_;
};

Site& site() {
    static Site s;
    return s;
}

// Every open starts without templates read, as the first open of a session does.
project_file::ReadResult open(benchmark::State& state, const Site& s) {
    template_cache::Clear();
    auto result = project_file::ReadBytes(s.bytes, s.maker());
    if (result.status != project_file::ReadStatus::Ok)
        state.SkipWithError(result.message.toStdString().c_str());
    return result;
}

void BM_OpenProject(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        const auto result = open(state, s);
        benchmark::DoNotOptimize(result.redes.data());
    }
    state.counters["file_MiB"] = static_cast<double>(s.bytes.size()) / (1024 * 1024);
    state.counters["peak_MiB"] = static_cast<double>(peakMiB());
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond);

// The floor of the open: the document parsed alone, and each template loaded once.
void BM_OpenProjectFloor(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        template_cache::Clear();
        QDomDocument doc;
        if (!doc.setContent(s.bytes)) state.SkipWithError("not parsed");
        benchmark::DoNotOptimize(doc);
        for (const char* file : {"modelo1.eqp", "modelo2.eqp"}) {
            Equipamento e;
            e.LoadTemplate(QString::fromLatin1(file), false);
            benchmark::DoNotOptimize(e.GetBlock());
        }
    }
    state.counters["peak_MiB"] = static_cast<double>(peakMiB());
}
BENCHMARK(BM_OpenProjectFloor)->Unit(benchmark::kMillisecond);

// Not the goal: opening, then giving every controller its variables, as a version conversion of
// all of them would.
void BM_OpenProjectAndBuildEveryPage(benchmark::State& state) {
    Site& s = site();
    for (auto _ : state) {
        const auto result = open(state, s);
        std::uint32_t groups = 0;
        for (const auto& r : result.redes)
            for (std::uint32_t i = 0; i < r->equips->Count(); ++i)
                groups += r->equips->Get(i)->GetGroupCount();
        if (groups != kEquipment * kVariables / 100) state.SkipWithError("groups missing");
    }
    state.counters["peak_MiB"] = static_cast<double>(peakMiB());
}
BENCHMARK(BM_OpenProjectAndBuildEveryPage)->Unit(benchmark::kMillisecond);

void BM_SaveProject(benchmark::State& state) {
    Site& s = site();
    const auto opened = project_file::ReadBytes(s.bytes, s.maker());
    const QString path =
        QDir::temp().filePath(QStringLiteral("ruri-bench-%1.pjc").arg(QCoreApplication::applicationPid()));
    for (auto _ : state) {
        if (!project_file::Write(path, opened.redes)) state.SkipWithError("not written");
    }
    QFile::remove(path);
    state.counters["peak_MiB"] = static_cast<double>(peakMiB());
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

// The floor of the save: the same document written to the same kind of file by the XML writer from
// texts made beforehand.
void BM_SaveProjectFloor(benchmark::State& state) {
    Site& s = site();
    QDomDocument doc;
    doc.setContent(s.bytes);
    struct Element {
        QString name;
        std::vector<std::pair<QString, QString>> attributes;
        int depthChange;  // +1 opens, 0 is empty, -1 closes
    };
    std::vector<Element> elements;
    const QDomElement redes = doc.documentElement().firstChildElement(QStringLiteral("redes"));
    for (QDomElement r = redes.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
        Element re{r.tagName(), {}, 1};
        for (const char* a : {"desc", "nome", "dll", "configs"})
            re.attributes.emplace_back(QString::fromLatin1(a), r.attribute(QString::fromLatin1(a)));
        elements.push_back(re);
        elements.push_back({QStringLiteral("equips"), {}, 1});
        for (QDomElement e = r.firstChildElement().firstChildElement(); !e.isNull();
             e = e.nextSiblingElement()) {
            Element ee{e.tagName(), {}, 0};
            for (const char* a :
                 {"nome", "end_string", "end", "local", "id", "v_dados", "tam_bloco", "configs"})
                ee.attributes.emplace_back(QString::fromLatin1(a), e.attribute(QString::fromLatin1(a)));
            elements.push_back(ee);
        }
        elements.push_back({{}, {}, -1});
        elements.push_back({{}, {}, -1});
    }
    const QString path =
        QDir::temp().filePath(QStringLiteral("ruri-floor-%1.pjc").arg(QCoreApplication::applicationPid()));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("<?xml version=\"1.0\"?>\n");
        QXmlStreamWriter w(&file);
        w.writeStartElement(QStringLiteral("projeto"));
        w.writeStartElement(QStringLiteral("redes"));
        for (const Element& e : elements) {
            if (e.depthChange < 0) {
                w.writeEndElement();
                continue;
            }
            w.writeStartElement(e.name);
            for (const auto& [name, value] : e.attributes)
                w.writeAttribute(name, value);
            if (e.depthChange == 0) w.writeEndElement();
        }
        w.writeEndDocument();
        file.close();
    }
    QFile::remove(path);
    state.counters["peak_MiB"] = static_cast<double>(peakMiB());
}
BENCHMARK(BM_SaveProjectFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

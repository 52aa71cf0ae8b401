#include <benchmark/benchmark.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <memory>

#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "model/TemplateFile.h"
#include "platform/ProgramFolder.h"

// Loading an equipment from a large template and scanning a large template folder, each beside
// the time of parsing the same XML alone: the floor that reading the file gives this design.
namespace {

// A template of `count` variables of every type, in groups of 100, with defaults that all apply.
QByteArray makeTemplate(int count, std::uint32_t id) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    QByteArray groups;
    std::uint32_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0) {
            if (i > 0) groups += "  </grupo>\n";
            groups += "  <grupo descricao=\"Grupo " + QByteArray::number(i / 100) + "\">\n";
        }
        const QByteArray common = "descricao=\"Variável " + QByteArray::number(i) +
                                  "\" unidade=\"\" info=\"Texto de ajuda\" offset=\"" +
                                  QByteArray::number(at) + "\"";
        switch (i % 8) {
            case 0:
                groups += "    <v tipo=\"unsigned\" " + common +
                          " default=\"100\" storage_size=\"2\" byte_order=\"LSB\" min=\"0\" max=\"1000\" "
                          "decimais=\"1\"/>\n";
                at += 2;
                break;
            case 1:
                groups += "    <v tipo=\"signed\" " + common +
                          " default=\"-5\" storage_size=\"2\" min=\"-100\" max=\"100\" decimais=\"0\"/>\n";
                at += 2;
                break;
            case 2:
                groups += "    <v tipo=\"float\" " + common +
                          " default=\"1,5\" byte_order=\"LSB\" min=\"0\" max=\"100\" decimais=\"2\"/>\n";
                at += 4;
                break;
            case 3:
                groups += "    <v tipo=\"string\" " + common +
                          " default=\"Sala\" max_size=\"16\" fixed=\"false\"/>\n";
                at += 16;
                break;
            case 4:
                groups += "    <v tipo=\"lista\" " + common +
                          " default=\"1\" storage_size=\"1\" lista_id=\"1\"/>\n";
                at += 1;
                break;
            case 5:
                groups += "    <v tipo=\"ip\" " + common + " default=\"192.168.0.10\" zero=\"false\"/>\n";
                at += 4;
                break;
            case 6:
                groups += "    <v tipo=\"date\" " + common +
                          " default=\"01/01/2024\" zero=\"true\" ano=\"true\"/>\n";
                at += 4;
                break;
            default:
                groups += "    <v tipo=\"time\" " + common + " default=\"08:30\" segundos=\"false\"/>\n";
                at += 3;
                break;
        }
    }
    if (count > 0) groups += "  </grupo>\n";
    out += "<equipamento nome_equip=\"Controlador\" id_equip=\"" + QByteArray::number(id) +
           "\" firmware=\"1,2\" v_dados=\"1\" tam_bloco=\"" + QByteArray::number(at + 2) + "\">\n";
    out += "  <var default=\"0\" storage_size=\"2\" offset=\"" + QByteArray::number(at) + "\"/>\n";
    out +=
        "  <listas><lista id=\"1\"><item valor=\"0\" descricao=\"Desligado\"/><item valor=\"1\" "
        "descricao=\"Ligado\"/></lista></listas>\n";
    out += "  <grupos>\n" + groups + "  </grupos>\n</equipamento>\n";
    return out;
}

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

// The check alone (the catalogue's whole reading of a file): its share of the floor above.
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

// The floor of the scan: listing the folder, reading every file and parsing it to its end.
void BM_ParseCatalogueFilesAlone(benchmark::State& state) {
    Folder folder(static_cast<int>(state.range(0)), 100);
    for (auto _ : state) {
        for (const QString& name : ListaTemplatesGlobal::TemplateFiles()) {
            QFile f(template_file::PathOf(name));
            f.open(QIODevice::ReadOnly);
            QXmlStreamReader reader(f.readAll());
            while (!reader.atEnd())
                reader.readNext();
            benchmark::DoNotOptimize(reader.hasError());
        }
    }
}
BENCHMARK(BM_ParseCatalogueFilesAlone)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

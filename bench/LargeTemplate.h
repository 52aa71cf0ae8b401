#pragma once

#include <QByteArray>
#include <cstdint>

// Large equipment templates for the benchmarks.
namespace bench_support {

// A template of `count` variables of every type, in groups of 100, with defaults that all apply.
// With a block size the fields start again at the block's start once it is full, as many small
// settings share it; without one the block is as large as the fields need. `padding` characters
// lengthen every help text.
inline QByteArray makeTemplate(int count, std::uint32_t id, std::uint32_t blockSize = 0, int padding = 0) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    QByteArray groups;
    std::uint32_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0) {
            if (i > 0) groups += "  </grupo>\n";
            groups += "  <grupo descricao=\"Grupo " + QByteArray::number(i / 100) + "\">\n";
        }
        const QByteArray common = "descricao=\"Variável " + QByteArray::number(i) +
                                  "\" unidade=\"\" info=\"Texto de ajuda" + QByteArray(padding, '.') +
                                  "\" offset=\"" + QByteArray::number(at) + "\"";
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
        if (blockSize > 0 && at + 16 > blockSize - 2) at = 0;
    }
    if (count > 0) groups += "  </grupo>\n";
    const std::uint32_t size = blockSize > 0 ? blockSize : at + 2;
    out += "<equipamento nome_equip=\"Controlador\" id_equip=\"" + QByteArray::number(id) +
           "\" firmware=\"1,2\" v_dados=\"1\" tam_bloco=\"" + QByteArray::number(size) + "\">\n";
    out += "  <var default=\"0\" storage_size=\"2\" offset=\"" + QByteArray::number(size - 2) + "\"/>\n";
    out +=
        "  <listas><lista id=\"1\"><item valor=\"0\" descricao=\"Desligado\"/><item valor=\"1\" "
        "descricao=\"Ligado\"/></lista></listas>\n";
    out += "  <grupos>\n" + groups + "  </grupos>\n</equipamento>\n";
    return out;
}

// The largest template the program reads: 16 MiB and about 246,000 attributes, close to both
// limits, in variables of every type with long help texts.
inline QByteArray makeMaximalTemplate(std::uint32_t id) {
    // Eight types average 8.625 attributes a variable.
    constexpr int kVariables = 28'500;
    constexpr qsizetype kSize = 16 * 1024 * 1024 - 64 * 1024;
    const qsizetype bare = makeTemplate(kVariables, id).size();
    return makeTemplate(kVariables, id, 0, static_cast<int>((kSize - bare) / kVariables));
}

}  // namespace bench_support

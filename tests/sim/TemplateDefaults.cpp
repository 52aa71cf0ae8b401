/*
 * Builds a device's starting block from the program's own template catalogue. DefaultBlock points
 * the process-wide program folder at the given template folder through ProgramFolderOf, rebuilds
 * the global template list to look up the identity, loads that template into an Equipamento, fills
 * its CRC and copies out the whole block. StartingBlock chooses between a run of zero octets, that
 * block, and a 128-octet zero fallback. The program folder is set only for the span of one lookup
 * and cleared afterwards.
 */
#include "tests/sim/TemplateDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>

#include "model/Equipamento.h"
#include "model/ListaTemplatesGlobal.h"
#include "platform/Errors.h"
#include "platform/ProgramFolder.h"

namespace sim_tool {

namespace {

// The model reads templates from the program folder's "Equipamentos"; a folder of another name is
// reached through a link of that name.
class ProgramFolderOf {
public:
    // A folder already named Equipamentos is used in place, and its parent becomes the program
    // folder. Any other folder is reached through a link of that name inside a fresh temporary
    // folder, and ok_ turns false if that folder or link cannot be made.
    explicit ProgramFolderOf(const QFileInfo& templates) {
        QString folder = templates.absolutePath();
        if (templates.fileName() != QLatin1String("Equipamentos")) {
            const QString link = QDir(home_.path()).filePath(QStringLiteral("Equipamentos"));
            ok_ = home_.isValid() && QFile::link(templates.absoluteFilePath(), link);
            folder = home_.path();
        }
        platform::setProgramFolder(folder);
    }
    // The body runs before home_ is destroyed, so the setting is cleared before the link's folder
    // goes away.
    ~ProgramFolderOf() { platform::setProgramFolder({}); }
    bool ok() const { return ok_; }

private:
    QTemporaryDir home_;
    bool ok_ = true;
};

std::optional<ListaTemplatesGlobal::Template> find(std::uint32_t equipId, std::uint32_t dataVersion) {
    // Dropping the instance first makes the catalogue load again from the program folder just set.
    // Dropping it again afterwards keeps no entry from a folder that is about to vanish.
    ListaTemplatesGlobal::DestroyInstance();
    try {
        ListaTemplatesGlobal::Instance();
    } catch (const std::exception&) {
        // A file that is no template leaves the catalogue with the others.
    }
    auto entry = ListaTemplatesGlobal::Instance()->Find(equipId, dataVersion);
    ListaTemplatesGlobal::DestroyInstance();
    return entry;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DefaultBlock(const std::string& templateFolder,
                                                      std::uint32_t equipId, std::uint32_t dataVersion,
                                                      std::string& why) {
    const QFileInfo templates(QString::fromStdString(templateFolder));
    if (!templates.isDir()) {
        why = "no folder " + templateFolder;
        return std::nullopt;
    }
    // This object lives to the end of the function, so the folder and link still exist when
    // Equipamento reads the template file.
    const ProgramFolderOf programFolder(templates);
    if (!programFolder.ok()) {
        why = "cannot reach " + templateFolder;
        return std::nullopt;
    }
    const auto entry = find(equipId, dataVersion);
    if (!entry) {
        why = "no template in " + templateFolder + " has equipment id " + std::to_string(equipId) +
              " and data version " + std::to_string(dataVersion);
        return std::nullopt;
    }
    Equipamento equip(entry->fileName);
    if (!equip.IsTemplateLoaded() || !equip.GetBlock()) {
        why = entry->fileName.toStdString() + ": " + equip.GetLoadError().toStdString();
        return std::nullopt;
    }
    try {
        equip.UpdateCrc();
    } catch (const platform::Error&) {
        // A template without a CRC field has none to fill.
    }
    const auto bytes = equip.GetDataChunk(0, equip.GetBlockSize());
    return std::vector<std::uint8_t>(bytes.get(), bytes.get() + equip.GetBlockSize());
}

std::vector<std::uint8_t> StartingBlock(const char* tool, long zeroOctets, const std::string& templateFolder,
                                        std::uint32_t equipId, std::uint32_t dataVersion) {
    // A count of zero gives an empty block; only a negative count turns to the template.
    if (zeroOctets >= 0) return std::vector<std::uint8_t>(static_cast<std::size_t>(zeroOctets), 0);
    std::string why;
    if (auto block = DefaultBlock(templateFolder, equipId, dataVersion, why)) return *block;
    std::fprintf(stderr, "%s: %s; the blocks start as 128 zero octets\n", tool, why.c_str());
    return std::vector<std::uint8_t>(128, 0);
}

}  // namespace sim_tool

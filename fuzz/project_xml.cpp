// Project files: the whole reader over bytes, with the example templates and the tests' small ones
// in the catalogue, and an interface of our own for the one plug-in name it knows. What was read is
// written back and read again.
// Whatever pieces the reader takes the file in, its verdict is the same.
// Input: the file's bytes.
#include <cstdint>
#include <cstdlib>

#include "app/tree/ProjectFile.h"
#include "fuzz/FuzzQt.h"
#include "model/ListaTemplatesGlobal.h"

namespace {

// An interface that takes any settings block and reaches no device.
class NullInterface final : public BrInterface {
public:
    void Release() override { delete this; }
    bool SetConfigs(InterfaceConfigs* cfg) override { return cfg != nullptr && cfg->GetSize() > 0; }
    bool Open() override { return false; }
    bool Close() override { return true; }
    bool ReadInfo(int, EQUIPINFO*) override { return false; }
    bool ReadBlock(int, int, int, std::uint8_t*) override { return false; }
    bool WriteBlock(int, int, const std::uint8_t*, int) override { return false; }
    bool Reset(int) override { return false; }
    bool GetClock(int, platform::TDateTime*) override { return false; }
    bool SetClock(int, platform::TDateTime) override { return false; }
    bool StartSearch(SearchCallback) override { return false; }
    bool StopSearch() override { return true; }
    int MaxBlockSize() override { return 128; }

private:
    ~NullInterface() override = default;
};

BrInterfacePtr makeInterface(const QString& dll) {
    if (dll != QStringLiteral("FakeInterface.bpl")) return nullptr;
    return BrInterfacePtr(new NullInterface);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::StartQt(argc, argv);
    fuzz::ProgramFolderWithTemplates();
    ListaTemplatesGlobal::Instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const project_file::ReadResult first = project_file::ReadBytes(bytes, makeInterface);
    // However the file comes in pieces, the same verdict.
    if (size <= 16 * 1024) {
        const project_file::ReadResult cut =
            project_file::ReadBytes(bytes, makeInterface, 1 + static_cast<qsizetype>(size % 13));
        if (cut.status != first.status || cut.message != first.message) std::abort();
    }
    if (first.redes.empty()) return 0;
    // What the reader took, the writer must give back in a form the reader takes whole.
    QByteArray written;
    try {
        written = project_file::ToXml(first.redes);
    } catch (const std::exception&) {
        return 0;
    }
    const project_file::ReadResult second = project_file::ReadBytes(written, makeInterface);
    if (second.status != project_file::ReadStatus::Ok || second.redes.size() != first.redes.size() ||
        project_file::ToXml(second.redes) != written)
        std::abort();
    return 0;
}
